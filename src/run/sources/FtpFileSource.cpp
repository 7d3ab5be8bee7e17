#include "FtpFileSource.h"

#include "platform/Errors.h"
#include "platform/ProxyRule.h"

#include <QFile>
#include <QUrl>

FtpFileSource::FtpFileSource(const FileSourceSettings &settings, const platform::NetworkSettings &network)
    : m_directory(settings.ftpDir) {
    m_ftp.Host = settings.ftpHost;
    m_ftp.Port = settings.ftpPort.value();
    m_ftp.Username = settings.ftpUser;
    m_ftp.Password = settings.ftpPassword;
    m_ftp.Passive = settings.ftpMode.value() != 0;
    // Only a proxy Config.ini names carries FTP, as every other request of the run.
    m_ftp.Network = network;
    m_ftp.OnWork = [this](qint64 count) { reportWork(count); };
}

void FtpFileSource::setStopToken(const platform::StopToken *stop) {
    FileSource::setStopToken(stop);
    // Cancel and close reach every wait on the server, not only a transfer of known size.
    m_ftp.Stop = stop;
}

void FtpFileSource::open() {
    m_ftp.connect();
    m_ftp.changeDir(m_directory);
}

qint64 FtpFileSource::size(const FileRow &row) {
    try {
        // A repeated name lies where the publisher put it, by path below the directory.
        return m_ftp.size(remoteLevels(row).join(u'/'));
    } catch (const NetworkError &) {
        return -1;
    }
}

void FtpFileSource::fetch(const FileRow &row, const QString &path, qint64 maxBytes) {
    // An FTP transfer starts over every time: nothing of a failed one is worth keeping.
    try {
        m_ftp.get(remoteLevels(row).join(u'/'), path, maxBytes);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

QString FtpFileSource::describe() const {
    QUrl server;
    server.setScheme(QStringLiteral("ftp"));
    server.setHost(m_ftp.Host);
    server.setPort(m_ftp.Port);
    // The user name, never the password.
    return QStringLiteral("FTP %1:%2, directory \"%3\", user \"%4\", %5, %6")
        .arg(m_ftp.Host)
        .arg(m_ftp.Port)
        .arg(m_directory, m_ftp.Username,
             m_ftp.Passive ? QStringLiteral("passive") : QStringLiteral("active"),
             platform::chooseProxy(m_ftp.Network.proxy, server).describe());
}

void FtpFileSource::close() {
    m_ftp.disconnect();
}
