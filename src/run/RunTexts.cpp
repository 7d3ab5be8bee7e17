#include "RunTexts.h"

#include "config/CaptionEntries.h"
#include "config/IniFile.h"

void RunTexts::setDirectories(const QString &appDir, const QString &updateDir, const QString &languagesDir) {
    FormCaptionText[Entry::LanguagesDir] = languagesDir;
    FormCaptionText[Entry::AppDir] = appDir;
    FormCaptionText[Entry::UpdateDir] = updateDir;
}

void RunTexts::LoadLanguage(const QString &Path) {
    // The file is read once for all of the texts.
    QList<std::pair<QString, QString>> keys;
    for (const LanguageText &t : languageTexts())
        keys.append({QLatin1String(t.key), t.defaultText});
    for (const LanguageText &t : optionalLanguageTexts())
        keys.append({QLatin1String(t.key), t.defaultText});
    const QStringList texts = IniFile(Path).readStrings(QLatin1String(LanguageSection), keys);
    qsizetype next = 0;
    for (const LanguageText &t : languageTexts())
        FormCaptionText[t.entry] = texts.at(next++);
    for (size_t i = 0; i < optionalLanguageTexts().size(); ++i)
        m_addedTexts[i] = texts.at(next++);
}

QString RunTexts::text(Text id) const {
    if (size_t(id) < CaptionTextCount)
        return FormCaptionText[languageTexts()[size_t(id)].entry];
    return m_addedTexts[size_t(id) - CaptionTextCount];
}
