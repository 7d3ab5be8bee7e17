// The digests of a file's bytes on POSIX systems: OpenSSL's digests, the file read through its
// descriptor.
#include "FileDigests.h"
#include "Md5Text.h"

#include "platform/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The algorithms are looked up once: OpenSSL would otherwise look each one up again at every
// start of a digest, which a check of 100,000 small files notices.
const EVP_MD *fetched(const char *name, const EVP_MD *fallback) {
    EVP_MD *algorithm = EVP_MD_fetch(nullptr, name, nullptr);
    return algorithm ? algorithm : fallback;
}

const EVP_MD *md5Algorithm() {
    static const EVP_MD *algorithm = fetched("MD5", EVP_md5());
    return algorithm;
}

const EVP_MD *sha256Algorithm() {
    static const EVP_MD *algorithm = fetched("SHA256", EVP_sha256());
    return algorithm;
}

DigestContext startDigest(const EVP_MD *algorithm) {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        throw AppError(QStringLiteral("The hash functions could not be started"));
    return context;
}

QByteArray finish(EVP_MD_CTX *context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    return QByteArray(reinterpret_cast<const char *>(digest), int(size));
}

} // namespace

// OpenSSL's digests: its MD5 is faster than the toolkit's, and its SHA-256 uses the processor's
// own instructions where there are any.
struct DigestStream::Contexts {
    DigestContext md5 = startDigest(md5Algorithm());
    DigestContext sha256{nullptr, &EVP_MD_CTX_free};
};

DigestStream::DigestStream(bool withSha256)
    : m_contexts(std::make_unique<Contexts>()) {
    if (withSha256)
        m_contexts->sha256 = startDigest(sha256Algorithm());
}

DigestStream::~DigestStream() = default;

void DigestStream::add(const char *data, qsizetype size) {
    EVP_DigestUpdate(m_contexts->md5.get(), data, size_t(size));
    if (m_contexts->sha256)
        EVP_DigestUpdate(m_contexts->sha256.get(), data, size_t(size));
}

FileDigests DigestStream::finish() {
    FileDigests digests;
    digests.md5Bytes = ::finish(m_contexts->md5.get());
    digests.md5Text = md5TextFromDigest(digests.md5Bytes);
    if (m_contexts->sha256)
        digests.sha256 = QString::fromLatin1(::finish(m_contexts->sha256.get()).toHex());
    return digests;
}

namespace {

// Reads an open file from where it stands to its end into the digests, in large blocks so that
// memory stays small whatever the file's size. A regular file's size, when known, spares the
// read that would only find its end: one system call of three for each small file.
FileDigests readDigests(int fd, const QString &path, bool withSha256, qint64 knownSize = -1) {
    constexpr size_t Block = 1 << 20;
    DigestStream digests(withSha256);
    const auto block = std::make_unique_for_overwrite<char[]>(Block);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), Block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileOpenError(QStringLiteral("Cannot read file \"%1\". %2")
                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            break;
        digests.add(block.get(), got);
        total += got;
        if (total == knownSize && size_t(got) < Block)
            break;
    }
    return digests.finish();
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

} // namespace

FileDigests digestsOfFile(const QString &path, bool withSha256) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(QFileInfo(path).absoluteFilePath(),
                     QFileInfo(path).isDir() ? QStringLiteral("Is a directory") : file.errorString()));
    return readDigests(file.handle(), path, withSha256);
}

std::optional<FileDigests> digestsOfRegularFile(const QString &path, bool withSha256) {
    // Opened without waiting, so that a pipe or a device where a file is expected never holds
    // the run; it is then only looked at, never read.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        // There, but out of reach: whether it is a file decides, and a file that cannot be read
        // says why, as any check of a file does.
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        return digestsOfFile(path, withSha256);
    }
    const FileDescriptor file{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return readDigests(fd, path, withSha256, qint64(status.st_size));
}
