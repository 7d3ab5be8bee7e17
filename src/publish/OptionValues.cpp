/*
 * Checks the text of one command-line option and turns it into a number, a listed word or the
 * accepted text. A value that does not fit ends in a thrown UsageError, so a caller that gets a
 * result back needs no second check. Numbers pass isPlainDecimal() before they are converted, and
 * baseAddressValue() builds on pageValue(). No state is kept between calls.
 */
#include "OptionValues.h"

#include "manifest/DottedVersion.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

namespace {

[[noreturn]] void wrong(const QString &option, const QString &wants, const QString &text) {
    throw UsageError{QStringLiteral("--%1 wants %2, not \"%3\"").arg(option, wants, text)};
}

// Nine digits at most keep toInt() in range: 999999999 is below the 2147483647 a qint32 can hold.
// Leading zeros count towards the nine.
bool isPlainDecimal(const QString &text) {
    if (text.isEmpty() || text.size() > 9)
        return false;
    // Compared with '0' and '9' because QChar::isDigit() would also accept the digits of other
    // scripts.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

qint32 modeValue(const QString &text) {
    if (text != QLatin1String("0") && text != QLatin1String("1"))
        wrong(QStringLiteral("mode"),
              QStringLiteral("0 (update in place, by FTP or over HTTP) or 1 (offer the download page)"),
              text);
    return text.toInt();
}

qint32 portValue(const QString &option, const QString &text) {
    // Text that is not plain decimal becomes 0, which the range check refuses, so "+80" and "" end
    // the same way as "65536".
    const qint32 port = isPlainDecimal(text) ? text.toInt() : 0;
    if (port < 1 || port > 65535)
        wrong(option, QStringLiteral("a port number from 1 to 65535 in plain digits"), text);
    return port;
}

qint32 percentValue(const QString &option, const QString &text) {
    // Unreadable text becomes -1 here, since 0 is a percentage that must pass.
    const qint32 percent = isPlainDecimal(text) ? text.toInt() : -1;
    if (percent < 0 || percent > 100)
        wrong(option, QStringLiteral("a percentage from 0 to 100 in plain digits"), text);
    return percent;
}

QString dottedVersionValue(const QString &option, const QString &text) {
    if (text != text.trimmed() || !DottedVersion::parse(text))
        wrong(option, QStringLiteral("a version of numbers joined by dots, as 2.1 or 2.10.3"), text);
    return text;
}

// Callers may compare the result exactly: "PASSIVE" checked against passive and active gives
// "passive". No return follows the loop because wrong() is [[noreturn]].
QString choiceValue(const QString &option, const QString &text, const QStringList &words) {
    for (const QString &word : words) {
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return word;
    }
    wrong(option, words.join(QStringLiteral(" or ")), text);
}

// The URL built here serves only as a check; the text goes back as typed, not as QUrl would
// normalize it.
QString hostValue(const QString &option, const QString &text) {
    // The updater makes ftp://HOST:PORT/ of it; whatever that address cannot hold fails there.
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        wrong(option, QStringLiteral("a host name or address (no ftp://, port or path)"), text);
    return text;
}

QString pageValue(const QString &option, const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        wrong(option, QStringLiteral("an http:// or https:// address"), text);
    return text;
}

QString baseAddressValue(const QString &option, const QString &text) {
    const QString page = pageValue(option, text);
    const QUrl url(page, QUrl::StrictMode);
    if (url.hasQuery() || url.hasFragment())
        wrong(option, QStringLiteral("an address without ? or #, since file names are put after it"), text);
    return page.endsWith(u'/') ? page : page + u'/';
}

QString versionValue(const QString &option, const QString &text) {
    // Must come before the blank check, since front() and back() need at least one character.
    if (text.isEmpty())
        throw UsageError{QStringLiteral("--%1 is empty; the updater would read it as 0.00").arg(option)};
    if (text.front().isSpace() || text.back().isSpace())
        wrong(option, QStringLiteral("a version without blanks at its ends (the updater records them)"),
              text);
    return text;
}

QString passwordFromFile(const QString &option, const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{
            QStringLiteral("--%1: cannot read \"%2\": %3").arg(option, path, file.errorString())};
    // One byte over the limit is asked for, so a file of exactly 65536 bytes passes and a longer
    // one is noticed without being read whole.
    QByteArray bytes = file.read(64 * 1024 + 1);
    if (bytes.size() > 64 * 1024)
        throw UsageError{QStringLiteral("--%1: \"%2\" is larger than a password").arg(option, path)};
    // CR LF is tried first: chopping only the LF would leave a CR that the next check refuses. One
    // break goes, so a password followed by two is still refused.
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.contains('\n') || bytes.contains('\r'))
        throw UsageError{QStringLiteral("--%1: \"%2\" holds more than one line; put the password "
                                        "alone on the first")
                             .arg(option, path)};
    // Stateless makes a UTF-8 sequence cut off at the end an error, instead of bytes kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work when its result becomes a QString, so the type is spelled out:
    // hasError() tells nothing before that.
    const QString password = utf8.decode(bytes);
    if (utf8.hasError())
        throw UsageError{QStringLiteral("--%1: \"%2\" is not UTF-8 text").arg(option, path)};
    return password;
}
