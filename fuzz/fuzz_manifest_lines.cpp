// The manifest look-ups on arbitrary bytes: the lines a body splits into, and that the indexed
// look-up finds exactly what a plain search of the look-up text finds, for the keys the updater
// asks for, every line's own key, and keys that occur only inside longer ones.
#include "FuzzCheck.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"

#include <QStringList>
#include <optional>

namespace {

// What the look-up means: the rest of the line after the key's first occurrence in the text.
std::optional<QString> plainSearch(const QString &text, const QString &key) {
    const qsizetype at = key.isEmpty() ? -1 : text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + key.size();
    const qsizetype end = text.indexOf(QStringLiteral("\r\n"), start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

QStringList expectedLines(QString body) {
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\r', u'\n');
    QStringList lines = body.split(u'\n');
    if (body.isEmpty() || body.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

const QStringList UpdaterKeys = {
    "Version=", "FtpFileCount=", "File0=",   "File0MD5=", "File1=",       "File1MD5=", "Mode=",
    "FtpMode=", "FtpUrl=",       "FtpPort=", "FtpUser=",  "FtpPassword=", "FtpDir=",   "OpenUrl="};
const QStringList IntegerKeys = {"FtpFileCount=", "Mode=", "FtpMode=", "FtpPort="};

void check(const QString &body) {
    ManifestLines manifest;
    manifest.setText(body);
    FUZZ_REQUIRE(manifest.lines() == expectedLines(body), "the body splits at CR LF, CR and LF",
                 shown(body) + QStringLiteral(" gave ") + shown(manifest.lines().join(u'|')));
    QString joined;
    for (const QString &line : manifest.lines())
        joined += line + QStringLiteral("\r\n");
    FUZZ_REQUIRE(manifest.text() == joined, "the look-up text is every line followed by CR LF", shown(body));

    QStringList keys = UpdaterKeys;
    for (const QString &line : manifest.lines()) {
        for (qsizetype equals = line.indexOf(u'='); equals >= 0; equals = line.indexOf(u'=', equals + 1)) {
            const QString key = line.left(equals + 1);
            keys << key << key.mid(1) << key.mid(key.size() / 2);
        }
    }
    for (const QString &key : std::as_const(keys)) {
        FUZZ_REQUIRE(manifest.find(key) == plainSearch(manifest.text(), key),
                     "the indexed look-up finds the first occurrence",
                     shown(body) + QStringLiteral(" key ") + shown(key));
    }

    // The integer look-ups either give a number or report the text they could not read.
    for (const QString &key : IntegerKeys) {
        const std::optional<QString> value = manifest.find(key);
        if (!value)
            continue;
        try {
            integerFromText(*value);
        } catch (const ConvertError &e) {
            FUZZ_REQUIRE(e.message().contains(*value), "a conversion error names the whole text",
                         shown(*value));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const QString &text : manifestTexts(bytesOf(data, size)))
        check(text);
    return 0;
}
