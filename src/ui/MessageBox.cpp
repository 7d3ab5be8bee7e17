#include "MessageBox.h"

#include <QMessageBox>

namespace {

MessageAnswer runBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                     QMessageBox::StandardButtons buttons) {
    // No parent: the window may be hidden, zero-sized or already closed when a box appears.
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    default:
        return MessageAnswer::No;
    }
}

} // namespace

MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons) {
    return runBox(QMessageBox::NoIcon, caption, text,
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
}

QString applicationTitle() {
    return QStringLiteral("Orvendal升级程序");
}

void reportException(const QString &message) {
    runBox(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok);
}
