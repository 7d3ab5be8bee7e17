/*
 * Keeps a temporary installation directory and reads and writes files in it by relative path. The
 * constructor already writes a Config.ini, so an installation is usable as soon as it exists;
 * failures to create, write or read throw std::runtime_error.
 */
#include "TempInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

TempInstall::TempInstall(bool recordRuns)
    : m_dir(QDir::tempPath() + QStringLiteral("/orvendal-install-XXXXXX"))
    , m_recordRuns(recordRuns) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary installation directory");
    writeConfig();
}

QString TempInstall::dir() const {
    return m_dir.path() + QLatin1Char('/');
}

QString TempInstall::path(const QString &relative) const {
    return dir() + relative;
}

// Makes missing parent directories first and replaces an existing file whole.
void TempInstall::write(const QString &relative, const QByteArray &bytes) const {
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + target.toStdString());
}

QByteArray TempInstall::read(const QString &relative) const {
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path(relative).toStdString());
    return file.readAll();
}

bool TempInstall::exists(const QString &relative) const {
    return QFileInfo::exists(path(relative));
}

void TempInstall::writeConfig(const QString &server, const QByteArray &moreLines) const {
    // moreLines comes last, so its lines belong to [Update] until they open a section of their
    // own. Without recordRuns, "Log=0" stands before them.
    write(QStringLiteral("Config.ini"),
          "[Update]\r\nServer=" + (server.isEmpty() ? closedLocalServer() : server).toUtf8() + "\r\n" +
              (m_recordRuns ? "" : "Log=0\r\n") + moreLines);
}

QString closedLocalServer() {
    return QStringLiteral("http://127.0.0.1:1");
}
