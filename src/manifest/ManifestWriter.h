#pragma once

#include "FilePatch.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The maker's side of the manifest: what a published release says, written so that the
// updater's look-ups (first occurrence of a key anywhere in the text, rest of the line) read
// back exactly what the maker meant.

// One file of a release: its path as the manifest lists it (levels joined by '\'), its MD5
// text and its SHA-256.
struct PublishedFile {
    QString path;
    QString md5;
    QString sha256 = {}; // left out of the manifest when empty
    qint64 size = -1;    // File<i>Size=; left out when unknown
    // File<i>PatchCount= and each patch's keys; nothing is written without any.
    QList<FilePatch> patches = {};
};

struct ManifestSettings {
    QString version;
    QList<PublishedFile> files;
    qint32 mode = 1; // 0 update by FTP, 1 offer the download page, other values do nothing
    QString ftpHost;
    qint32 ftpPort = 21;
    QString ftpUser;
    QString ftpPassword;
    bool ftpPassive = true;
    QString ftpDir;
    // Left out of the manifest when absent, so the updater offers its own server's page.
    std::optional<QString> openUrl;
    // The web address the files are fetched from instead of the FTP server (each file under its
    // bare name), for updaters that know it; left out when absent.
    std::optional<QString> downloadUrl = {};
    // Files of the previous release that this one removes (RemoveCount=, Remove<i>=, with the MD5
    // text and SHA-256 of the previous release's file); nothing is written without any.
    QList<PublishedFile> removed = {};
    // Rollout=: the percentage of installations (0 to 100) that take the release by themselves;
    // left out when absent, and then every installation takes it.
    std::optional<qint32> rollout = {};
    // MinimumVersion=: the oldest installed version updated in place; left out when absent.
    std::optional<QString> minimumVersion = {};
};

// One line of the manifest; the key includes its "=".
struct ManifestEntry {
    QString key;
    QString value;
};

// The lines in the order they are written: Version, FtpFileCount, every File<i>= with its
// File<i>MD5= (and File<i>SHA256=, File<i>Size=, File<i>PatchCount= and its patches), the removed
// files (RemoveCount=, each Remove<i>= with Remove<i>MD5= and Remove<i>SHA256=), then Mode before
// FtpMode (whose text holds "Mode="), the FTP settings, DownloadUrl, OpenUrl, Rollout and
// MinimumVersion (after Version, whose text it holds).
QList<ManifestEntry> manifestEntries(const ManifestSettings &settings);

// Every line followed by CR LF.
QString manifestText(const QList<ManifestEntry> &entries);

// Why the manifest cannot be published as the updater would read it, or nothing: a value
// with a line break, a text that code page 936 cannot carry, or a key whose first occurrence
// lies in another line's text, so that its look-up would read the wrong value.
std::optional<QString> manifestProblem(const ManifestSettings &settings);

// The manifest's bytes in code page 936. Only meaningful for settings that manifestProblem
// accepts.
QByteArray manifestBytes(const ManifestSettings &settings);
