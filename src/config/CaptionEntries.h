#pragma once

// Places of the directories in the run's caption table; the language texts follow from entry 4
// on, each at the place its row of languageTexts() gives.
namespace Entry {
enum : int {
    AppDir = 0,
    UpdateDir = 1,
    LanguagesDir = 2,
    // 3 is never used.
};
} // namespace Entry
