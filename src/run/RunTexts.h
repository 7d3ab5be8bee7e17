#pragma once

#include "config/LanguageTexts.h"

#include <QString>
#include <array>

// The texts a run shows, in the language Config.ini names, each with its built-in default, and
// the installation's directories that share their table.
class RunTexts {
public:
    // Each ends with '/'.
    void setDirectories(const QString &appDir, const QString &updateDir, const QString &languagesDir);
    // Reads the language file: each text stands alone, a missing key falls back to its own
    // default only.
    void LoadLanguage(const QString &Path);

    QString text(Text id) const;
    // An entry of the caption table: a directory (see CaptionEntries.h) or a text of the table.
    const QString &caption(int entry) const { return FormCaptionText.at(entry); }

private:
    // The three directories (entries 0 to 2, see CaptionEntries.h) and the 18 texts of the
    // language table (entries 4 to 21); entry 3 is never used.
    std::array<QString, 22> FormCaptionText;
    // The language texts added later, in optionalLanguageTexts() order.
    std::array<QString, OptionalTextCount> m_addedTexts;
};
