#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The manifest as the run holds it: its lines, and the look-up text made from them (every
// line followed by CR LF). The look-up text is made once per change of the lines, so a
// manifest of thousands of files costs one join, not one per look-up.
class ManifestLines {
public:
    // Splits a decoded body at CR LF, CR or LF; a break at the very end adds no empty line.
    void setText(const QString &body);
    void clear();

    const QStringList &lines() const { return m_lines; }
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The rest of the line after the first occurrence of key anywhere in the text (inside a
    // longer key or a value too); nothing when the key does not occur. The value may be empty.
    std::optional<QString> find(const QString &key) const;

private:
    void indexLineKeys();

    QStringList m_lines;
    QString m_text;
    // Where each line's own key (its text up to the first '=') first occurs in m_text, worked
    // out once per change of the lines. Planning looks up two such keys per file; searching the
    // whole text for each made a manifest of 10,000 files take seconds. The views point into
    // m_text, which is never changed without this table being made anew.
    QHash<QStringView, qsizetype> m_firstKeyAt;
};

// Reads an integer the way the manifest's author's tools write it: leading spaces, an
// optional sign, then decimal digits in the 32-bit signed range, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern. Anything else (trailing spaces
// included) throws ConvertError naming the text.
qint32 integerFromText(const QString &text);
