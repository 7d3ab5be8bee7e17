/*
 * Drives the minisign command-line tool to make a key pair, sign files and verify signatures.
 * Every call goes through runMinisign(), which feeds passwords on standard input and waits for the
 * tool to end.
 */
#include "SigningKey.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace {

QByteArray runMinisign(const QStringList &arguments, const QByteArray &input, int *exitCode = nullptr) {
    QProcess tool;
    tool.start(QStringLiteral("minisign"), arguments);
    if (!tool.waitForStarted(10000))
        throw std::runtime_error("minisign did not start; is the minisign package installed?");
    tool.write(input);
    // Closing the input gives the tool an end of file, so it cannot wait for more.
    tool.closeWriteChannel();
    // Unlocking a password-protected key takes scrypt with a gigabyte of memory.
    tool.waitForFinished(60000);
    // A caller that passes exitCode gets a failure as a number, with -1 for a crash; without it a
    // failure throws.
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    else if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("minisign failed: " + tool.readAllStandardError().toStdString());
    return tool.readAllStandardOutput();
}

} // namespace

SigningKey::SigningKey(const QByteArray &password)
    : m_password(password) {
    QStringList arguments{"-G", "-p", publicKeyFile(), "-s", secretKeyFile()};
    // -W makes a key without a password. Otherwise the password is sent twice, as minisign asks
    // for it again to confirm.
    if (password.isEmpty())
        arguments << "-W";
    runMinisign(arguments, password.isEmpty() ? QByteArray() : password + '\n' + password + '\n');
    QFile file(publicKeyFile());
    file.open(QIODevice::ReadOnly);
    // The first line of the key file is a comment and the second is the key.
    m_publicKey = file.readAll().split('\n').value(1).trimmed();
}

QByteArray SigningKey::sign(const QString &file, const QString &trustedComment, bool legacy) const {
    QStringList arguments{"-S", "-s", secretKeyFile(), "-m", file};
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
    runMinisign({"-V", "-q", "-p", publicKeyFile(), "-m", file}, {}, &exitCode);
    return exitCode == 0;
}
