// The integer conversion on arbitrary text, against a second reading of the same rule: leading
// blanks, an optional sign, decimal digits within the signed 32-bit range, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern; anything else is refused with a
// message that names the whole text.
#include "FuzzCheck.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"

#include <QRegularExpression>
#include <optional>

namespace {

std::optional<qint32> expected(const QString &text) {
    static const QRegularExpression grammar(
        QStringLiteral("^ *([+-]?)(?:(\\$|[xX]|0[xX])([0-9A-Fa-f]+)|([0-9]+))\\z"));
    const QRegularExpressionMatch match = grammar.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    const bool hex = match.hasCaptured(3);
    bool ok = false;
    const qulonglong value =
        hex ? match.captured(3).toULongLong(&ok, 16) : match.captured(4).toULongLong(&ok, 10);
    const qulonglong limit = hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (!ok || value > limit)
        return std::nullopt;
    const quint32 bits = quint32(value);
    return qint32(negative ? 0u - bits : bits);
}

void check(const QString &text) {
    std::optional<qint32> got;
    try {
        got = integerFromText(text);
    } catch (const ConvertError &e) {
        FUZZ_REQUIRE(e.message().contains(text), "a conversion error names the whole text", shown(text));
    }
    const std::optional<qint32> want = expected(text);
    FUZZ_REQUIRE(
        got == want, "the conversion follows its rule",
        shown(text) + QStringLiteral(" gave ") + (got ? QString::number(*got) : QStringLiteral("an error")) +
            QStringLiteral(", expected ") + (want ? QString::number(*want) : QStringLiteral("an error")));
    if (got)
        FUZZ_REQUIRE(integerFromText(QString::number(*got)) == *got, "a number reads back as itself",
                     shown(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = bytesOf(data, size);
    check(QString::fromLatin1(bytes));
    check(QString::fromUtf8(bytes)); // full-width digits and other look-alikes
    return 0;
}
