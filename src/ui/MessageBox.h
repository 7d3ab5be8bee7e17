#pragma once

#include "platform/Errors.h"

#include <QString>
#include <exception>

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// The words on a box's buttons, in the language of the texts it shows; an empty one leaves the
// toolkit's own word.
struct ButtonTexts {
    QString yes;
    QString no;
    QString ok;
};

// The one way the updater asks or tells the user something: an application-modal box,
// kept above other windows. The answer is No when the box is closed without a choice. An
// empty caption gives a box without a title.
MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                             const ButtonTexts &words = {});

// The application's title: caption of the error report and tooltip of the tray icon.
QString applicationTitle();

// Reports an error that ended an event handler: a box with the error icon, captioned with
// the application's title, showing the message.
void reportException(const QString &message, const ButtonTexts &words = {});

// Runs an event handler and reports any exception it lets out, so nothing unwinds through
// the event loop and the window stays as it was.
template <typename Handler> void runGuarded(Handler &&handler, const ButtonTexts &words = {}) {
    try {
        handler();
    } catch (const AppError &e) {
        reportException(e.message(), words); // the whole message, also past a NUL of a quoted value
    } catch (const std::exception &e) {
        reportException(QString::fromUtf8(e.what()), words);
    } catch (...) {
        reportException(QString(), words);
    }
}
