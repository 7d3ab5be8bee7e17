/*
 * Answers a run's questions about one installation and keeps that run's records in Config.ini.
 * Every path is built from m_appDir, so setDirectory() has to come before the other calls. A fresh
 * IniFile is made for each direct read or write, so no setting is cached in the object. The lock
 * is separate state: claim() and release() touch only m_lock and m_claimed.
 */
#include "Installation.h"

#include "config/IniFile.h"
#include "config/TransferLimits.h"
#include "config/TrustSettings.h"
#include "config/UpdateServer.h"
#include "manifest/ReleaseChannel.h"
#include "platform/Errors.h"

#include <QLockFile>

namespace {

const QString UpdateSection = QStringLiteral("Update");
const QString TimestampKey = QStringLiteral("ManifestTimestamp");
const QString RolloutKey = QStringLiteral("RolloutNumber");

} // namespace

// Defined here, where QLockFile is a complete type: the header only declares it, and destroying
// the unique_ptr needs its full definition.
Installation::Installation() = default;
Installation::~Installation() = default;

void Installation::setDirectory(const QString &appDir) {
    m_appDir = appDir;
    m_updateDir = appDir + InstallationFile::UpdateDirectory + QLatin1Char('/');
    // Plain concatenation: "C:/App/" gives "C:/App/Languages/", while "C:/App" would give
    // "C:/AppLanguages/".
    m_languagesDir = appDir + QStringLiteral("Languages/");
}

QString Installation::languageName() const {
    return IniFile(configPath())
        .readString(QStringLiteral("Language"), QStringLiteral("Name"), QStringLiteral("简体中文"));
}

QString Installation::updateServer() const {
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no argument.
    return ::updateServer(m_appDir);
}

QString Installation::channel() const {
    const QString name = configuredChannel(m_appDir);
    if (!name.isEmpty() && !channel::isName(name))
        throw AppError(QStringLiteral("%1 names the release channel \"%2\" ([Update] Channel=), which is no "
                                      "channel name: a name is %3. Correct it, or remove the line to "
                                      "take the main releases; nothing was fetched or changed.")
                           .arg(configPath(), name, channel::NameRule));
    return name;
}

QString Installation::manifestUrl() const {
    // Before "::" only namespaces and types are looked up, so channel:: is the namespace although
    // channel() is a member here.
    return updateServer() + QLatin1Char('/') + channel::manifestFileName(channel());
}

TransferLimits Installation::transferLimits() const {
    return ::transferLimits(m_appDir);
}

QString Installation::trustedCertificates() const {
    return ::trustedCertificates(m_appDir);
}

platform::NetworkSettings Installation::networkSettings() const {
    // Filled by position, so the order must follow the fields of NetworkSettings.
    return {configuredProxy(m_appDir), transferLimits().lowSpeed, trustedCertificates(),
            platform::userAgent(QStringLiteral(ORVENDAL_UPDATER_VERSION), expectedProduct(m_appDir))};
}

std::optional<qint64> Installation::recordedSigningTime() const {
    const QString recorded = IniFile(configPath()).readString(UpdateSection, TimestampKey, QString());
    bool haveRecord = false;
    const qint64 at = recorded.toLongLong(&haveRecord);
    // Missing or unreadable text gives no record, but a stored "0" counts as one.
    return haveRecord ? std::optional<qint64>(at) : std::nullopt;
}

void Installation::recordInstalled(const QString &version, std::optional<qint64> signedAt) const {
    // One replacement of the file: a crash leaves the old record or the new one, never a new
    // version without the time that keeps an older manifest out.
    QList<IniFile::Entry> record{{QStringLiteral("Version"), QStringLiteral("Version"), version}};
    if (signedAt)
        record.append({UpdateSection, TimestampKey, QString::number(*signedAt)});
    IniFile(configPath()).writeStrings(record);
}

QString Installation::recordedVersion() const {
    return IniFile(configPath()).readString(QStringLiteral("Version"), QStringLiteral("Version"), QString());
}

std::optional<int> Installation::rolloutNumber() const {
    const QString kept = IniFile(configPath()).readString(UpdateSection, RolloutKey, QString()).trimmed();
    bool isNumber = false;
    const int number = kept.toInt(&isNumber);
    // toInt() returns 0 on failure and 0 is a valid number, hence the flag: "42" gives 42, "100"
    // and "abc" give nothing.
    return isNumber && number >= 0 && number < 100 ? std::optional<int>(number) : std::nullopt;
}

void Installation::recordRolloutNumber(int number) const {
    IniFile(configPath()).writeStrings({{UpdateSection, RolloutKey, QString::number(number)}});
}

bool Installation::claim() {
    // Replacing m_lock destroys an earlier lock and so unlocks it, letting a repeated claim()
    // succeed.
    m_lock = std::make_unique<QLockFile>(m_appDir + InstallationFile::Lock);
    // Never taken for stale by its age: only by its owner being gone, which the lock checks.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError) {
        // Held now, or the directory takes no lock at all (read-only media): nothing to share.
        m_claimed = true;
        return true;
    }
    m_lock.reset();
    m_claimed = false;
    return false;
}

void Installation::release() {
    // Destroying the QLockFile unlocks it; after a failed claim() the pointer is already null and
    // this does nothing.
    m_lock.reset();
    m_claimed = false;
}
