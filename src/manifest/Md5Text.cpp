#include "Md5Text.h"

#include "FileDigests.h"

#include "platform/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <openssl/evp.h>

QString md5TextFromDigest(const QByteArray &digest) {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(digest.size());
    for (const char byte : digest)
        text += QLatin1Char(digits[(static_cast<unsigned char>(byte) >> 4) & 0xF]);
    return text;
}

QString md5TextOfFile(const QString &path) {
    return digestsOfFile(path, false).md5Text;
}

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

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
    DigestContext md5 = startDigest(EVP_md5());
    DigestContext sha256{nullptr, &EVP_MD_CTX_free};
};

DigestStream::DigestStream(bool withSha256)
    : m_contexts(std::make_unique<Contexts>()) {
    if (withSha256)
        m_contexts->sha256 = startDigest(EVP_sha256());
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

FileDigests digestsOfFile(const QString &path, bool withSha256) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw FileOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(QFileInfo(path).absoluteFilePath(),
                     QFileInfo(path).isDir() ? QStringLiteral("Is a directory") : file.errorString()));
    DigestStream digests(withSha256);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw FileOpenError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        digests.add(chunk.constData(), got);
    }
    return digests.finish();
}

bool isSha256Text(const QString &text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}
