/*
 * Starts a private D-Bus session bus and reads what a program shows over AT-SPI on it. The
 * constructor forks a dbus-daemon and keeps its address and process id; environment() hands that
 * address to the program under test and to the Python helpers, so they all meet on the same bus.
 * The helpers print tab-separated lines, which tree() and Listener::stop() parse into nodes and
 * events. Start the program with environment() first, since both readers need its process id.
 */
#include "AccessibilityBus.h"

#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <stdexcept>

AccessibilityBus::AccessibilityBus() {
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--print-pid=1")});
    // With --fork the process started here exits once the daemon runs in the background, so
    // waiting for its end is waiting for the bus. The address and the process id then stand on two
    // lines of its output.
    if (!daemon.waitForFinished(15000) || daemon.exitCode() != 0)
        throw std::runtime_error("dbus-daemon did not start; is the dbus package installed?");
    const QStringList lines =
        QString::fromLatin1(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        throw std::runtime_error("dbus-daemon did not tell its address and process id");
    m_address = lines.at(0).trimmed();
    m_daemon = lines.at(1).trimmed().toLongLong();
}

// An id that did not parse is 0, and kill() with 0 would signal the test's own process group,
// hence the check.
AccessibilityBus::~AccessibilityBus() {
    // The accessibility bus the session bus started for the program ends with it.
    if (m_daemon > 0)
        ::kill(pid_t(m_daemon), SIGTERM);
}

// `base` is a copy, so the caller's environment stays as it was; a bus address already in it is
// replaced.
QProcessEnvironment AccessibilityBus::environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    base.remove(QStringLiteral("NO_AT_BRIDGE"));
    return base;
}

QList<AccessibilityBus::Node> AccessibilityBus::tree(qint64 pid, const QProcessEnvironment &display) const {
    QProcess reader;
    reader.setProcessEnvironment(environment(display));
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral(TEST_PYTHON), {QStringLiteral(TEST_SUPPORT_DIR "/atspi_tree.py"),
                                               QString::number(pid), QStringLiteral("20")});
    // A reader that hangs for a minute is killed and gives the same empty list as a process that
    // never appeared.
    if (!reader.waitForFinished(60000)) {
        reader.kill();
        reader.waitForFinished();
        return {};
    }
    QList<Node> nodes;
    for (const QString &line :
         QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // Two leading spaces make one level: a line indented by four gets depth 2.
        const qsizetype indent =
            line.size() - QString(line).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        // Empty fields are kept here, so a node without a name still has its role and value in the
        // right places. The first four fields are required; states and extents may be missing, as
        // value() then gives an empty string.
        const QStringList fields = line.mid(indent).split(u'\t');
        if (fields.size() < 4)
            continue;
        // Extents are x, y, width and height: "10,20,300,40" becomes QRect(10, 20, 300, 40), and
        // anything but four parts an empty rectangle.
        const QStringList extents = fields.value(5).split(u',');
        nodes.append({int(indent / 2), fields.at(0), fields.at(1), fields.at(2), fields.at(3),
                      fields.value(4).split(u',', Qt::SkipEmptyParts),
                      extents.size() == 4 ? QRect(extents[0].toInt(), extents[1].toInt(), extents[2].toInt(),
                                                  extents[3].toInt())
                                          : QRect()});
    }
    return nodes;
}

AccessibilityBus::Listener::Listener(const AccessibilityBus &bus, qint64 pid,
                                     const QProcessEnvironment &display, int seconds) {
    m_process.setProcessEnvironment(bus.environment(display));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TEST_PYTHON), {QStringLiteral(TEST_SUPPORT_DIR "/atspi_events.py"),
                                                  QString::number(pid), QString::number(seconds)});
    // Returning only after the "listening" line means that events the test causes next are heard.
    // The wait also ends when the helper exits early, which leads to the throw.
    while (m_process.waitForReadyRead(15000)) {
        if (m_process.canReadLine() && m_process.readLine().startsWith("listening"))
            return;
    }
    throw std::runtime_error("the AT-SPI listener did not start");
}

AccessibilityBus::Listener::~Listener() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QList<AccessibilityBus::Event> AccessibilityBus::Listener::stop() {
    // What the listener printed is in the pipe already; it is read once the process is gone.
    m_process.terminate();
    // terminate() lets the helper end by itself; one still there after five seconds is killed, and
    // what it had printed is read all the same.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
    QList<Event> events;
    for (const QString &line :
         QString::fromUtf8(m_process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 4)
            events.append({fields.at(0), fields.at(1), fields.at(2), fields.at(3)});
    }
    return events;
}

const AccessibilityBus::Node *AccessibilityBus::find(const QList<Node> &tree, const QString &role,
                                                     const QString &name) {
    // The result points into `tree`, so the caller must keep that list alive and unchanged while
    // using it.
    for (const Node &node : tree) {
        if (node.role == role && node.name == name)
            return &node;
    }
    return nullptr;
}

std::string AccessibilityBus::shown(const QList<Node> &tree) {
    QString text;
    for (const Node &node : tree)
        text += QString(node.depth * 2, u' ') + node.role + QStringLiteral(" \"") + node.name +
                QStringLiteral("\" ") + node.value + u' ' + node.states.join(u',') + u'\n';
    return text.toStdString();
}
