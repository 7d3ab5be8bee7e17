// The digests of a file's bytes on Windows: the system's own hash functions (CNG), the file read
// through its handle.
#include "FileDigests.h"
#include "Md5Text.h"

#include "platform/Errors.h"
#include "platform/WindowsPaths.h"

#include <QFileInfo>
#include <memory>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace {

// One hash object of an algorithm opened once for the whole process: opening a provider costs
// far more than hashing a small file.
class Hash {
public:
    enum Algorithm { Md5, Sha256 };
    explicit Hash(Algorithm algorithm) {
        static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
        static const BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
        const BCRYPT_ALG_HANDLE provider = algorithm == Md5 ? md5 : sha256;
        if (!provider || !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &m_hash, nullptr, 0, nullptr, 0, 0)))
            throw AppError(QStringLiteral("The hash functions could not be started"));
        DWORD got = 0;
        ::BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&m_length),
                            sizeof m_length, &got, 0);
    }
    ~Hash() { ::BCryptDestroyHash(m_hash); }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;

    void add(const char *data, qsizetype size) {
        // In pieces a ULONG can count.
        while (size > 0) {
            const ULONG part = ULONG(std::min<qsizetype>(size, 1 << 30));
            ::BCryptHashData(m_hash, reinterpret_cast<PUCHAR>(const_cast<char *>(data)), part, 0);
            data += part;
            size -= part;
        }
    }
    QByteArray finish() {
        QByteArray digest(qsizetype(m_length), '\0');
        ::BCryptFinishHash(m_hash, reinterpret_cast<PUCHAR>(digest.data()), m_length, 0);
        return digest;
    }

private:
    static BCRYPT_ALG_HANDLE open(LPCWSTR algorithm) {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0)) ? handle
                                                                                             : nullptr;
    }
    BCRYPT_HASH_HANDLE m_hash = nullptr;
    DWORD m_length = 0;
};

} // namespace

struct DigestStream::Contexts {
    Hash md5{Hash::Md5};
    std::unique_ptr<Hash> sha256;
};

DigestStream::DigestStream(bool withSha256)
    : m_contexts(std::make_unique<Contexts>()) {
    if (withSha256)
        m_contexts->sha256 = std::make_unique<Hash>(Hash::Sha256);
}

DigestStream::~DigestStream() = default;

void DigestStream::add(const char *data, qsizetype size) {
    m_contexts->md5.add(data, size);
    if (m_contexts->sha256)
        m_contexts->sha256->add(data, size);
}

FileDigests DigestStream::finish() {
    FileDigests digests;
    digests.md5Bytes = m_contexts->md5.finish();
    digests.md5Text = md5TextFromDigest(digests.md5Bytes);
    if (m_contexts->sha256)
        digests.sha256 = QString::fromLatin1(m_contexts->sha256->finish().toHex());
    return digests;
}

namespace {

struct FileHandle {
    HANDLE handle;
    ~FileHandle() { ::CloseHandle(handle); }
};

// Opened for reading while others go on using the file, as on other systems.
HANDLE openForReading(const QString &path) {
    return ::CreateFileW(platform::windows::longPath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads an open file from its start to its end into the digests, in large blocks so that
// memory stays small whatever the file's size.
FileDigests readDigests(HANDLE file, const QString &path, bool withSha256) {
    constexpr DWORD Block = 1 << 20;
    DigestStream digests(withSha256);
    const auto block = std::make_unique_for_overwrite<char[]>(Block);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, block.get(), Block, &got, nullptr))
            throw FileOpenError(QStringLiteral("Cannot read file \"%1\". %2")
                                    .arg(path, platform::windows::errorText(::GetLastError())));
        if (got == 0)
            break;
        digests.add(block.get(), got);
    }
    return digests.finish();
}

} // namespace

FileDigests digestsOfFile(const QString &path, bool withSha256) {
    const QFileInfo info(path);
    if (info.isDir())
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". Is a directory").arg(info.absoluteFilePath()));
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(info.absoluteFilePath(), platform::windows::errorText(::GetLastError())));
    const FileHandle closing{file};
    return readDigests(file, path, withSha256);
}

std::optional<FileDigests> digestsOfRegularFile(const QString &path, bool withSha256) {
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || !QFileInfo(path).isFile())
            return std::nullopt;
        // There, but out of reach: a file that cannot be read says why.
        return digestsOfFile(path, withSha256);
    }
    const FileHandle closing{file};
    // A device or a pipe where a file is expected is only looked at, never read.
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return std::nullopt;
    return readDigests(file, path, withSha256);
}
