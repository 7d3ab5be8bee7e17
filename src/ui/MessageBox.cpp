#include "MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <qguiapplication_platform.h>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)
xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}
#endif

// Under X11 the toolkit gives a window with an empty title the application's name instead;
// a box whose caption the language file leaves empty must have none.
void clearTitle(QWidget *window) {
#if QT_CONFIG(xcb)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    for (const char *property : {"_NET_WM_NAME", "WM_NAME"}) {
        const xcb_atom_t name = atom(connection, property);
        if (name != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, name, atom(connection, "UTF8_STRING"),
                                8, 0, nullptr);
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

void nameButton(QMessageBox &box, QMessageBox::StandardButton which, const QString &text) {
    if (QAbstractButton *button = box.button(which); button && !text.isEmpty())
        button->setText(text);
}

MessageAnswer runBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                     QMessageBox::StandardButtons buttons, const ButtonTexts &words) {
    // No parent: the window may be hidden, zero-sized or already closed when a box appears.
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    nameButton(box, QMessageBox::Yes, words.yes);
    nameButton(box, QMessageBox::No, words.no);
    nameButton(box, QMessageBox::Ok, words.ok);
    if (caption.isEmpty()) {
        box.winId(); // the native window exists from here on, its title set by the toolkit
        clearTitle(&box);
    }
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

MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                             const ButtonTexts &words) {
    return runBox(QMessageBox::NoIcon, caption, text,
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  words);
}

QString applicationTitle() {
    return QStringLiteral("Orvendal升级程序");
}

void reportException(const QString &message, const ButtonTexts &words) {
    runBox(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok, words);
}
