/*
 * Loads the minisign secret key that signs the manifest, finding its password when the key file is
 * encrypted. loadSigningKey takes the password from the environment variable first and otherwise
 * calls askPassword, which has one form for Windows and one for other systems. Both forms return
 * nothing when there is no terminal to ask on, which is different from an empty password. There is
 * one attempt: a key that cannot be read or unlocked ends in UsageError.
 */
#include "SigningKey.h"

#include "OptionValues.h"

#include <QFile>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Asks on the console itself (CONIN$, CONOUT$), not on standard input, and shows nothing of what
// is typed.
std::optional<QByteArray> askPassword(const QString &path) {
    const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // A failure here only costs the prompt: say then does nothing, and the password is still read.
    const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const auto say = [out](const QString &text) {
        if (out != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteConsoleW(out, text.utf16(), DWORD(text.size()), &written, nullptr);
        }
    };
    say(QStringLiteral("Password for %1: ").arg(path));
    DWORD before = 0;
    // The old mode is put back later only if it could be read here.
    const bool quiet = ::GetConsoleMode(in, &before);
    // Line input stays on, so the console handles corrections and hands over the line after Enter;
    // only the echo goes.
    if (quiet)
        ::SetConsoleMode(in, (before | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    QString typed;
    wchar_t c = 0;
    DWORD got = 0;
    // Reads one UTF-16 unit at a time; a character outside the basic plane arrives as two, which
    // the QString holds as a pair until toUtf8 joins them.
    while (::ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
        typed += QChar(c);
    if (quiet)
        ::SetConsoleMode(in, before);
    // Enter was not echoed either, so the cursor is moved to the next line here.
    say(QStringLiteral("\n"));
    ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    // Enter arrives as "\r\n"; the loop stopped at '\n' and the '\r' is not part of the password.
    if (typed.endsWith(QLatin1Char('\r')))
        typed.chop(1);
    // The key file's password is UTF-8, as minisign reads it on every system.
    return typed.toUtf8();
}
#else

// Asks on the terminal itself, not on standard input, and shows nothing of what is typed.
std::optional<QByteArray> askPassword(const QString &path) {
    // O_NOCTTY keeps the opened terminal from becoming the process's controlling one.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const QByteArray prompt = QStringLiteral("Password for %1: ").arg(path).toLocal8Bit();
    (void)!::write(tty, prompt.constData(), size_t(prompt.size()));
    termios before{};
    const bool quiet = ::tcgetattr(tty, &before) == 0;
    if (quiet) {
        // Works on a copy, so that the settings in before can be restored unchanged. TCSAFLUSH
        // also discards input typed before the echo went off.
        termios silent = before;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &silent);
    }
    QByteArray password;
    char c = 0;
    // An end of input or a read error ends the password as Enter does, with whatever came before
    // it.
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
#endif

} // namespace

minisign::SecretKey loadSigningKey(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("--sign: cannot read \"%1\": %2").arg(path, file.errorString())};
    const QByteArray keyFile = file.read(64 * 1024);

    QByteArray password;
    if (minisign::isEncrypted(keyFile)) {
        // A variable that is set but empty counts as an empty password, and nobody is asked. This
        // lets a run without a terminal go ahead.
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
    // For an unencrypted key the password is still empty here.
    const minisign::SecretKeyResult key = minisign::parseSecretKey(keyFile, password);
    if (!key.key)
        throw UsageError{QStringLiteral("--sign: \"%1\": %2").arg(path, key.problem)};
    return *key.key;
}
