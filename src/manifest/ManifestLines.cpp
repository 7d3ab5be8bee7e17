#include "ManifestLines.h"

#include "platform/Errors.h"

#include <algorithm>
#include <limits>

namespace {

bool isLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

// The body's own text when it already is the look-up text (every break a CR LF, one at the
// end), as the publisher writes it: then the two share their characters.
bool isLookupText(const QString &body) {
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = body.at(i);
        if (c == u'\n')
            return false;
        if (c == u'\r') {
            if (i + 1 >= n || body.at(i + 1) != u'\n')
                return false;
            ++i;
        }
    }
    return n == 0 || body.endsWith(QLatin1String("\r\n"));
}

// Compares a and b read backwards from their last character.
int compareBackwards(QStringView a, QStringView b) {
    qsizetype i = a.size(), j = b.size();
    while (i > 0 && j > 0) {
        const char16_t x = a[--i].unicode(), y = b[--j].unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return i > 0 ? 1 : (j > 0 ? -1 : 0);
}

} // namespace

void ManifestLines::setText(const QString &body) {
    if (isLookupText(body)) {
        m_text = body;
    } else {
        m_text.clear();
        m_text.reserve(body.size() + 2);
        qsizetype start = 0;
        const qsizetype n = body.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = body.at(i);
            if (!isLineBreak(c))
                continue;
            m_text += QStringView(body).mid(start, i - start);
            m_text += QLatin1String("\r\n");
            if (c == u'\r' && i + 1 < n && body.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        if (start < n) {
            m_text += QStringView(body).mid(start);
            m_text += QLatin1String("\r\n");
        }
        m_text.squeeze();
    }
    indexKeys();
}

void ManifestLines::indexKeys() {
    m_stretches.clear();
    const QStringView text(m_text);
    if (text.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return; // never a manifest; every key is searched for as it comes
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'=') {
            m_stretches.push_back({quint32(start), quint32(i + 1)});
            start = i + 1;
        } else if (isLineBreak(c)) {
            start = i + 1;
        }
    }
    std::sort(m_stretches.begin(), m_stretches.end(), [text](const Stretch &a, const Stretch &b) {
        const int order =
            compareBackwards(text.sliced(a.start, a.end - a.start), text.sliced(b.start, b.end - b.start));
        return order != 0 ? order < 0 : a.end < b.end;
    });
}

void ManifestLines::clear() {
    m_text.clear();
    m_stretches.clear();
    m_stretches.shrink_to_fit();
}

QStringList ManifestLines::lines() const {
    QStringList lines = m_text.split(QLatin1String("\r\n"));
    lines.removeLast(); // after the last break
    return lines;
}

std::optional<qsizetype> ManifestLines::firstKeyAt(QStringView key) const {
    const QStringView text(m_text);
    // The stretches that end with the key form one run in the backwards order.
    const auto endsWithKey = [text, key](const Stretch &s) {
        const qsizetype length = s.end - s.start;
        return length >= key.size() && text.sliced(s.end - key.size(), key.size()) == key;
    };
    auto it = std::lower_bound(m_stretches.begin(), m_stretches.end(), key,
                               [text](const Stretch &s, QStringView k) {
                                   return compareBackwards(text.sliced(s.start, s.end - s.start), k) < 0;
                               });
    std::optional<qsizetype> first;
    for (; it != m_stretches.end() && endsWithKey(*it); ++it) {
        const qsizetype at = it->end - key.size();
        if (!first || at < *first)
            first = at;
    }
    return first;
}

std::optional<QString> ManifestLines::find(const QString &key) const {
    if (key.isEmpty())
        return std::nullopt;
    // A key with its only '=' at its end and no line break is answered from the stretches.
    const bool indexed = !m_stretches.empty() && key.endsWith(u'=') && key.indexOf(u'=') == key.size() - 1 &&
                         key.indexOf(u'\r') < 0 && key.indexOf(u'\n') < 0;
    qsizetype at = -1;
    if (indexed) {
        at = firstKeyAt(key).value_or(-1);
    } else {
        at = m_text.indexOf(key);
    }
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
