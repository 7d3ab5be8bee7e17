#pragma once

#include <QString>
#include <array>

// The texts a run shows, as language files name them. Entry is the place in the window's
// caption table (entries 4 to 21).
struct LanguageText {
    const char *key;
    int entry;
    QString defaultText;
};

// The 18 texts in the order they are read, with their built-in Chinese defaults.
const std::array<LanguageText, 18> &languageTexts();

inline constexpr const char *LanguageSection = "Update_StateCaption";
