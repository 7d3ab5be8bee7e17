#pragma once

#include "platform/Errors.h"

#include <QString>
#include <exception>

class QWidget;

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// The application's built-in title: caption of the error report and tooltip of the tray icon
// where no language text replaces it.
QString applicationTitle();

// The words of a box, in the language of the texts it shows: on its buttons (an empty one
// leaves the toolkit's own word), the error report's caption and the name of its icon.
struct BoxTexts {
    QString yes;
    QString no;
    QString ok;
    QString errorCaption = applicationTitle();
    QString errorIcon = QStringLiteral("错误");
};

// The one way the updater asks or tells the user something: an application-modal box, kept
// above other windows and above `over`'s window, for which it is transient while that window
// is shown. Y and N answer a question, Enter takes the default button, Esc answers No or
// closes. The answer is No when the box is closed without a choice. An empty caption gives a
// box without a title. Without a display (setNoDisplay) nothing is shown: the text goes to
// standard error and a question is answered No.
MessageAnswer showMessageBox(const QString &text, const QString &caption, MessageButtons buttons,
                             const BoxTexts &words = {}, QWidget *over = nullptr);

// A button's word with its key marked: a word that marks its own (with '&') keeps it, a word
// holding the key's letter has that letter marked, any other word gets "(&key)" after it.
QString withAccelerator(const QString &word, QChar key);

// The program runs without a display: boxes are written to standard error instead.
void setNoDisplay(bool none);

// Reports an error that ended an event handler: a box with the error icon, captioned with
// the application's title, showing the message.
void reportException(const QString &message, const BoxTexts &words = {}, QWidget *over = nullptr);

// Runs an event handler and reports any exception it lets out, so nothing unwinds through
// the event loop and the window stays as it was.
template <typename Handler>
void runGuarded(Handler &&handler, const BoxTexts &words = {}, QWidget *over = nullptr) {
    try {
        handler();
    } catch (const AppError &e) {
        reportException(e.message(), words, over); // the whole message, also past a NUL of a quoted value
    } catch (const std::exception &e) {
        reportException(QString::fromUtf8(e.what()), words, over);
    } catch (...) {
        reportException(QString(), words, over);
    }
}
