#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// A settings file in the Windows private-profile format, read and written the way the main
// tool's own Windows code reads and writes it:
// - a file that starts with the UTF-16 LE byte-order mark is UTF-16, any other is 8-bit text
//   in the system's code page (the locale's encoding);
// - section and key names match without regard to case; the first match wins;
// - a value is one line, cut at 2047 UTF-16 units, with no escape processing; blanks around
//   it and one pair of enclosing quotes are dropped;
// - a default is returned only for an absent key;
// - a write keeps the file's encoding and every other line byte for byte, and creates the
//   file, the section or the key when missing.
// Nothing is cached: every call opens the file afresh.
class IniFile {
public:
    explicit IniFile(QString path)
        : m_path(std::move(path)) {}

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Several keys of one section, each as readString gives it, from one reading of the file:
    // a language file's texts at start-up.
    QStringList readStrings(const QString &section,
                            const QList<std::pair<QString, QString>> &keysAndDefaults) const;
    // Throws IniWriteError("Unable to write to <path>") when the file cannot be written.
    void writeString(const QString &section, const QString &key, const QString &value) const;
    // Several keys in one replacement of the file: after a crash it holds all of them or none.
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    void writeStrings(const QList<Entry> &entries) const;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};
