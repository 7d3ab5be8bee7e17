// Loaded into a Qt program from outside (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=firstpaint),
// so the program measured is the one that ships. It watches every event of the application;
// when a top-level window has had its first paint and the event loop is back, the frame is
// complete: it prints "first-paint <CLOCK_MONOTONIC ns> <VmHWM kB>" to standard output and ends
// the program through its event loop, as a user's close would.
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

class FirstPaintWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The first paint of a window (not of one of its child widgets) decides.
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_seen && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::printf("first-paint %lld %lld\n", monotonicNs(), peakResidentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

class FirstPaintPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaint.json")

public:
    QObject *create(const QString &key, const QString &) override {
        if (key.compare(QLatin1String("firstpaint"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // The application owns what a generic plugin creates and deletes it at its end.
        auto *watcher = new FirstPaintWatcher;
        QCoreApplication::instance()->installEventFilter(watcher);
        return watcher;
    }
};

#include "FirstPaintPlugin.moc"
