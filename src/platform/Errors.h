#pragma once

#include <QString>
#include <stdexcept>

// Every failure the updater raises carries a message meant for the user; the window's
// exception report shows it as it stands. The message is kept as text, not only as the C
// string what() gives, which would end at a NUL character of a quoted value.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A file that cannot be opened for reading (missing, a directory, no permission).
class FileOpenError : public AppError {
public:
    using AppError::AppError;
};

// A text where an integer was expected.
class ConvertError : public AppError {
public:
    using AppError::AppError;
};

// A settings file that cannot be written.
class IniWriteError : public AppError {
public:
    using AppError::AppError;
};

// Any failure of a network operation, over FTP or HTTP: connection, login, directory,
// transfer, or putting a fetched file in place.
class NetworkError : public AppError {
public:
    using AppError::AppError;
};

// A file that is, or would become, larger than it may be: refused like a file whose bytes are
// wrong, not like a server that cannot be reached.
class FileTooLargeError : public NetworkError {
public:
    using NetworkError::NetworkError;
};
