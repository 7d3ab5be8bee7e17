#include "ManifestLines.h"

#include "platform/Errors.h"

namespace {

// Longer keys are rare and are searched for as they come.
constexpr qsizetype MaxIndexedKey = 64;

} // namespace

void ManifestLines::setText(const QString &body) {
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        m_lines.append(body.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && body.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        m_lines.append(body.mid(start));

    m_text.clear();
    for (const QString &line : std::as_const(m_lines))
        m_text += line + QStringLiteral("\r\n");
    indexLineKeys();
}

void ManifestLines::indexLineKeys() {
    m_firstKeyAt.clear();
    const QStringView text(m_text);
    qsizetype lineStart = 0;
    for (const QString &line : std::as_const(m_lines)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && equals < MaxIndexedKey)
            m_firstKeyAt.insert(text.mid(lineStart, equals + 1), -1);
        lineStart += line.size() + 2;
    }
    // Such a key holds one '=', at its end, and no line break, so each of its occurrences ends
    // at an '=' of the text and starts after the line break before that '='. Trying every start
    // back to the line break or the length limit, '=' after '=', meets every occurrence of every
    // such key, the first one first.
    for (qsizetype end = m_text.indexOf(u'='); end >= 0; end = m_text.indexOf(u'=', end + 1)) {
        for (qsizetype start = end; start >= 0 && end - start < MaxIndexedKey; --start) {
            if (text[start] == u'\r' || text[start] == u'\n')
                break;
            const auto known = m_firstKeyAt.find(text.mid(start, end - start + 1));
            if (known != m_firstKeyAt.end() && *known < 0)
                *known = start;
        }
    }
}

void ManifestLines::clear() {
    m_lines.clear();
    m_text.clear();
    m_firstKeyAt.clear();
}

std::optional<QString> ManifestLines::find(const QString &key) const {
    if (key.isEmpty())
        return std::nullopt;
    const auto indexed = m_firstKeyAt.constFind(QStringView(key));
    const qsizetype at = indexed != m_firstKeyAt.cend() ? *indexed : m_text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    const qsizetype valueStart = at + key.size();
    const qsizetype lineEnd = m_text.indexOf(QStringLiteral("\r\n"), valueStart);
    return m_text.mid(valueStart, lineEnd < 0 ? -1 : lineEnd - valueStart);
}

namespace {

int digitValue(QChar c, bool hex) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

qint32 integerFromText(const QString &text) {
    const auto fail = [&text]() -> qint32 {
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return fail();

    // Hexadecimal digits fill a 32-bit pattern; decimal ones must fit the signed range.
    const quint64 limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    quint64 value = 0;
    for (; i < n; ++i) {
        const int digit = digitValue(text.at(i), hex);
        if (digit < 0)
            return fail();
        value = value * (hex ? 16 : 10) + quint64(digit);
        if (value > limit)
            return fail();
    }
    const quint32 bits = quint32(value);
    return qint32(negative ? 0u - bits : bits);
}
