// Loaded into a Qt program from outside (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=firstpaint or
// =runend), so the program measured is the one that ships. It watches every event of the
// application.
// - firstpaint: when a top-level window has had its first paint and the event loop is back, the
//   frame is complete: it prints "first-paint <CLOCK_MONOTONIC ns> <VmHWM kB>" to standard
//   output and ends the program through its event loop, as a user's close would.
// - runend: for a visible run of the updater, which keeps its window open when the run is over:
//   when its Start button (SpeedButton2), disabled while the run was under way, is enabled
//   again and the event loop is back, the window says the run is over and the user's wait has
//   ended: it prints "run-end <CLOCK_MONOTONIC ns> <VmHWM kB>" and ends the program the same way.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The peak resident size so far, as the kernel keeps it for this process.
long long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void reportAndEnd(const char *what) {
    std::printf("%s %lld %lld\n", what, monotonicNs(), peakResidentKiB());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The first paint of a window (not of one of its child widgets) decides.
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_seen && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_seen = true;
            QTimer::singleShot(0, this, [] { reportAndEnd("first-paint"); });
        }
        return false;
    }

private:
    bool m_seen = false;
};

class RunEndWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::EnabledChange || watched->objectName() != QLatin1String("SpeedButton2"))
            return false;
        const auto *start = qobject_cast<QWidget *>(watched);
        if (!start || m_ended)
            return false;
        if (!start->isEnabled()) {
            m_running = true;
        } else if (m_running) {
            m_ended = true;
            QTimer::singleShot(0, this, [] { reportAndEnd("run-end"); });
        }
        return false;
    }

private:
    bool m_running = false;
    bool m_ended = false;
};

} // namespace

class FirstPaintPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaint.json")

public:
    QObject *create(const QString &key, const QString &) override {
        // The application owns what a generic plugin creates and deletes it at its end.
        QObject *watcher = nullptr;
        if (key.compare(QLatin1String("firstpaint"), Qt::CaseInsensitive) == 0)
            watcher = new FirstPaintWatcher;
        else if (key.compare(QLatin1String("runend"), Qt::CaseInsensitive) == 0)
            watcher = new RunEndWatcher;
        if (watcher)
            QCoreApplication::instance()->installEventFilter(watcher);
        return watcher;
    }
};

#include "FirstPaintPlugin.moc"
