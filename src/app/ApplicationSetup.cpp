#include "ApplicationSetup.h"

#include "MessageBox.h"

#include <QApplication>
#include <QIcon>

void setUpApplication() {
    QApplication::setApplicationName(applicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    QApplication::setQuitOnLastWindowClosed(false);
}
