/*
 * Gives a test an X display of its own: an Xvfb server, a window manager if asked for, and
 * command-line tools that look at windows and send input. The constructor finds a free display
 * number and stores it in m_name, and environment() passes it on to the tools and the programs
 * under test. Most queries go through run(), which gives an empty string on failure, so their
 * callers see "nothing found" and not an error. The waiting methods repeat such queries until a
 * deadline.
 */
#include "VirtualDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <stdexcept>

namespace {
// Counts for one start, not for the whole constructor: each display number tried gets a fresh
// deadline of this length.
constexpr int StartTimeoutMs = 15000;
constexpr int PollMs = 50;
// Where a program's search for a free display number starts, and how far it goes.
constexpr int FirstDisplay = 100;
// Process ids are taken modulo this, so the first number lies between 100 and 899.
constexpr int DisplaySpread = 800;
constexpr int Attempts = 20;
} // namespace

VirtualDisplay::VirtualDisplay(Desktop desktop, QSize screen)
    : m_work(QDir::tempPath() + QStringLiteral("/orvendal-display-XXXXXX")) {
    if (!m_work.isValid())
        throw std::runtime_error("cannot make a temporary directory for a virtual display");
    QDir(m_work.path()).mkdir(QStringLiteral("runtime"));
    // The XDG rules want a runtime directory that no one but its owner can enter.
    QFile::setPermissions(m_work.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Each test program tries display numbers of its own, from one its process id gives: servers
    // of programs running side by side that all searched up from :0 took turns on the same
    // numbers, and a client could then not connect. A number in use ends the server at once; the
    // next is tried. The server writes the number to descriptor 3
    // once it accepts connections.
    const QString numberFile = m_work.filePath(QStringLiteral("display"));
    // Process id 12345 gives 12345 % 800 = 345, so the numbers 445 to 464 are tried. A program
    // with the next id starts at 446: the ranges overlap, but the first tries differ.
    const int first = FirstDisplay + int(QCoreApplication::applicationPid() % DisplaySpread);
    for (int display = first; display < first + Attempts && m_name.isEmpty(); ++display) {
        // A number left by the attempt before could otherwise be read before the shell has emptied
        // the file.
        QFile::remove(numberFile);
        m_server.setProgram(QStringLiteral("/bin/sh"));
        // The shell is there to open descriptor 3 on the number file, which reaches it as $1 and
        // so needs no quoting inside the command. `exec` puts Xvfb in the shell's place, so that
        // state(), terminate() and kill() act on the server itself and not on a shell around it.
        m_server.setArguments(
            {QStringLiteral("-c"),
             // -noreset: the server otherwise starts afresh whenever its last client leaves,
             // which every xdotool call is, while the program under test may be connecting.
             QStringLiteral("exec Xvfb :%1 -displayfd 3 -screen 0 %2x%3x24 -nolisten tcp -noreset "
                            "3>\"$1\"")
                 .arg(display)
                 .arg(screen.width())
                 .arg(screen.height()),
             QStringLiteral("sh"), numberFile});
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(m_work.filePath(QStringLiteral("xvfb.log")));
        m_server.start();

        const QDeadlineTimer deadline(StartTimeoutMs);
        while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
            // The number is written with a line break once the server accepts connections.
            QFile file(numberFile);
            const QByteArray number = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The line break shows that the number is complete; without this check "44" could be
            // taken from a half-written "445".
            if (number.endsWith('\n') && number.size() > 1) {
                m_name = u':' + QString::fromLatin1(number.trimmed());
                break;
            }
            QThread::msleep(20);
            m_server.waitForFinished(0); // notices a server that ended
        }
        // The same QProcess is used for the next number, and start() does nothing useful while the
        // old server still runs.
        if (m_name.isEmpty()) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    if (m_name.isEmpty())
        throw std::runtime_error("Xvfb did not start; is the xvfb package installed?");
    // Must come after m_name is set, because the window manager gets its display from
    // environment().
    if (desktop != Bare)
        startWindowManager(desktop);
}

void VirtualDisplay::startWindowManager(Desktop desktop) {
    QProcessEnvironment env = environment();
    // icewm reads its settings from the home directory: an empty one of the test's own gives
    // every test the same desktop, its taskbar along the bottom.
    const QString settings = m_work.filePath(QStringLiteral("icewm"));
    QDir().mkpath(settings);
    env.insert(QStringLiteral("ICEWM_PRIVCFG"), settings);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(m_work.filePath(QStringLiteral("window-manager.log")));
    // Not called for Bare, so anything but WithTaskbar means openbox. Its option keeps it from
    // connecting to a session manager.
    const char *program = desktop == WithTaskbar ? "icewm" : "openbox";
    m_windowManager.start(QString::fromLatin1(program), desktop == WithTaskbar
                                                            ? QStringList()
                                                            : QStringList{QStringLiteral("--sm-disable")});
    // This tells that the program runs, not that it manages windows yet; the loop below waits for
    // that.
    if (!m_windowManager.waitForStarted(StartTimeoutMs))
        throw std::runtime_error(std::string(program) + " did not start; is the " + program +
                                 " package installed?");
    // It manages the display once it has announced itself on the root window.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && m_windowManager.state() == QProcess::Running) {
        QProcess xprop;
        xprop.setProcessEnvironment(environment());
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        xprop.waitForFinished(5000);
        // Without the property xprop prints a message that lacks these words, and the loop goes
        // on.
        if (xprop.readAllStandardOutput().contains("window id"))
            return;
        QThread::msleep(PollMs);
    }
    throw std::runtime_error(std::string(program) + " did not take over the display");
}

VirtualDisplay::~VirtualDisplay() {
    // The window manager is a client of the server, so it is ended first, while its display still
    // exists. Both get five seconds to end by themselves before they are killed.
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000)) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
    }
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QProcessEnvironment VirtualDisplay::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    // Replaces an inherited choice such as "offscreen", with which a Qt program would show nothing
    // on this display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.filePath(QStringLiteral("runtime")));
    // An inherited file would hold the keys of the display the tests were started from, not of
    // this one.
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

QString VirtualDisplay::serverState() const {
    // The log is started afresh for each number tried, so it tells about the last server started
    // and not about earlier attempts.
    QFile log(m_work.filePath(QStringLiteral("xvfb.log")));
    const QString logged =
        log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
    // All three values go in with one arg() call, so a "%1" inside the log is left alone.
    return QStringLiteral("Xvfb %1 %2; its log: %3")
        .arg(m_name,
             m_server.state() == QProcess::Running ? QStringLiteral("is running")
                                                   : QStringLiteral("has ended"),
             logged.isEmpty() ? QStringLiteral("(empty)") : logged);
}

QString VirtualDisplay::xdotool(const QStringList &arguments) const {
    return run(QStringLiteral("xdotool"), arguments);
}

// Returns what the tool wrote to standard output, without white space at either end. The exit code
// is not looked at: a tool that is missing, fails silently or takes over ten seconds gives the
// same empty string as one with nothing to say.
QString VirtualDisplay::run(const QString &program, const QStringList &arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The search goes by the process id a window states about itself, so a window without one is not
// found. Titles are asked for one by one afterwards; a window that closes in between appears with
// an empty title.
QList<VirtualDisplay::Window> VirtualDisplay::shownWindows(qint64 pid) const {
    QList<Window> windows;
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts))
        windows.append({id, xdotool({QStringLiteral("getwindowname"), id})});
    return windows;
}

QString VirtualDisplay::waitForWindow(qint64 pid, const QString &title, int ms) const {
    const QDeadlineTimer deadline(ms);
    // Looks at least once, even with `ms` 0. The deadline is checked between looks, so slow tool
    // calls can make the wait longer than `ms`.
    do {
        for (const Window &w : shownWindows(pid)) {
            // Titles arrive trimmed by run(), so a `title` that begins or ends with a space never
            // matches.
            if (w.title == title)
                return w.id;
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return {};
}

QString VirtualDisplay::waitForWindowTitled(const QString &title, int ms) const {
    const QDeadlineTimer deadline(ms);
    do {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QRegularExpression::escape(title)});
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            // The search also finds titles that merely contain the text: "another program" would
            // find "another program 2". Comparing the whole title rules that out.
            if (xdotool({QStringLiteral("getwindowname"), id}) == title)
                return id;
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return {};
}

// A window that has not appeared yet counts as gone, and so does a query that failed. Wait for the
// window to show before waiting for it to go.
bool VirtualDisplay::waitForWindowGone(qint64 pid, const QString &title, int ms) const {
    const QDeadlineTimer deadline(ms);
    do {
        bool shown = false;
        for (const Window &w : shownWindows(pid))
            shown = shown || w.title == title;
        if (!shown)
            return true;
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return false;
}

void VirtualDisplay::pressKey(const QString &window, const QString &key) const {
    // The key goes to the window with the focus, so the focus has to have arrived before the key
    // is sent; --sync waits for it.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), key});
}

void VirtualDisplay::click(const QString &window, int x, int y) const {
    // The position counts from the window's top left corner. Move and click share one call, and
    // --sync holds the click back until the pointer has moved.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
             QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// Asks the window manager to close the window, so the display must have one. `-i` makes wmctrl
// read `window` as an id and not as a title. This does not wait for the window to close;
// waitForWindowGone() does.
void VirtualDisplay::closeThroughWindowManager(const QString &window) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    if (!tool.waitForStarted(10000))
        throw std::runtime_error("wmctrl did not start; is the wmctrl package installed?");
    if (!tool.waitForFinished(10000))
        tool.kill();
}

void VirtualDisplay::typeKey(const QString &key) const {
    // Leaves the focus where it is, unlike pressKey().
    xdotool({QStringLiteral("key"), key});
}

QString VirtualDisplay::focusedWindow() const {
    return xdotool({QStringLiteral("getwindowfocus")});
}

// The window manager keeps this list from the bottom window to the top one, so the last id is the
// topmost. On a Bare display there is no such list and the result is empty.
QStringList VirtualDisplay::stacking() const {
    QProcess xprop;
    xprop.setProcessEnvironment(environment());
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(10000);
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x200003, 0x400005", in hexadecimal; the
    // ids are given back in decimal, as xdotool gives them.
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QStringList ids;
    const qsizetype hash = out.indexOf(u'#');
    if (hash < 0)
        return ids;
    for (const QString &hex : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Base 16 accepts the "0x" in front: 0x200003 becomes 2097155 and 0x400005 becomes
        // 4194309. An empty list leaves just white space after the "#", which fails to convert and
        // is dropped.
        const qulonglong id = hex.trimmed().toULongLong(&ok, 16);
        if (ok)
            ids << QString::number(id);
    }
    return ids;
}

// `from` counts from the window's top left corner, `to` from that of the screen. The button stays
// down between the separate xdotool calls until the mouseup at the end.
void VirtualDisplay::drag(const QString &window, QPoint from, QPoint to) const {
    const QRect at = geometry(window);
    const QPoint start = at.topLeft() + from;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(start.x()),
             QString::number(start.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
    constexpr int Steps = 10;
    for (int i = 1; i <= Steps; ++i) {
        // From (100, 50) to (300, 150) the first stop is (120, 60) and the tenth is `to` exactly.
        // Multiplying before dividing matters because QPoint rounds: a distance of 3 divided by 10
        // first would become 0, and the pointer would never move that way.
        const QPoint p = start + (to - start) * i / Steps;
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void VirtualDisplay::clickOnScreen(QPoint at) const {
    // With no --window the position is one on the screen, and the click goes to whatever lies on
    // top there.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QRect VirtualDisplay::geometry(const QString &window) const {
    // "X=10\nY=20\nWIDTH=485\n...": where the window itself stands, not its frame.
    QRect rect;
    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    // moveLeft() and moveTop() keep the size and the setters keep the corner, so the order of the
    // lines does not matter. Other keys are passed over, and with no output at all the rectangle
    // stays empty at (0, 0).
    for (const QString &line : shell.split(u'\n')) {
        const QString key = line.section(u'=', 0, 0);
        const int value = line.section(u'=', 1).toInt();
        if (key == QLatin1String("X"))
            rect.moveLeft(value);
        else if (key == QLatin1String("Y"))
            rect.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

QStringList VirtualDisplay::windowStates(const QString &window) const {
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MODAL, _NET_WM_STATE_ABOVE"
    const QString out =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    const qsizetype equals = out.indexOf(u'=');
    QStringList states;
    // For a window without the property xprop prints a message with no "=", which counts as no
    // states.
    if (equals < 0)
        return states;
    for (const QString &state : out.mid(equals + 1).split(u',', Qt::SkipEmptyParts))
        states << state.trimmed();
    return states;
}

QRect VirtualDisplay::workArea() const {
    // "_NET_WORKAREA(CARDINAL) = 0, 0, 1280, 774, ..." once for each desktop; the first is shown.
    const QString out =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QStringList numbers = out.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    // Also the case when no window manager has set the property; the caller then gets a null
    // rectangle. The four numbers are left, top, width and height, in the order QRect takes them.
    if (numbers.size() < 4)
        return {};
    return QRect(numbers[0].trimmed().toInt(), numbers[1].trimmed().toInt(), numbers[2].trimmed().toInt(),
                 numbers[3].trimmed().toInt());
}

int VirtualDisplay::taskbarButtons() const {
    // icewm's taskbar is a window of its own; each window it lists is a button inside its task
    // pane, itself a window: the lines indented one step below "TaskPane" in the window tree.
    const QStringList lines =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split(u'\n');
    int buttons = 0;
    qsizetype paneIndent = -1;
    qsizetype buttonIndent = -1;
    for (const QString &line : lines) {
        // The number of leading spaces, which is how the tree shows depth.
        const qsizetype indent =
            line.size() - QString(line).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        if (paneIndent < 0) {
            if (line.contains(QLatin1String("\"TaskPane\"")))
                paneIndent = indent;
            continue;
        }
        // A line no deeper than the pane is no longer inside it. With the pane at 8 spaces, two
        // lines at 14 count as two buttons, one at 20 is a part of a button, and the next line at
        // 8 ends the count.
        if (indent <= paneIndent)
            break;
        // Skipped before the indent is taken, so that the first real window below the pane sets
        // the depth of the buttons.
        if (line.contains(QLatin1String(" child")))
            continue; // "1 child:", "3 children:"
        if (buttonIndent < 0)
            buttonIndent = indent;
        if (indent == buttonIndent)
            ++buttons;
    }
    // Stays 0 when the tree has no task pane, as on a display without icewm.
    return buttons;
}

OtherProgramWindow::OtherProgramWindow(const VirtualDisplay &display) {
    const QString title = QStringLiteral("another program");
    m_process.setProcessEnvironment(display.environment());
    // Placed in the top left corner of the screen, so a test knows which area it covers.
    m_process.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("-geometry"),
                                                 QStringLiteral("600x400+0+0"), title});
    if (!m_process.waitForStarted(StartTimeoutMs))
        throw std::runtime_error("xmessage did not start; is the x11-utils package installed?");
    // xmessage does not say its process on its window: it is found by its title.
    id = display.waitForWindowTitled(title, StartTimeoutMs);
}

OtherProgramWindow::~OtherProgramWindow() {
    // Waiting for the end after the kill reaps the process before its QProcess goes away.
    m_process.kill();
    m_process.waitForFinished(5000);
}
