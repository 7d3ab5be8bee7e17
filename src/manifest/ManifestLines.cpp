#include "ManifestLines.h"

#include "platform/Errors.h"

#include <algorithm>
#include <limits>

namespace {

char16_t code(QChar c) {
    return c.unicode();
}
char16_t code(char c) {
    return static_cast<unsigned char>(c);
}
char16_t code(QLatin1Char c) {
    return c.unicode();
}

void appendLineBreak(QString &text) {
    text += QLatin1String("\r\n");
}
void appendLineBreak(QByteArray &text) {
    text += QByteArrayView("\r\n");
}

bool isLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// The body's own text when it already is the look-up text (every break a CR LF, one at the
// end), as the publisher writes it: then the two share their characters.
template <typename Text> bool isLookupText(const Text &body) {
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = code(body.at(i));
        if (c == u'\n')
            return false;
        if (c == u'\r') {
            if (i + 1 >= n || code(body.at(i + 1)) != u'\n')
                return false;
            ++i;
        }
    }
    return n == 0 || (n >= 2 && code(body.at(n - 2)) == u'\r' && code(body.at(n - 1)) == u'\n');
}

// Every line of the body followed by CR LF.
template <typename Text> Text lookupText(const Text &body) {
    if (isLookupText(body))
        return body;
    Text text;
    text.reserve(body.size() + 2);
    const auto append = [&text, &body](qsizetype from, qsizetype length) {
        text += body.sliced(from, length);
        appendLineBreak(text);
    };
    qsizetype start = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = code(body.at(i));
        if (!isLineBreak(c))
            continue;
        append(start, i - start);
        if (c == u'\r' && i + 1 < n && code(body.at(i + 1)) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        append(start, n - start);
    text.squeeze();
    return text;
}

bool isLatin1(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

bool isStretchBoundary(char16_t c) {
    return c == u'=' || isLineBreak(c);
}

// Whether the stretch that ends at `end` (just after its '=') goes on at position p, read
// backwards: its '=', then back to the '=' or line break before it, or the start of the text.
template <typename Text> bool inStretch(Text text, qsizetype p, qsizetype end) {
    return p >= 0 && (p == end - 1 || !isStretchBoundary(code(text[p])));
}

// The stretch that ends at `end` against `other`, both read backwards from their last character.
template <typename Text, typename Other> int compareStretch(Text text, qsizetype end, Other other) {
    for (qsizetype p = end - 1, j = other.size() - 1;; --p, --j) {
        const bool a = inStretch(text, p, end), b = j >= 0;
        if (!a || !b)
            return a ? 1 : (b ? -1 : 0);
        const char16_t x = code(text[p]), y = code(other[j]);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

// Two stretches of the text, each read backwards from its end.
template <typename Text> int compareStretches(Text text, qsizetype endA, qsizetype endB) {
    for (qsizetype p = endA - 1, q = endB - 1;; --p, --q) {
        const bool a = inStretch(text, p, endA), b = inStretch(text, q, endB);
        if (!a || !b)
            return a ? 1 : (b ? -1 : 0);
        const char16_t x = code(text[p]), y = code(text[q]);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

} // namespace

void ManifestLines::setText(const QString &body) {
    QString text = lookupText(body);
    m_wide = !isLatin1(text);
    if (m_wide) {
        m_wideText = std::move(text);
        m_latin1Text.clear();
    } else {
        m_latin1Text = text.toLatin1();
        m_wideText.clear();
    }
    indexKeys();
}

void ManifestLines::setLatin1Text(QByteArray body) {
    m_wide = false;
    if (isLookupText(body)) {
        m_latin1Text = std::move(body);
    } else {
        m_latin1Text = lookupText(body);
        body = QByteArray();
    }
    // A body received in pieces may hold room it no longer needs; held once, it shrinks in place.
    m_latin1Text.squeeze();
    m_wideText.clear();
    indexKeys();
}

void ManifestLines::indexKeys() {
    m_stretches.clear();
    withText([this](auto text) {
        if (text.size() >= qsizetype(std::numeric_limits<quint32>::max()))
            return; // never a manifest; every key is searched for as it comes
        // Counted first, so the index takes the room it needs and no more.
        qsizetype keys = 0;
        for (qsizetype i = 0; i < text.size(); ++i)
            keys += code(text[i]) == u'=';
        m_stretches.reserve(size_t(keys));
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (code(text[i]) == u'=')
                m_stretches.push_back(quint32(i + 1));
        }
        std::sort(m_stretches.begin(), m_stretches.end(), [text](quint32 a, quint32 b) {
            const int order = compareStretches(text, a, b);
            return order != 0 ? order < 0 : a < b;
        });
    });
}

void ManifestLines::clear() {
    m_wide = false;
    m_latin1Text.clear();
    m_wideText.clear();
    m_stretches.clear();
    m_stretches.shrink_to_fit();
}

QStringList ManifestLines::lines() const {
    QStringList lines = text().split(QLatin1String("\r\n"));
    lines.removeLast(); // after the last break
    return lines;
}

qsizetype ManifestLines::lineCount() const {
    // Every line of the look-up text ends in CR LF, and no line holds an LF of its own.
    return withText([](auto text) { return text.count(QLatin1Char('\n')); });
}

std::optional<QString> ManifestLines::find(const QString &key) const {
    if (key.isEmpty())
        return std::nullopt;
    // A key with its only '=' at its end and no line break is answered from the stretches.
    const bool indexed = !m_stretches.empty() && key.endsWith(u'=') && key.indexOf(u'=') == key.size() - 1 &&
                         key.indexOf(u'\r') < 0 && key.indexOf(u'\n') < 0;
    return withText([this, &key, indexed](auto text) -> std::optional<QString> {
        qsizetype at = -1;
        if (indexed) {
            // The stretches that end with the key form one run in the backwards order.
            auto it = std::lower_bound(m_stretches.begin(), m_stretches.end(), key,
                                       [text](quint32 end, const QString &k) {
                                           return compareStretch(text, end, QStringView(k)) < 0;
                                       });
            // The key has no '=' but its last character and no line break: where the text
            // before a stretch's end reads as the key, the stretch holds it whole.
            for (; it != m_stretches.end(); ++it) {
                const qsizetype end = *it;
                if (end < key.size() ||
                    QStringView(key).compare(text.sliced(end - key.size(), key.size())) != 0)
                    break;
                const qsizetype keyAt = end - key.size();
                if (at < 0 || keyAt < at)
                    at = keyAt;
            }
        } else {
            at = text.indexOf(key);
        }
        if (at < 0)
            return std::nullopt;
        const qsizetype valueStart = at + key.size();
        const qsizetype lineEnd = text.indexOf(QLatin1String("\r\n"), valueStart);
        return text.sliced(valueStart, (lineEnd < 0 ? text.size() : lineEnd) - valueStart).toString();
    });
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
