#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A version as makers write one: numbers joined by dots ("2", "2.1", "2.10.3"), blanks at either
// end aside. Compared number by number, numerically ("2.10" is after "2.9"), a missing number
// counting as 0 ("2.1" and "2.1.0" are the same version). Anything else ("2.1-beta", "v2",
// "2..1") is no dotted version and is compared with nothing.
class DottedVersion {
public:
    static std::optional<DottedVersion> parse(const QString &text);

    // Negative, zero or positive as this version is before, the same as, or after `other`.
    int compare(const DottedVersion &other) const;
    bool operator<(const DottedVersion &other) const { return compare(other) < 0; }

private:
    QStringList m_numbers; // each without leading zeros ("0" for zero)
};
