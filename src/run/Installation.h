#pragma once

#include "config/TransferLimits.h"
#include "manifest/ManifestPath.h"
#include "platform/NetworkSettings.h"

#include <QString>
#include <memory>
#include <optional>

class QLockFile;

// The installation a run updates: its directories, its Config.ini and what the run records
// there, and the lock that lets one updater at a time work on it.
class Installation {
public:
    Installation();
    ~Installation();

    // appDir ends with '/'.
    void setDirectory(const QString &appDir);

    // Each ends with '/'.
    const QString &appDir() const { return m_appDir; }
    const QString &updateDir() const { return m_updateDir; }
    const QString &languagesDir() const { return m_languagesDir; }
    QString configPath() const { return m_appDir + InstallationFile::Settings; }

    // What Config.ini says, read when asked: the language (its file lies in the languages
    // directory), the maker's server, the certificates to trust and how slow the network may be.
    QString languageName() const;
    QString updateServer() const;
    // The release channel Config.ini names ([Update] Channel), empty for the main releases.
    // Throws AppError saying what to write when the name is not one.
    QString channel() const;
    // Where the manifest of the installation's channel lies on the maker's server. Throws as
    // channel() does.
    QString manifestUrl() const;
    QString trustedCertificates() const;
    TransferLimits transferLimits() const;
    // What every request of a run keeps to: the proxy, the slowest a transfer may go, the
    // certificates to trust, and the name it gives a web server: the designed one, this
    // updater's version and the product the installation expects.
    platform::NetworkSettings networkSettings() const;
    // The signature's time of the manifest installed last, when one was recorded.
    std::optional<qint64> recordedSigningTime() const;
    // Records the version now installed and, when its manifest was signed with a time, that
    // time. Throws IniWriteError when Config.ini cannot be written.
    void recordInstalled(const QString &version, std::optional<qint64> signedAt) const;
    // The version recorded as installed ([Version] Version), empty when none is.
    QString recordedVersion() const;
    // The number from 0 to 99 this installation drew for releases handed out step by step, once
    // drawn; nothing before, or when what is there is no such number.
    std::optional<int> rolloutNumber() const;
    // Keeps the number drawn, in one replacement of Config.ini. Throws IniWriteError when
    // Config.ini cannot be written.
    void recordRolloutNumber(int number) const;

    // One updater per installation: true when this one holds the installation's lock, which the
    // system gives up when the process ends, however it ends.
    bool claim();
    // Lets the lock go, for a run that waits a long while before it begins, so that another
    // updater (the user's) can work meanwhile; claim() takes it again.
    void release();
    // False only when another updater held the lock when it was asked for, or it was released.
    bool claimed() const { return m_claimed; }

private:
    QString m_appDir;
    QString m_updateDir;
    QString m_languagesDir;
    std::unique_ptr<QLockFile> m_lock;
    bool m_claimed = true;
};
