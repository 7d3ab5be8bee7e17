#include "TForm1.h"

#include "IniFile.h"
#include "LanguageTexts.h"

void TForm1::LoadLanguage(const QString &Path) {
    // Each text stands alone: a missing key falls back to its own default only.
    const IniFile file(Path);
    for (const LanguageText &text : languageTexts())
        FormCaptionText[text.entry] =
            file.readString(QLatin1String(LanguageSection), QLatin1String(text.key), text.defaultText);
    m_unsafeEntryText =
        file.readString(QLatin1String(LanguageSection), QStringLiteral("MessageCaption4"),
                        QStringLiteral("升级信息中的文件路径不安全，已拒绝更新，请联系软件发布者："));
}
