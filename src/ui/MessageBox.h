#pragma once

#include "platform/Errors.h"

#include <QString>
#include <exception>

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// The words on the boxes' buttons, in the language of the texts they show.
struct ButtonTexts {
    QString yes;
    QString no;
    QString ok;
};
// Set once the language is known; until then the toolkit's own words are used.
void setButtonTexts(const ButtonTexts &texts);

// The one way the updater asks or tells the user something: an application-modal box,
// kept above other windows. The answer is No when the box is closed without a choice. An
// empty caption gives a box without a title.
MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons);

// The application's title: caption of the error report and tooltip of the tray icon.
QString applicationTitle();

// Reports an error that ended an event handler: a box with the error icon, captioned with
// the application's title, showing the message.
void reportException(const QString &message);

// Runs an event handler and reports any exception it lets out, so nothing unwinds through
// the event loop and the window stays as it was.
template <typename Handler> void runGuarded(Handler &&handler) {
    try {
        handler();
    } catch (const AppError &e) {
        reportException(e.message()); // the whole message, also past a NUL of a quoted value
    } catch (const std::exception &e) {
        reportException(QString::fromUtf8(e.what()));
    } catch (...) {
        reportException(QString());
    }
}
