#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// What a manifest can name of a file's bytes: its MD5 text, and the SHA-256 that a manifest
// may give beside it.
struct FileDigests {
    QString md5Text;     // 16 upper-case digits
    QString sha256;      // 64 lower-case hexadecimal digits; empty when not asked for
    QByteArray md5Bytes; // the whole MD5 digest

    // These are the digests a manifest names: its MD5 text, and its SHA-256 when it gives one.
    bool matches(const QString &wantedMd5Text, const QString &wantedSha256) const {
        return md5Text == wantedMd5Text && (wantedSha256.isEmpty() || sha256 == wantedSha256);
    }
};

// The same digests of bytes that arrive in pieces, for a reader that has them in hand anyway.
class DigestStream {
public:
    explicit DigestStream(bool withSha256);
    ~DigestStream();
    DigestStream(const DigestStream &) = delete;
    DigestStream &operator=(const DigestStream &) = delete;

    void add(const char *data, qsizetype size);
    FileDigests finish();

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
};

// Both from one read of the file, in large blocks so memory stays small whatever the file's
// size. Throws FileOpenError for a file that cannot be read (missing, a directory).
FileDigests digestsOfFile(const QString &path, bool withSha256);

// The same, when a regular file lies at path (a link to one counts), from one opening of it;
// nothing when none does. Throws FileOpenError for a file that is there but cannot be read.
std::optional<FileDigests> digestsOfRegularFile(const QString &path, bool withSha256);

// Whether a regular file lies at path with these digests (the SHA-256 checked when given). A
// file that cannot be read is not taken for the one meant.
bool regularFileHolds(const QString &path, const QString &md5Text, const QString &sha256);

// Whether a text is a SHA-256 as a manifest may write it: 64 hexadecimal digits, either case.
bool isSha256Text(const QString &text);

// Whether a text is a SHA-256 as the updater writes it: 64 lower-case hexadecimal digits.
bool isLowerSha256Text(const QString &text);

// Whether a text is an MD5 text as the updater writes it: 16 upper-case hexadecimal digits.
bool isMd5Text(const QString &text);
