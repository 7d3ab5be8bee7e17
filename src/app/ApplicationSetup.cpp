#include "ApplicationSetup.h"

#include "ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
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
    passOn(type, context, message);
}
} // namespace

DisplayUse chooseDisplay(int argc, char **argv) {
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return DisplayUse::Display;
    // A cron job, a service, an SSH session: a silent run needs no window until it must ask.
    if (argc > 1 && std::strcmp(argv[1], "hide") == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        passOn = qInstallMessageHandler(dropPlatformNotices);
        return DisplayUse::Headless;
    }
    return DisplayUse::NoneToShowOn;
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
