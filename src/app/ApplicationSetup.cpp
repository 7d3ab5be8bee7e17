#include "ApplicationSetup.h"

#include "ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
#ifndef Q_OS_WIN
bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}
#endif

QtMessageHandler passOn = nullptr;

// Without a display the platform reports every window operation it has no use for ("This
// plugin does not support raise()"); a cron job would mail them on every run.
void dropPlatformNotices(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    // A display out of reach is said before the fallback takes over; the program says it
    // itself, in terms of what to do.
    if ((type == QtWarningMsg && message.startsWith(QLatin1String("could not connect to display"))) ||
        (type == QtInfoMsg && message.startsWith(QLatin1String("Could not load the Qt platform plugin"))))
        return;
    passOn(type, context, message);
}

constexpr const char *NoDisplayPlatform = "offscreen";

bool isSilentRun(int argc, char **argv) {
    return argc > 1 && std::strcmp(argv[1], "hide") == 0;
}

// Platforms that draw for nobody: a box shown there is never answered.
bool seenByNobody(const QString &platform) {
    return platform == QLatin1String(NoDisplayPlatform) || platform == QLatin1String("minimal");
}

#ifndef Q_OS_WIN
int signalPipe[2] = {-1, -1};

void passSignalOn(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

QString signalName(int number) {
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}
#endif
} // namespace

DisplayUse chooseDisplay(int argc, char **argv, bool unattended) {
    if (unattended && isSilentRun(argc, argv)) {
        passOn = qInstallMessageHandler(dropPlatformNotices);
        qputenv("QT_QPA_PLATFORM", NoDisplayPlatform);
        return DisplayUse::Headless;
    }
#ifdef Q_OS_WIN
    // A Windows session always has its desktop to show on.
    return DisplayUse::Display;
#else
    if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY"))
        return DisplayUse::Display;
    passOn = qInstallMessageHandler(dropPlatformNotices);
    if (isSet("DISPLAY")) {
        // A display named but out of reach (a stale DISPLAY in an SSH session, a desktop that
        // has gone) would abort the toolkit; with a fallback it starts, and displayFound() tells.
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        return DisplayUse::DisplayIfReachable;
    }
    // A cron job, a service, an SSH session: a silent run needs no window until it must ask.
    if (isSilentRun(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", NoDisplayPlatform);
        return DisplayUse::Headless;
    }
    return DisplayUse::NoneToShowOn;
#endif
}

DisplayUse displayFound(DisplayUse chosen, int argc, char **argv) {
    // Chosen in the environment, a platform nobody sees is no display for a silent run; a
    // visible run started that way was asked for by whoever chose it.
    if (chosen == DisplayUse::Display && isSilentRun(argc, argv) &&
        seenByNobody(QGuiApplication::platformName())) {
        if (!passOn)
            passOn = qInstallMessageHandler(dropPlatformNotices);
        return DisplayUse::Headless;
    }
    if (chosen != DisplayUse::DisplayIfReachable)
        return chosen;
    if (QGuiApplication::platformName() != QLatin1String(NoDisplayPlatform)) {
        // Programs started from here (the browser with the download page) choose their own.
        qunsetenv("QT_QPA_PLATFORM");
        return DisplayUse::Display;
    }
    return isSilentRun(argc, argv) ? DisplayUse::Headless : DisplayUse::NoneToShowOn;
}

void sayNoDisplay() {
    const char *named = std::getenv("DISPLAY");
    if (named && *named)
        std::fprintf(stderr,
                     "orvendal-updater: the window cannot reach the display DISPLAY names (%s); start "
                     "it on the desktop, or as \"orvendal-updater hide\" to update without a window\n",
                     named);
    else
        std::fputs("orvendal-updater: the window needs a display and none is set (DISPLAY is empty); "
                   "start it on the desktop, or as \"orvendal-updater hide\" to update without a window\n",
                   stderr);
}

void stopOnTermination(std::function<void(const QString &)> stop) {
#ifdef Q_OS_WIN
    // The Task Scheduler ends a task by terminating it: the next start's recovery finishes or
    // undoes what it interrupted.
    Q_UNUSED(stop);
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return; // the signals keep their ordinary effect: the process ends, the next start recovers
    // The handler only writes a byte; the run hears of it among its events.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [stop = std::move(stop)] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            stop(signalName(byte));
    });
    struct sigaction action = {};
    action.sa_handler = passSignalOn;
    sigemptyset(&action.sa_mask);
    // Once: a second signal ends the program as it would have without this.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
#endif
}

void setUpApplication() {
    QApplication::setApplicationName(applicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    QApplication::setQuitOnLastWindowClosed(false);
}

void endWithoutTeardown(int exitCode) {
#if defined(__SANITIZE_ADDRESS__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return;
#endif
#endif
    if (QGuiApplication::clipboard()->ownsClipboard())
        return;
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
