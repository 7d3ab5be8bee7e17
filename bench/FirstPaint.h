#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

// Watches a window from outside and, once its first frame is complete, prints the moment on
// the system-wide monotonic clock ("first-paint <ns>") and ends the program. The moment is
// taken when the event loop comes back after the first paint of the window, so the window's
// children and the flush to the screen are part of the frame. The start-up benchmark compares
// it with the moment it started the process.
class FirstPaintReporter : public QObject {
public:
    explicit FirstPaintReporter(QWidget *window)
        : QObject(window)
        , m_window(window) {
        window->installEventFilter(this);
    }

    static long long monotonicNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::printf("first-paint %lld\n", monotonicNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false; // the window paints as it always does
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};
