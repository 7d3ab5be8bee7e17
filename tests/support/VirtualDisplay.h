#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A virtual X display of the test's own (Xvfb), for what only shows in the real program's real
// windows: a box answered by a key press, a window that must still be there afterwards. It
// does what a person at the screen does, through xdotool: find a window, press a key, click.
// The display goes with the object.
class VirtualDisplay {
public:
    // A bare server, or one with a window manager (openbox) that stacks, focuses and keeps
    // transient boxes with their windows as a user's desktop does.
    enum Desktop { Bare, WithWindowManager };

    // Throws std::runtime_error when Xvfb (or openbox) does not start.
    explicit VirtualDisplay(Desktop desktop = Bare);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N"
    QString name() const { return m_name; }
    // What a program needs to run on this display with Qt's X11 platform.
    QProcessEnvironment environment() const;

    struct Window {
        QString id;
        QString title;
    };
    // The windows of a process that are shown on the display (mapped), in stacking order.
    QList<Window> shownWindows(qint64 pid) const;
    // Waits up to `ms` for a shown window of the process with this title; its id, or empty.
    QString waitForWindow(qint64 pid, const QString &title, int ms) const;
    // Waits up to `ms` until the process shows no window with this title; true when gone.
    bool waitForWindowGone(qint64 pid, const QString &title, int ms) const;

    // Gives the window the keyboard and presses a key ("Return", "Escape").
    void pressKey(const QString &window, const QString &key) const;
    // Presses a key on whatever window has the keyboard, as a person typing does.
    void typeKey(const QString &key) const;
    // The window that has the keyboard focus.
    QString focusedWindow() const;
    // The managed windows bottom to top, as the window manager stacks them.
    QStringList stacking() const;
    // Clicks the left button at a point of the window.
    void click(const QString &window, int x, int y) const;
    // Asks the window manager to close the window, as a taskbar's or window menu's Close does
    // (wmctrl: _NET_CLOSE_WINDOW, which the window manager turns into WM_DELETE_WINDOW).
    void closeThroughWindowManager(const QString &window) const;

    // For a failure's message: whether the server still runs, and what it logged.
    QString serverState() const;

private:
    QString xdotool(const QStringList &arguments) const;
    void startWindowManager();

    QTemporaryDir m_work;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
};
