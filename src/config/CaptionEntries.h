#pragma once

// Places in the window's caption table: three directories, then the language texts.
namespace Entry {
enum : int {
    AppDir = 0,
    UpdateDir = 1,
    LanguagesDir = 2,
    // 3 is never used.
    StateCaption1 = 4,
    StateCaption2 = 5,
    StateCaption3 = 6,
    StateCaption4 = 7,
    StateCaption5 = 8,
    StateCaption6 = 9,
    StateCaption7 = 10,
    StateCaption8 = 11,
    StateCaption9 = 12,
    MessageCaption1 = 13,
    ShowMessageCaption = 14,
    ShowMessageText1 = 15,
    ShowMessageText2 = 16,
    ShowMessageText3 = 17,
    ShowMessageText4 = 18,
    ShowMessageText5 = 19,
    MessageCaption2 = 20,
    MessageCaption3 = 21,
};
} // namespace Entry
