#include "MessageBox.h"

#include "PlacedWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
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

bool noDisplayToAskOn = false;

void nameButton(QMessageBox &box, QMessageBox::StandardButton which, const QString &text) {
    if (QAbstractButton *button = box.button(which); button && !text.isEmpty())
        button->setText(text);
}

// A window a box can stand on: shown, with a size, and not on its way out. A silent run's
// window has no height until it must ask, and a closed one is gone from the screen; a box made
// transient for either would be hidden with it or placed nowhere.
QWidget *usableOwner(QWidget *over) {
    if (!over)
        return nullptr;
    QWidget *window = over->window();
    if (!window->isVisible() || window->width() <= 0 || window->height() <= 0)
        return nullptr;
    return window;
}

// Without a display there is nobody to ask: the box's text goes to standard error, and a
// question is answered No, which at every question of a run means nothing is installed.
MessageAnswer tellWithoutDisplay(const QString &caption, const QString &text, bool question) {
    QString line = text.simplified();
    if (!caption.isEmpty())
        line = caption + QStringLiteral(": ") + line;
    if (question) {
        line += QStringLiteral(" -- there is no display to ask on, so the answer is No and nothing is "
                               "installed; run the updater on a display to answer.");
    }
    std::fprintf(stderr, "orvendal-updater: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return question ? MessageAnswer::No : MessageAnswer::Ok;
}

MessageAnswer runBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                     QMessageBox::StandardButtons buttons, const BoxTexts &words, QWidget *over) {
    if (noDisplayToAskOn)
        return tellWithoutDisplay(caption, text, buttons.testFlag(QMessageBox::Yes));
    // Transient for the window it is about, so every window manager keeps it above that window
    // (an always-on-top tool window) and gives it the keyboard; without a usable window it
    // stands alone, still top-most. The window may be deleted while the box is open (the
    // program ending), which takes the box with it: hence the guarded pointer.
    QWidget *owner = usableOwner(over);
    // The box is centred over where the window really stands, not where the toolkit may
    // believe it to be.
    followPlacedGeometry(owner);
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, owner);
    // The box's modality sets its parent again, which resets its window flags: "above" comes
    // after it, or a box that stands alone goes under the first window clicked into.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // What a box says can be selected and copied (an address, a path, an error to pass on);
    // the keyboard stays with the buttons.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Y and N answer a question in every language, as they do on the toolkit's own "&Yes" and
    // "&No": the box presses the button whose marked letter is typed.
    nameButton(*box, QMessageBox::Yes, words.yes.isEmpty() ? QString() : withAccelerator(words.yes, u'Y'));
    nameButton(*box, QMessageBox::No, words.no.isEmpty() ? QString() : withAccelerator(words.no, u'N'));
    nameButton(*box, QMessageBox::Ok, words.ok);
    // The icon is a picture that says something, and a screen reader has only its name to go by.
    if (icon == QMessageBox::Critical) {
        if (auto *picture = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
            picture->setAccessibleName(words.errorIcon);
    }
    if (caption.isEmpty()) {
        box->winId(); // the native window exists from here on, its title set by the toolkit
        clearTitle(box);
    }
    // Shown, raised and given the keyboard before its loop runs.
    box->show();
    box->raise();
    box->activateWindow();
    const int result = box->exec();
    delete box.data();
    switch (result) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    default:
        return MessageAnswer::No;
    }
}

} // namespace

QString withAccelerator(const QString &word, QChar key) {
    // A word that marks its own key keeps it; a word holding the letter has it marked ("&Yes");
    // any other word is followed by the letter, the way Chinese and Japanese boxes show it
    // ("是(&Y)").
    if (word.contains(u'&'))
        return word;
    const qsizetype at = word.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0)
        return word.left(at) + u'&' + word.mid(at);
    return word + QStringLiteral("(&") + key + u')';
}

MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                             const BoxTexts &words, QWidget *over) {
    return runBox(QMessageBox::NoIcon, caption, text,
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  words, over);
}

void setNoDisplay(bool none) {
    noDisplayToAskOn = none;
}

QString applicationTitle() {
    return QStringLiteral("Orvendal升级程序");
}

void reportException(const QString &message, const BoxTexts &words, QWidget *over) {
    runBox(QMessageBox::Critical, words.errorCaption, message, QMessageBox::Ok, words, over);
}
