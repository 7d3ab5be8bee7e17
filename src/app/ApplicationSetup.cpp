#include "ApplicationSetup.h"

#include "ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
#ifndef Q_OS_WIN
bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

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
#endif

constexpr const char *NoDisplayPlatform = "offscreen";
} // namespace

DisplayUse chooseDisplay(int argc, char **argv) {
#ifdef Q_OS_WIN
    // A Windows session always has its desktop to show on.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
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
    if (argc > 1 && std::strcmp(argv[1], "hide") == 0) {
        qputenv("QT_QPA_PLATFORM", NoDisplayPlatform);
        return DisplayUse::Headless;
    }
    return DisplayUse::NoneToShowOn;
#endif
}

DisplayUse displayFound(DisplayUse chosen, int argc, char **argv) {
    if (chosen != DisplayUse::DisplayIfReachable)
        return chosen;
    if (QGuiApplication::platformName() != QLatin1String(NoDisplayPlatform)) {
        // Programs started from here (the browser with the download page) choose their own.
        qunsetenv("QT_QPA_PLATFORM");
        return DisplayUse::Display;
    }
    return argc > 1 && std::strcmp(argv[1], "hide") == 0 ? DisplayUse::Headless : DisplayUse::NoneToShowOn;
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
