#include "ApplicationSetup.h"

#include "ui/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

void setUpApplication() {
    QApplication::setApplicationName(applicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    QApplication::setQuitOnLastWindowClosed(false);
}

void endWithoutTeardown() {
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
    std::_Exit(0);
}
