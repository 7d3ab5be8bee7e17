#pragma once

#include "TempInstall.h"
#include "TestServers.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

// The text in code page 936, the manifest's encoding, by the updater's own converter (the
// toolkit knows no GBK on Windows); throws when the text holds a character it cannot carry.
QByteArray cp936(const QString &text);

// The 16-character MD5 text of some bytes.
QString md5Text(const QByteArray &bytes);

// A file of a release: its path as the manifest lists it (with "\" between levels) and its
// bytes.
struct ReleaseFile {
    QString path;
    QByteArray bytes;
};

// The names the files of a release are served (and staged) under, by the rule the publisher
// and the updater share (StagingLayout.h): the bare name, or by-path/ and the path for a name
// two files have. Empty for a path that names no file.
QStringList servedNames(const QList<ReleaseFile> &files);

// A manifest in the form a maker publishes it: the version, every file with its MD5 text, then
// Mode=0 and FTP settings that lead nowhere (127.0.0.1 port 1). `overrides` replace or add keys
// ("Mode=" -> "1"); a key mapped to an empty string is left out.
QString releaseManifest(const QString &version, const QList<ReleaseFile> &files,
                        const QMap<QString, QString> &overrides = {});

// A maker's site on this machine: a web server for the manifest, an FTP server for the files,
// and an installation whose Config.ini points at the web server.
class UpdateSite {
public:
    // `recordRuns`: the installation keeps Update/update.log (see TempInstall).
    explicit UpdateSite(const FtpServerOptions &ftpOptions = {}, bool recordRuns = false);

    HttpTestServer http;
    FtpTestServer ftp;
    TempInstall install;

    // Publishes a release: every file under its served name in the FTP directory, and a
    // manifest in code page 936 listing them for an update by FTP (Mode 0). `overrides` replace
    // or add keys ("Mode=" -> "1"); a key mapped to an empty string is left out.
    void publish(const QString &version, const QList<ReleaseFile> &files,
                 const QMap<QString, QString> &overrides = {});
    // Serves the given manifest text as it stands, encoded in code page 936.
    void serveManifest(const QString &text);
    // Serves raw bytes as the manifest.
    void serveManifestBytes(const QByteArray &bytes);

    // The manifest text publish() would serve.
    QString manifestText(const QString &version, const QList<ReleaseFile> &files,
                         const QMap<QString, QString> &overrides = {}) const;
};
