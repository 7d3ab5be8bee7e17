// The settings file's reader and writer on arbitrary file contents. After a key is written,
// reading it gives the value written, and every other line keeps its bytes: the key's own line
// is the only one that changes, or new lines are inserted and none is touched. Written are the
// keys the file already has, the updater's own keys, a new key in an existing section and one
// in a new section; each value comes from the file itself, so the fuzzer chooses its text.
#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "config/IniFile.h"
#include "platform/TextFile.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

struct Encoding {
    bool utf16;
    QString decode(const QByteArray &bytes) const {
        return utf16 ? QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)
                           .decode(bytes)
                     : platform::decodeSystem8Bit(bytes);
    }
    QByteArray encode(const QString &text) const {
        return utf16 ? QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)
                                      .encode(text))
                     : platform::encodeSystem8Bit(text);
    }
    // Text the file's encoding carries unchanged.
    bool carries(const QString &text) const { return decode(encode(text)) == text; }
};

// The file's units: bytes, or the 16-bit units after the mark of a UTF-16 file.
QList<char16_t> unitsOf(const QByteArray &file, bool utf16) {
    QList<char16_t> units;
    if (!utf16) {
        for (const char c : file)
            units << char16_t(uchar(c));
        return units;
    }
    for (qsizetype i = 2; i + 1 < file.size(); i += 2)
        units << char16_t(uchar(file[i]) | uchar(file[i + 1]) << 8);
    return units;
}

// Everything outside one stretch of a single line is the same before and after.
template <typename What>
void requireOneLineChanged(const QByteArray &before, const QByteArray &after, bool utf16, const What &what) {
    const QList<char16_t> b = unitsOf(before, utf16);
    const QList<char16_t> a = unitsOf(after, utf16);
    qsizetype prefix = 0;
    while (prefix < b.size() && prefix < a.size() && b[prefix] == a[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < b.size() - prefix && suffix < a.size() - prefix &&
           b[b.size() - 1 - suffix] == a[a.size() - 1 - suffix])
        ++suffix;
    for (qsizetype i = prefix; i < b.size() - suffix; ++i)
        FUZZ_REQUIRE(b[i] != u'\n', "a write changes no line but its key's", what());
    if (utf16) {
        FUZZ_REQUIRE(after.startsWith(Utf16Bom), "a UTF-16 file keeps its mark", what());
        FUZZ_REQUIRE(before.size() % 2 == after.size() % 2 &&
                         (before.size() % 2 == 0 || before.back() == after.back()),
                     "an odd last byte is kept", what());
    }
}

struct Write {
    QString section;
    QString key;
};

// The sections and keys the file holds, roughly as a person reading it would see them (blanks
// of every kind around them dropped).
QList<Write> keysIn(const QString &text) {
    QList<Write> found;
    QString section;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype close = line.indexOf(u']');
        if (line.startsWith(u'[') && close > 0) {
            section = line.mid(1, close - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && found.size() < 3)
            found.append({section, line.left(equals).trimmed()});
    }
    return found;
}

// A value that reads back as written: one line, no blanks around it, not wrapped in quotes,
// within the length a value may have. Every second one is wrapped in ideographic spaces, which
// are part of a value.
QString writableValue(QString text, bool ideographic) {
    text.remove(u'\r');
    text.remove(u'\n');
    text = text.left(2000).trimmed();
    // Until it is no longer wrapped: `"a""` loses its last quote and is `"a"` still.
    while (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        text = text.chopped(1).trimmed();
    return ideographic ? u'\u3000' + text + u'\u3000' : text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const FuzzFile file;
    const QByteArray content = bytesOf(data, size);
    file.write(content);
    const Encoding encoding{content.startsWith(Utf16Bom)};
    const QString text = encoding.decode(encoding.utf16 ? content.mid(2) : content);
    const IniFile ini(file.path());

    QList<Write> writes = keysIn(text);
    const QString firstSection = writes.isEmpty() ? QStringLiteral("Version") : writes.first().section;
    writes.append({{"Version", "Version"},
                   {"Update_StateCaption", "StateCaption1"},
                   {firstSection, "OrvendalFuzzNew"},
                   {"Orvendal fuzz section", "Key"}});
    const QStringList lines = text.split(u'\n');
    // What every key reads before the next write.
    QStringList values;
    for (const Write &w : std::as_const(writes))
        values << ini.readString(w.section, w.key, Absent);
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const Write &w = writes[i];
        QString value = writableValue(lines.at(lines.size() - 1 - i % lines.size()), i % 2 == 1);
        if (!encoding.carries(value))
            value = QStringLiteral("2.%1").arg(i);
        // A line that starts with '[' and holds a ']' is a section header, whatever follows.
        if (!encoding.carries(w.section) || !encoding.carries(w.key) || w.key.isEmpty() ||
            w.key.startsWith(u'[') || w.section.contains(u']'))
            continue;

        const QByteArray before = file.read();
        ini.writeString(w.section, w.key, value);
        const QByteArray after = file.read();
        // Made only for a report: the whole file shown is costly.
        const auto what = [&] {
            return shown(w.section) + u' ' + shown(w.key) + QStringLiteral(" = ") + shown(value) +
                   QStringLiteral(" in ") + shown(encoding.decode(before));
        };

        FUZZ_REQUIRE(ini.readString(w.section, w.key, Absent) == value, "a written value reads back", what());
        requireOneLineChanged(before, after, encoding.utf16, what);
        for (qsizetype k = 0; k < writes.size(); ++k) {
            const Write &o = writes[k];
            const QString now = ini.readString(o.section, o.key, Absent);
            const bool same = o.section.compare(w.section, Qt::CaseInsensitive) == 0 &&
                              o.key.compare(w.key, Qt::CaseInsensitive) == 0;
            FUZZ_REQUIRE(same || now == values[k], "other keys read as before",
                         what() + QStringLiteral(" changed ") + shown(o.key));
            values[k] = now;
        }
    }
    return 0;
}
