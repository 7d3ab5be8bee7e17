#include "config/IniFile.h"

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace {

// The longest value the Windows profile functions hand back: a buffer of 2048 units,
// one of them for the terminating zero.
constexpr qsizetype MaxValueLength = 2047;

const QByteArray Utf16Bom("\xFF\xFE", 2);

// Converts between a file's bytes and text in one of the two forms a profile file can take.
class TextCodec {
public:
    explicit TextCodec(bool utf16)
        : m_utf16(utf16) {}

    QString decode(const QByteArray &bytes) const {
        if (!m_utf16)
            return platform::decodeSystem8Bit(bytes);
        // Every line is converted on its own; the file's own mark is already off, so a
        // second one would be text.
        return QStringDecoder(QStringConverter::Utf16LE,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
            .decode(bytes);
    }

    QByteArray encode(const QString &text) const {
        if (!m_utf16)
            return platform::encodeSystem8Bit(text);
        return QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless).encode(text);
    }

private:
    bool m_utf16;
};

// One line of the file as it lies on disk: its content and its line break ("\r\n", "\n" or
// nothing on a last line), so lines nobody touches go back unchanged.
struct RawLine {
    QByteArray body;
    QByteArray end;
};

struct RawFile {
    bool utf16 = false;
    QByteArray prefix; // the byte-order mark, if any
    QList<RawLine> lines;
    QByteArray tail; // an odd last byte of a UTF-16 file, kept as it is
};

bool unitIs(const QByteArray &bytes, qsizetype pos, qsizetype unitSize, char c) {
    if (unitSize == 1)
        return bytes.at(pos) == c;
    return bytes.at(pos) == c && bytes.at(pos + 1) == '\0';
}

RawFile splitFile(const QByteArray &content) {
    RawFile file;
    file.utf16 = content.startsWith(Utf16Bom);
    const qsizetype unit = file.utf16 ? 2 : 1;
    qsizetype begin = 0;
    qsizetype limit = content.size();
    if (file.utf16) {
        file.prefix = Utf16Bom;
        begin = Utf16Bom.size();
        if ((limit - begin) % 2 != 0) {
            file.tail = content.right(1);
            --limit;
        }
    }
    qsizetype pos = begin;
    while (pos < limit) {
        if (unitIs(content, pos, unit, '\n')) {
            qsizetype bodyEnd = pos;
            if (bodyEnd - unit >= begin && unitIs(content, bodyEnd - unit, unit, '\r'))
                bodyEnd -= unit;
            file.lines.append(
                {content.mid(begin, bodyEnd - begin), content.mid(bodyEnd, pos + unit - bodyEnd)});
            begin = pos + unit;
        }
        pos += unit;
    }
    if (begin < limit)
        file.lines.append({content.mid(begin, limit - begin), QByteArray()});
    return file;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Only ASCII blanks are dropped: an ideographic space that indents a translated text is part
// of that text.
QString trimBlanks(const QString &text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString value;
};

ParsedLine parseLine(const QString &line) {
    const QString text = trimBlanks(line);
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0)
            return {ParsedLine::Section, trimBlanks(text.mid(1, close - 1)), QString()};
        // A bracket that is never closed opens nothing; the line may still hold a key.
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return {};
    return {ParsedLine::Key, trimBlanks(text.left(equals)), trimBlanks(text.mid(equals + 1))};
}

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key was found, or where its section is, by line index.
struct Location {
    std::optional<qsizetype> section; // the line of the section's header
    std::optional<qsizetype> key;     // the line of the key
    qsizetype lastContentLine = -1;   // the section's last line that is not blank
};

Location locate(const RawFile &file, const TextCodec &codec, const QString &section, const QString &key) {
    Location where;
    const QString wantedSection = trimBlanks(section);
    const QString wantedKey = trimBlanks(key);
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QString text = codec.decode(file.lines.at(i).body);
        const ParsedLine line = parseLine(text);
        if (line.kind == ParsedLine::Section) {
            // Only the first section of a name counts; once it has ended, the search is over.
            if (where.section)
                break;
            if (sameName(line.name, wantedSection)) {
                where.section = i;
                where.lastContentLine = i;
            }
            continue;
        }
        if (!where.section)
            continue;
        if (!trimBlanks(text).isEmpty())
            where.lastContentLine = i;
        if (line.kind == ParsedLine::Key && sameName(line.name, wantedKey)) {
            where.key = i;
            break;
        }
    }
    return where;
}

QString valueOf(const RawFile &file, const TextCodec &codec, qsizetype index) {
    QString value = parseLine(codec.decode(file.lines.at(index).body)).value;
    if (value.size() >= 2) {
        const QChar quote = value.front();
        if ((quote == u'"' || quote == u'\'') && value.back() == quote)
            value = value.mid(1, value.size() - 2);
    }
    value.truncate(MaxValueLength);
    return value;
}

std::optional<QByteArray> readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Windows refuses to write a file with the read-only attribute even to an administrator;
// a file with no write permission at all is the same thing here, whoever runs the updater.
bool canRewrite(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (!(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite);
}

} // namespace

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const {
    return readStrings(section, {{key, defaultValue}}).constFirst();
}

QStringList IniFile::readStrings(const QString &section,
                                 const QList<std::pair<QString, QString>> &keysAndDefaults) const {
    QStringList values;
    values.reserve(keysAndDefaults.size());
    const std::optional<QByteArray> content = readAll(m_path);
    if (!content) {
        for (const auto &[key, defaultValue] : keysAndDefaults)
            values << defaultValue;
        return values;
    }
    const RawFile file = splitFile(*content);
    const TextCodec codec(file.utf16);
    for (const auto &[key, defaultValue] : keysAndDefaults) {
        const Location where = locate(file, codec, section, key);
        values << (where.key ? valueOf(file, codec, *where.key) : defaultValue);
    }
    return values;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) const {
    writeStrings({{section, key, value}});
}

void IniFile::writeStrings(const QList<Entry> &entries) const {
    const QString failure = QStringLiteral("Unable to write to ") + m_path;

    RawFile file;
    std::optional<QByteArray> fileLineEnd;
    if (QFileInfo::exists(m_path)) {
        // Checked before anything is written: the atomic replacement below would otherwise
        // slip past a read-only file.
        if (!canRewrite(m_path))
            throw IniWriteError(failure);
        const std::optional<QByteArray> content = readAll(m_path);
        if (!content)
            throw IniWriteError(failure);
        file = splitFile(*content);
        for (const RawLine &line : file.lines) {
            if (!line.end.isEmpty()) {
                fileLineEnd = line.end;
                break;
            }
        }
    }
    const TextCodec codec(file.utf16);
    // New lines end the way the file's own lines do; a new file gets the Windows line break.
    const QByteArray lineEnd = fileLineEnd ? *fileLineEnd : codec.encode(QStringLiteral("\r\n"));
    // The line a new one follows may be the file's last, still without a line break.
    const auto breakBefore = [&](qsizetype index) {
        if (index > 0 && file.lines[index - 1].end.isEmpty())
            file.lines[index - 1].end = lineEnd;
    };

    // Each entry is placed as a write of its own would place it; the file is replaced once, so
    // it holds all of them or none.
    for (const Entry &entry : entries) {
        const RawLine keyLine{codec.encode(entry.key + u'=' + entry.value), lineEnd};
        const Location where = locate(file, codec, entry.section, entry.key);
        if (where.key) {
            file.lines[*where.key].body = keyLine.body;
        } else if (where.section) {
            const qsizetype at = where.lastContentLine + 1;
            breakBefore(at);
            file.lines.insert(at, keyLine);
        } else {
            breakBefore(file.lines.size());
            file.lines.append({codec.encode(u'[' + entry.section + u']'), lineEnd});
            file.lines.append(keyLine);
        }
    }

    QByteArray out = file.prefix;
    for (const RawLine &line : file.lines)
        out += line.body + line.end;
    out += file.tail;

    if (!platform::replaceFileContents(m_path, out))
        throw IniWriteError(failure);
}
