/*
 * Drives the minisign tool as a child process to make a key pair, sign files with it and check
 * signatures. The constructor has the tool write both key files into the object's temporary
 * directory, and sign() and verifiedByMinisign() hand those same files back to it. Passwords go to
 * the tool on its input, not among its arguments.
 */
#include "SigningKey.h"
#include "HostProcess.h"

#include <QFile>
#include <stdexcept>
#include <string>

namespace {

// With exitCode given, a failing tool is a result for the caller to judge; without it, a nonzero
// code throws.
QByteArray runMinisign(const QStringList &arguments, const QByteArray &input, int *exitCode = nullptr) {
    HostProcess tool;
    tool.start(QStringLiteral("minisign"), arguments,
               {.errorFile = {}, .mergeErrors = false, .input = input});
    // Unlocking a password-protected key takes scrypt with a gigabyte of memory.
    tool.waitForFinished(60000);
    const QByteArray output = tool.readAll();
    if (exitCode)
        *exitCode = tool.exitCode();
    else if (tool.exitCode() != 0)
        throw std::runtime_error("minisign failed with exit code " + std::to_string(tool.exitCode()));
    return output;
}

} // namespace

SigningKey::SigningKey(const QByteArray &password)
    : m_password(password) {
    QStringList arguments{"-G", "-p", hostPath(publicKeyFile()), "-s", hostPath(secretKeyFile())};
    if (password.isEmpty())
        arguments << "-W";
    // Key generation asks for the password twice, the second time to confirm it; sign() is asked
    // only once.
    runMinisign(arguments, password.isEmpty() ? QByteArray() : password + '\n' + password + '\n');
    QFile file(publicKeyFile());
    file.open(QIODevice::ReadOnly);
    m_publicKey = file.readAll().split('\n').value(1).trimmed();
}

QByteArray SigningKey::sign(const QString &file, const QString &trustedComment, bool legacy) const {
    QStringList arguments{"-S", "-s", hostPath(secretKeyFile()), "-m", hostPath(file)};
    if (!trustedComment.isEmpty())
        arguments << "-t" << trustedComment;
    if (legacy)
        arguments << "-l";
    runMinisign(arguments, m_password.isEmpty() ? QByteArray() : m_password + '\n');
    QFile signature(file + ".minisig");
    signature.open(QIODevice::ReadOnly);
    return signature.readAll();
}

bool SigningKey::verifiedByMinisign(const QString &file) const {
    int exitCode = -1;
    // Passing &exitCode keeps a rejected signature from throwing, so it comes back as false.
    runMinisign({"-V", "-q", "-p", hostPath(publicKeyFile()), "-m", hostPath(file)}, {}, &exitCode);
    return exitCode == 0;
}
