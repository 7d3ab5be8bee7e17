/*
 * Sets up a release for tests and serves it from local HTTP and FTP servers. publish() works out
 * the served names, writes the files to the FTP server, then has the manifest built, encoded and
 * put on the web server. The manifest's values come in three layers: the defaults in
 * releaseManifest(), this site's server addresses from manifestText(), and the caller's overrides
 * on top.
 */
#include "UpdateSite.h"

#include "platform/CodePages.h"

#include "manifest/ManifestKeys.h"
#include "manifest/ManifestPath.h"
#include "manifest/Md5Text.h"
#include "manifest/StagingLayout.h"

#include <QCryptographicHash>
#include <QStringEncoder>
#include <stdexcept>

QString md5Text(const QByteArray &bytes) {
    return md5TextFromDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}

// `http` is declared first in the class, so it is already constructed when the body asks for its
// address.
UpdateSite::UpdateSite(const FtpServerOptions &ftpOptions, bool recordRuns)
    : ftp(ftpOptions)
    , install(recordRuns) {
    install.writeConfig(http.url());
}

// The keys stand in a list because their order matters; a QMap would sort them. An override keeps
// the place of the key it replaces.
QString releaseManifest(const QString &version, const QList<ReleaseFile> &files,
                        const QMap<QString, QString> &overrides) {
    // "Mode=" comes before "FtpMode=", or its look-up would read the FTP mode.
    QList<std::pair<QString, QString>> keys = {{ManifestKey::Version, version},
                                               {ManifestKey::FtpFileCount, QString::number(files.size())}};
    for (int i = 0; i < files.size(); ++i) {
        keys.append({ManifestKey::file(i), files[i].path});
        keys.append({ManifestKey::fileMd5(i), md5Text(files[i].bytes)});
    }
    keys.append({{ManifestKey::Mode, "0"},
                 {ManifestKey::FtpUrl, "127.0.0.1"},
                 {ManifestKey::FtpPort, "1"},
                 {ManifestKey::FtpUser, ""},
                 {ManifestKey::FtpPassword, ""},
                 {ManifestKey::FtpMode, "1"},
                 {ManifestKey::FtpDir, ""},
                 {ManifestKey::OpenUrl, ""}});
    QString text;
    QMap<QString, QString> rest = overrides;
    for (const auto &[key, value] : keys) {
        // take() removes an override once it is used, so `rest` ends up holding just the added
        // keys. The keys carry their own "=": "Mode=" with an override of "1" gives "Mode=1".
        const QString v = rest.contains(key) ? rest.take(key) : value;
        // With no override, the empty FTP user, password and directory and the empty open URL get
        // no line.
        if (!v.isEmpty())
            text += key + v + QStringLiteral("\r\n");
    }
    // Added keys come last, sorted by key and not in the caller's order.
    for (auto it = rest.cbegin(); it != rest.cend(); ++it) {
        if (!it.value().isEmpty())
            text += it.key() + it.value() + QStringLiteral("\r\n");
    }
    return text;
}

QString UpdateSite::manifestText(const QString &version, const QList<ReleaseFile> &files,
                                 const QMap<QString, QString> &overrides) const {
    QMap<QString, QString> keys{{ManifestKey::FtpUrl, ftp.host()},
                                {ManifestKey::FtpPort, QString::number(ftp.port())},
                                {ManifestKey::FtpUser, ftp.user()},
                                {ManifestKey::FtpPassword, ftp.password()},
                                {ManifestKey::OpenUrl, http.url("/download.html")}};
    keys.insert(overrides); // the caller's values win, empty ones too (a key left out)
    return releaseManifest(version, files, keys);
}

QStringList servedNames(const QList<ReleaseFile> &files) {
    QList<ManifestPath> paths;
    for (const ReleaseFile &f : files)
        paths.append(splitManifestPath(f.path));
    // The layout needs all the paths at once to see which names are shared, so they are split
    // beforehand. A refusal counts for the whole release: each file that has a name then keeps its
    // bare one.
    const StagingLayout layout = stagingLayout(paths.size(), [&paths](qsizetype i) { return paths.at(i); });
    QStringList names;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const ManifestPath &p = paths.at(i);
        // Paths that name no file have nothing to serve; the updater refuses them anyway, as it
        // does unsafe ones, which keep their bare names here.
        if (p.name.isEmpty() || p.name == QLatin1String(".") || p.name == QLatin1String(".."))
            names.append(QString());
        else if (manifestPathProblem(files.at(i).path) || layout.refusal)
            names.append(p.name);
        else
            names.append(stagedName(p.directory, p.name, layout.byPath.testBit(i)));
    }
    return names;
}

void UpdateSite::publish(const QString &version, const QList<ReleaseFile> &files,
                         const QMap<QString, QString> &overrides) {
    const QStringList names = servedNames(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A file skipped here is still listed in the manifest.
        if (!names.at(i).isEmpty())
            ftp.writeFile(names.at(i), files.at(i).bytes);
    }
    // Last, so the files are in place before the manifest names them.
    serveManifest(manifestText(version, files, overrides));
}

QByteArray cp936(const QString &text) {
    const std::optional<QByteArray> bytes = platform::Cp936().encode(text);
    if (!bytes)
        throw std::runtime_error("manifest text not encodable in code page 936");
    return *bytes;
}

void UpdateSite::serveManifest(const QString &text) {
    // Encoding comes first: when it throws, the manifest served before stays as it was.
    serveManifestBytes(cp936(text));
}

void UpdateSite::serveManifestBytes(const QByteArray &bytes) {
    http.writeFile(QStringLiteral("UpdateInfo.txt"), bytes);
}
