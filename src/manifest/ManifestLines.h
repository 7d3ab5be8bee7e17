#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The most bytes a manifest may hold: the updater reads no more of it, so the publisher writes
// none larger.
inline constexpr qint64 MaxManifestBytes = 16 * 1024 * 1024;

// The manifest as the run holds it: the look-up text, every line of the body followed by CR LF.
// It is kept once, and a manifest of 100,000 files costs one text, not a list of lines besides.
// A text whose every character is Latin-1 (a manifest in plain ASCII, as makers write it) is
// kept one byte a character: half the memory (bench/RESULTS.md, "Measured once").
class ManifestLines {
public:
    // Splits a decoded body at CR LF, CR or LF; a break at the very end adds no empty line.
    void setText(const QString &body);
    // The same for a body of Latin-1 characters, one byte each. A body already in the look-up
    // form becomes the text itself: handed over (moved), it is never copied, so a large manifest
    // is never held twice.
    void setLatin1Text(QByteArray body);
    void clear();

    // The lines, made afresh from the text.
    QStringList lines() const;
    QString text() const { return m_wide ? m_wideText : QString::fromLatin1(m_latin1Text); }
    bool isEmpty() const { return m_wide ? m_wideText.isEmpty() : m_latin1Text.isEmpty(); }
    // Characters in the text: a bound on what all its values hold together.
    qsizetype size() const { return m_wide ? m_wideText.size() : m_latin1Text.size(); }

    // The rest of the line after the first occurrence of key anywhere in the text (inside a
    // longer key or a value too); nothing when the key does not occur. The value may be empty.
    std::optional<QString> find(const QString &key) const;
    // How many keys the text can hold at most: a bound on anything counted once per key.
    qsizetype keyCount() const { return qsizetype(m_stretches.size()); }
    // How many lines the manifest has.
    qsizetype lineCount() const;

private:
    // Calls f with a view of the text, whichever way it is kept.
    template <typename F> decltype(auto) withText(F &&f) const {
        return m_wide ? f(QStringView(m_wideText)) : f(QLatin1String(m_latin1Text));
    }
    void indexKeys();

    bool m_wide = false;
    QByteArray m_latin1Text;
    QString m_wideText;
    // Every stretch of the text that ends at an '=' and holds no other '=' and no line break,
    // kept as the position after its '=' (its start is found by reading back from there),
    // ordered by its characters read backwards. A key that ends at its only '=' occurs exactly
    // where it is the end of such a stretch, so its first occurrence is found by a binary search,
    // whether the manifest has it or not: planning asks for four keys per file, some of them
    // absent, and searching the whole text for each made a manifest of 10,000 files take seconds.
    // Four bytes a stretch: the index of 100,000 files is held beside the text and the table.
    std::vector<quint32> m_stretches;
};

// Reads an integer the way the manifest's author's tools write it: leading spaces, an
// optional sign, then decimal digits in the 32-bit signed range, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern. Anything else (trailing spaces
// included) throws ConvertError naming the text.
qint32 integerFromText(const QString &text);
