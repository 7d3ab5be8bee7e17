#pragma once

#include <QString>

// The manifest's keys, each spelled once, for the updater that reads them, the publisher that
// writes them and the tests. A key is looked up with its '=', as it stands in a line.
namespace ManifestKey {

inline const QString Version = QStringLiteral("Version=");
inline const QString FtpFileCount = QStringLiteral("FtpFileCount=");
// How the update is taken: 0 from the file source, 1 by the download page.
inline const QString Mode = QStringLiteral("Mode=");
inline const QString FtpMode = QStringLiteral("FtpMode=");
inline const QString FtpUrl = QStringLiteral("FtpUrl=");
inline const QString FtpPort = QStringLiteral("FtpPort=");
inline const QString FtpUser = QStringLiteral("FtpUser=");
inline const QString FtpPassword = QStringLiteral("FtpPassword=");
inline const QString FtpDir = QStringLiteral("FtpDir=");
inline const QString DownloadUrl = QStringLiteral("DownloadUrl=");
inline const QString OpenUrl = QStringLiteral("OpenUrl=");
// A release handed out step by step: the percentage of installations (0 to 100) that take it when
// they check by themselves. Without it, every installation takes it.
inline const QString Rollout = QStringLiteral("Rollout=");
// The oldest installed version (dotted numbers) that may be updated in place; an older one is
// offered the download page instead. Its text holds "Version=": it is written after Version=,
// whose look-up would otherwise find it.
inline const QString MinimumVersion = QStringLiteral("MinimumVersion=");

// The keys of the i-th file: its path, MD5 text, SHA-256 and size. Concatenated, not arg(): a
// manifest may list 100,000 files.
inline QString fileStem(qint64 i) {
    return QStringLiteral("File") + QString::number(i);
}
inline QString file(qint64 i) {
    return fileStem(i) + QLatin1Char('=');
}
inline QString fileMd5(qint64 i) {
    return fileStem(i) + QStringLiteral("MD5=");
}
inline QString fileSha256(qint64 i) {
    return fileStem(i) + QStringLiteral("SHA256=");
}
inline QString fileSize(qint64 i) {
    return fileStem(i) + QStringLiteral("Size=");
}

// The patches offered for the i-th file, one per earlier release whose file it can turn into
// this one: how many, then for the j-th its file's name (fetched as the files are), size and
// SHA-256, and the SHA-256 and MD5 text of the installed file it applies to. A manifest without
// them is read as before.
inline QString filePatchCount(qint64 i) {
    return fileStem(i) + QStringLiteral("PatchCount=");
}
inline QString filePatchStem(qint64 i, qint64 j) {
    return fileStem(i) + QStringLiteral("Patch") + QString::number(j);
}
inline QString filePatchName(qint64 i, qint64 j) {
    return filePatchStem(i, j) + QStringLiteral("Name=");
}
inline QString filePatchSize(qint64 i, qint64 j) {
    return filePatchStem(i, j) + QStringLiteral("Size=");
}
inline QString filePatchSha256(qint64 i, qint64 j) {
    return filePatchStem(i, j) + QStringLiteral("SHA256=");
}
inline QString filePatchBaseSha256(qint64 i, qint64 j) {
    return filePatchStem(i, j) + QStringLiteral("BaseSHA256=");
}
inline QString filePatchBaseMd5(qint64 i, qint64 j) {
    return filePatchStem(i, j) + QStringLiteral("BaseMD5=");
}

// The files a release removes, for installations of the release before it: how many, then the
// i-th one's path and the MD5 text (and SHA-256) of the file the previous release installed
// there, which is removed only when it is still exactly that file. A manifest without them
// removes nothing.
inline const QString RemoveCount = QStringLiteral("RemoveCount=");
inline QString removeStem(qint64 i) {
    return QStringLiteral("Remove") + QString::number(i);
}
inline QString remove(qint64 i) {
    return removeStem(i) + QLatin1Char('=');
}
inline QString removeMd5(qint64 i) {
    return removeStem(i) + QStringLiteral("MD5=");
}
inline QString removeSha256(qint64 i) {
    return removeStem(i) + QStringLiteral("SHA256=");
}

} // namespace ManifestKey
