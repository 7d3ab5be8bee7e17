/*
 * Reads the secret key file and, only if it is encrypted, gets a password from the environment or
 * else from the terminal. An unreadable file, a password that cannot be asked for and a key that
 * does not parse all end in UsageError.
 */
#include "SigningKey.h"

#include "OptionValues.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Asks on the terminal itself, not on standard input, and shows nothing of what is typed.
std::optional<QByteArray> askPassword(const QString &path) {
    // Fails when the process has no controlling terminal. The empty optional then means nobody
    // could be asked, which differs from an empty password.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const QByteArray prompt = QStringLiteral("Password for %1: ").arg(path).toLocal8Bit();
    (void)!::write(tty, prompt.constData(), size_t(prompt.size()));
    termios before{};
    const bool quiet = ::tcgetattr(tty, &before) == 0;
    if (quiet) {
        // Changes a copy, so before keeps the settings to restore. TCSAFLUSH also drops input
        // typed ahead while echo was still on.
        termios silent = before;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    QByteArray password;
    char c = 0;
    // Ends at the newline, at end of input or on a read error.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        password += c;
    if (quiet)
        ::tcsetattr(tty, TCSAFLUSH, &before);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}

} // namespace

minisign::SecretKey loadSigningKey(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("--sign: cannot read \"%1\": %2").arg(path, file.errorString())};
    const QByteArray keyFile = file.read(64 * 1024);

    QByteArray password;
    if (minisign::isEncrypted(keyFile)) {
        // A variable that is set but empty still counts as the answer, so no prompt appears.
        if (qEnvironmentVariableIsSet(SignPasswordVariable)) {
            password = qgetenv(SignPasswordVariable);
        } else if (const std::optional<QByteArray> typed = askPassword(path)) {
            password = *typed;
        } else {
            throw UsageError{QStringLiteral("--sign: \"%1\" is protected by a password; set %2 or run on a "
                                            "terminal to be asked for it")
                                 .arg(path, QLatin1String(SignPasswordVariable))};
        }
    }
    const minisign::SecretKeyResult key = minisign::parseSecretKey(keyFile, password);
    if (!key.key)
        throw UsageError{QStringLiteral("--sign: \"%1\": %2").arg(path, key.problem)};
    return *key.key;
}
