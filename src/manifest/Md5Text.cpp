/*
 * Shortens an MD5 digest to the manifest's text form, checks hash texts for length and letter
 * case, and tests a file against expected digests, leaving the reading of files to the FileDigests
 * functions.
 */
#include "Md5Text.h"

#include "FileDigests.h"

#include "platform/Errors.h"

QString md5TextFromDigest(const QByteArray &digest) {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(digest.size());
    // The lower half of each byte is dropped: 0xA7 gives "A", so 16 bytes give 16 characters.
    for (const char byte : digest)
        text += QLatin1Char(digits[(static_cast<unsigned char>(byte) >> 4) & 0xF]);
    return text;
}

QString md5TextOfFile(const QString &path) {
    return digestsOfFile(path, false).md5Text;
}

namespace {
// Exactly `size` digits, each a decimal digit or a letter of the cases allowed.
bool isHexText(const QString &text, qsizetype size, bool lower, bool upper) {
    if (text.size() != size)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (lower && u >= u'a' && u <= u'f') ||
              (upper && u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}
} // namespace

bool isSha256Text(const QString &text) {
    return isHexText(text, 64, true, true);
}

bool isLowerSha256Text(const QString &text) {
    return isHexText(text, 64, true, false);
}

// The " " that stands for a missing MD5 fails on its length.
bool isMd5Text(const QString &text) {
    return isHexText(text, 16, false, true);
}

// The SHA-256 is asked for only when one is expected. A file that cannot be opened counts as not
// holding the content.
bool regularFileHolds(const QString &path, const QString &md5Text, const QString &sha256) {
    try {
        const std::optional<FileDigests> found = digestsOfRegularFile(path, !sha256.isEmpty());
        return found && found->matches(md5Text, sha256);
    } catch (const FileOpenError &) {
        return false;
    }
}
