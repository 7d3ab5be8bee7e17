// The language file read as the updater reads it, every text of [Update_StateCaption] in
// turn, on arbitrary file contents. A key the file lacks gives its built-in text; a text is
// one line within the length a value may have; and the same file saved as UTF-16 with its mark
// or as 8-bit text reads the same.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "config/IniFile.h"
#include "config/LanguageTexts.h"
#include "platform/TextFile.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

QList<const LanguageText *> allTexts() {
    QList<const LanguageText *> texts;
    for (const LanguageText &t : languageTexts())
        texts << &t;
    for (const LanguageText &t : optionalLanguageTexts())
        texts << &t;
    return texts;
}

QStringList readAll(const IniFile &file) {
    QStringList values;
    for (const LanguageText *t : allTexts()) {
        const QString value = file.readString(QLatin1String(LanguageSection), QLatin1String(t->key), Absent);
        if (value == Absent) {
            FUZZ_REQUIRE(file.readString(QLatin1String(LanguageSection), QLatin1String(t->key),
                                         t->defaultText) == t->defaultText,
                         "a missing text is the built-in one", QLatin1String(t->key));
        } else {
            FUZZ_REQUIRE(!value.contains(u'\n'), "a text is one line",
                         QLatin1String(t->key) + u' ' + shown(value));
            FUZZ_REQUIRE(value.size() <= 2047, "a text is no longer than a value may be",
                         QLatin1String(t->key));
        }
        values << value;
    }
    return values;
}

QByteArray asUtf16(const QString &text) {
    return Utf16Bom + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const FuzzFile file;
    const QByteArray content = bytesOf(data, size);
    file.write(content, QStringLiteral("Given.lng"));
    const QStringList given = readAll(IniFile(file.path(QStringLiteral("Given.lng"))));

    // The same text in the other form a language file may take.
    // A second mark after the file's own is text to the reader, so it is kept here too.
    const bool utf16 = content.startsWith(Utf16Bom) && content.size() % 2 == 0;
    const QString text =
        utf16 ? QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom)
                    .decode(content.mid(2))
              : platform::decodeSystem8Bit(content);
    const QByteArray other = utf16 ? platform::encodeSystem8Bit(text) : asUtf16(text);
    const bool sameText =
        utf16 ? platform::decodeSystem8Bit(other) == text
              : QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom)
                        .decode(other.mid(2)) == text;
    // A mark of its own at the start of 8-bit text would make it UTF-16. Nor can 8-bit text
    // carry a mark at the start of a later line: the reader reads each line on its own, and
    // reading UTF-8 drops a mark that begins it.
    if (!sameText || other.startsWith(Utf16Bom) || (!utf16 && text.startsWith(QChar(0xFEFF))) ||
        text.contains(u"\n\uFEFF"))
        return 0;
    file.write(other, QStringLiteral("Other.lng"));
    FUZZ_REQUIRE(readAll(IniFile(file.path(QStringLiteral("Other.lng")))) == given,
                 "a language file reads the same in either form", shown(text));
    return 0;
}
