#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Every text a run shows, by the key a language file gives it under.
enum class Text {
    // The texts every language file has, in the order they are read.
    StateCaption1,
    StateCaption2,
    StateCaption3,
    StateCaption4,
    StateCaption5,
    StateCaption6,
    StateCaption7,
    StateCaption8,
    StateCaption9,
    ShowMessageCaption,
    ShowMessageText1,
    ShowMessageText2,
    ShowMessageText3,
    ShowMessageText4,
    ShowMessageText5,
    MessageCaption1,
    MessageCaption2,
    MessageCaption3,
    // Texts added later: a language file that lacks them shows their built-in default.
    MessageCaption4,  // status: the manifest names an unsafe path; followed by the entry
    MessageCaption5,  // status: verification failed and the previous files are back
    ShowMessageText6, // error box: Config.ini cannot be written; %1 is its path
    ButtonYes,
    ButtonNo,
    ButtonOk,
    MessageCaption6,  // status: the update information could not be verified
    ShowMessageText7, // box: another updater runs in this installation
    ShowMessageText8, // after the file-in-use question: who holds it; %1 its name, %2 its process id
    MessageCaption7,  // status: the signed update information has expired
    MessageCaption8,  // status: libcurl, which every transfer needs, is not installed
    // What stands in the way of writing the update: a status line, then a box with the details.
    MessageCaption9,   // status: not enough disk space for the update, nothing changed
    ShowMessageText9,  // box: %1 the folder, %2 what the update needs there, %3 what is free, %4 to free up
    MessageCaption10,  // status: the disk became full during the installation, the old files are back
    ShowMessageText10, // box: %1 the file being put in place, %2 the folder, %3 what the update needs there
    MessageCaption11,  // status: a folder of the installation cannot be written, nothing changed
    ShowMessageText11, // box: %1 the folder, %2 why (one of the reasons below, or the system's words)
    MessageCaption12,  // status: an installed file cannot be written, the old files are back
    ShowMessageText12, // box: %1 the file, %2 why
    MessageCaption13,  // status: an error ended the run, reported in a box
    ShowMessageText13, // box: the download page could not be opened; %1 its address
    // Why a file or folder cannot be written, put into the two texts above.
    ReadOnlyFileReason,
    NoPermissionReason,
    ReadOnlyDiskReason,
    UnchangeableReason,
    // The window's own captions, which the designed form fixes in Chinese.
    WindowCaption,    // window title and the caption in the title band
    HintCaption,      // the version line before the first run
    StatusCaption,    // the status line before the first run
    StartButton,      // Start
    CancelButton,     // Cancel
    FooterCaption,    // the line in the bottom band
    ApplicationTitle, // the application's name for assistive technology, the error report's caption
    FileSeparator,    // download status: between the file's number and its name
    // Names that only assistive technology reads out.
    MinimizeButton, // the left caption button
    CloseButton,    // the right caption button
    NotesName,      // the text pane
    ProgressName,   // the progress bar
    ErrorIconName,  // the error report's icon
    // The file's transfer, in the progress bar's description and tooltip.
    TransferDetail,   // %1 bytes done, %2 the file's size
    TransferTimeLeft, // follows it: %1 the time left (minutes:seconds)
    // status: a release handed out step by step has not reached this installation yet
    MessageCaption14,
    Count
};

inline constexpr size_t CaptionTextCount = 18;
inline constexpr size_t OptionalTextCount = size_t(Text::Count) - CaptionTextCount;

struct LanguageText {
    Text id;
    const char *key;
    int entry; // the place in the window's caption table; -1 for the texts added later
    QString defaultText;
};

// The 18 texts of the caption table, in the order they are read, with their built-in Chinese
// defaults.
const std::array<LanguageText, CaptionTextCount> &languageTexts();
// The texts added later, with their built-in Chinese defaults.
const std::array<LanguageText, OptionalTextCount> &optionalLanguageTexts();

inline constexpr const char *LanguageSection = "Update_StateCaption";

// A text with values put in at its "%1", "%2" and so on; a translation that left a place out
// gets that value at its end, so no value is lost.
QString fillIn(const QString &text, const QStringList &values);
