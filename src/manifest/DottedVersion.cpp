/*
 * Splits a version into digit strings and orders two such lists. compare() depends on parse()
 * having stripped leading zeros, since it takes the longer string for the larger number.
 */
#include "DottedVersion.h"

#include <QRegularExpression>

std::optional<DottedVersion> DottedVersion::parse(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    DottedVersion version;
    for (QString number : trimmed.split(u'.')) {
        // Compared as digits, not converted: a number of any length keeps its order.
        while (number.size() > 1 && number.front() == u'0')
            number.remove(0, 1);
        version.m_numbers.append(number);
    }
    return version;
}

int DottedVersion::compare(const DottedVersion &other) const {
    const qsizetype count = std::max(m_numbers.size(), other.m_numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString a = m_numbers.value(i, QStringLiteral("0"));
        const QString b = other.m_numbers.value(i, QStringLiteral("0"));
        // For "2.10" against "2.9" the first numbers tie, then "10" is longer than "9", giving 1.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        // With equal lengths, the order of the digits as text is their numeric order.
        if (const int order = a.compare(b); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}
