#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A minisign key pair made by the real minisign tool for a test, and signatures made with it:
// what a maker does with the tool they know.
class SigningKey {
public:
    // Without a password unless one is given (then minisign -G is told it on its input).
    explicit SigningKey(const QByteArray &password = {});

    // The "RW..." text, as the updater and `minisign -P` take it.
    QByteArray publicKey() const { return m_publicKey; }
    QString publicKeyFile() const { return m_dir.filePath("key.pub"); }
    QString secretKeyFile() const { return m_dir.filePath("key.sec"); }

    // Signs a file with `minisign -S`, into <file>.minisig; a trusted comment replaces the
    // tool's own ("timestamp:<now>\tfile:<name>\thashed"); `legacy` makes the old, not prehashed
    // form. Returns the signature file's bytes.
    QByteArray sign(const QString &file, const QString &trustedComment = {}, bool legacy = false) const;
    // Whether `minisign -V` accepts the signature <file>.minisig with this key.
    bool verifiedByMinisign(const QString &file) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_password;
    QByteArray m_publicKey;
};
