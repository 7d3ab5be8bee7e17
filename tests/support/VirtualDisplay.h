#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A virtual X display of the test's own (Xvfb), for what only shows in the real program's real
// windows: a box answered by a key press, a window that must still be there afterwards. It
// does what a person at the screen does, through xdotool: find a window, press a key, click.
// The display goes with the object.
class VirtualDisplay {
public:
    // A bare server, or one with a window manager that stacks, focuses and keeps transient boxes
    // with their windows as a user's desktop does: openbox, which has no taskbar (a window is
    // found again with Alt+Tab only), or icewm with its taskbar along the bottom.
    enum Desktop { Bare, WithWindowManager, WithTaskbar };
    // The screen as the tests saw it so far, and a laptop's.
    static constexpr QSize DefaultScreen{1024, 768};

    // Throws std::runtime_error when Xvfb (or the window manager) does not start.
    explicit VirtualDisplay(Desktop desktop = Bare, QSize screen = DefaultScreen);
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
    // Waits up to `ms` for a shown window of any program with this title, also of one that does
    // not say its process (as X's own tools do not); its id, or empty.
    QString waitForWindowTitled(const QString &title, int ms) const;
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
    // Presses the left button at a point of the window, moves the pointer to a point of the
    // screen in steps, as a hand does, and lets go there.
    void drag(const QString &window, QPoint from, QPoint to) const;
    // Moves the pointer to a point of the screen and clicks the left button there.
    void clickOnScreen(QPoint at) const;
    // Where the window stands on the screen and its size, in the screen's pixels.
    QRect geometry(const QString &window) const;
    // The window manager's states of the window (_NET_WM_STATE: "_NET_WM_STATE_ABOVE", ...).
    QStringList windowStates(const QString &window) const;
    // The part of the screen the window manager leaves to windows (_NET_WORKAREA): the whole
    // screen less its panels.
    QRect workArea() const;
    // How many windows the taskbar has a button for (WithTaskbar).
    int taskbarButtons() const;

    // Asks the window manager to close the window, as a taskbar's or window menu's Close does
    // (wmctrl: _NET_CLOSE_WINDOW, which the window manager turns into WM_DELETE_WINDOW).
    void closeThroughWindowManager(const QString &window) const;

    // For a failure's message: whether the server still runs, and what it logged.
    QString serverState() const;

private:
    QString xdotool(const QStringList &arguments) const;
    QString run(const QString &program, const QStringList &arguments) const;
    void startWindowManager(Desktop desktop);

    QTemporaryDir m_work;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
};

// Another program's window on a display, where a person may click into it: an xmessage box of
// 600 x 400 pixels in the screen's top left corner, titled "another program". It goes with the
// object.
class OtherProgramWindow {
public:
    // Throws std::runtime_error when xmessage does not start.
    explicit OtherProgramWindow(const VirtualDisplay &display);
    ~OtherProgramWindow();
    OtherProgramWindow(const OtherProgramWindow &) = delete;
    OtherProgramWindow &operator=(const OtherProgramWindow &) = delete;

    // Its window, once shown; empty when it never was.
    QString id;

private:
    QProcess m_process;
};
