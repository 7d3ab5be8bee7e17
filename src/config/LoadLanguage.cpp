/*
 * Reads the run's texts from a language file into two stores, the caption table and the optional
 * texts, and finds them again by id.
 */
#include "TForm1.h"

#include "IniFile.h"
#include "LanguageTexts.h"
#include "MessageBox.h"

void TForm1::LoadLanguage(const QString &Path) {
    // Each text stands alone: a missing key falls back to its own default only.
    const IniFile file(Path);
    for (const LanguageText &t : languageTexts())
        FormCaptionText[t.entry] =
            file.readString(QLatin1String(LanguageSection), QLatin1String(t.key), t.defaultText);
    for (size_t i = 0; i < optionalLanguageTexts().size(); ++i) {
        const LanguageText &t = optionalLanguageTexts()[i];
        m_optionalTexts[i] =
            file.readString(QLatin1String(LanguageSection), QLatin1String(t.key), t.defaultText);
    }
    // Comes after both loops, since text() reads what they stored.
    setButtonTexts({text(Text::ButtonYes), text(Text::ButtonNo), text(Text::ButtonOk)});
}

QString TForm1::text(Text id) const {
    for (const LanguageText &t : languageTexts()) {
        if (t.id == id)
            return FormCaptionText[t.entry];
    }
    // Relies on the optional texts standing in enum order: MessageCaption4 has value 18, giving
    // index 0.
    return m_optionalTexts[size_t(id) - CaptionTextCount];
}
