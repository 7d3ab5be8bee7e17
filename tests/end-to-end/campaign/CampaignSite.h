#pragma once

// The roads an update can take, and a maker's site for each: the real publisher lays out an old
// and a new release, real servers on 127.0.0.1 serve them, and an installation of the old
// release is made afresh for every kill.

#include "support/NginxServer.h"
#include "support/SigningKey.h"
#include "support/TempInstall.h"
#include "support/TestServers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

namespace campaign {

enum class Source { Ftp, Http };

// One road an update takes; each flag adds what that road does to the plain FTP update.
struct Road {
    const char *name;
    Source source;
    bool patches = false;    // the changed large files come as patches from the installed ones
    bool ownProgram = false; // the release holds the program that runs the update
    bool rollsBack = false;  // one file cannot be put in place, so every run rolls back
    bool isSigned = false;   // a signed manifest: the commit records its signature's time
    // The every-step sweep starts with the files downloaded already, so its kills fall on the
    // installation at once; otherwise each run downloads first.
    bool stagedBeforehand = true;
};

const QList<Road> &roads();

void PrintTo(const Road &road, std::ostream *os);

// A file of the installation that the update manages.
struct Managed {
    QString path;        // with '/' between levels
    QByteArray oldBytes; // empty: not installed before the update
    QByteArray newBytes;
    bool program = false; // the updater's own program: must stay runnable at its path
    bool blocked = false; // a directory stands at its path, so it cannot be put in place
};

enum class ReleaseSize { Small, Large };

class Site {
public:
    Site(const Road &road, ReleaseSize size);

    const Road road;
    const QList<Managed> files;
    TempInstall install{true}; // keeps Update/update.log, which bad states quote

    static QString oldVersion() { return QStringLiteral("1.0"); }
    static QString newVersion() { return QStringLiteral("2.0"); }
    // The signature times of the two releases (the old one as recorded by its installation);
    // empty on an unsigned road, where the commit records none.
    QString oldSigningTime() const;
    QString newSigningTime() const;

    // The program to start for a run: the installation's own updater program on the road that
    // replaces it, else the built driver.
    QString program() const;

    // Makes the installation the old release afresh: its files, its Config.ini, nothing else;
    // with `staged`, the downloads of the new release in Update/ as a run answered No leaves them.
    void installOld(bool staged);
    // Downloads the new release into Update/ once (a run that answers No to installing) and
    // keeps a copy, for installOld(true).
    void stageDownloads();

    // What the server at the installation's address serves as UpdateInfo.txt.
    void serveNewRelease() const;
    void serveNothing() const;      // no manifest: the server cannot give one
    void serveOlderRelease() const; // the old release, signed at its time, replayed

    // The files of the new release that come as patches (paths with '/').
    QStringList patchedFiles() const;
    // How often a file of the new release was sent whole over HTTP.
    int wholeDownloads(const QString &path) const;

    // The text of the last lines of Update/update.log, for the description of a bad state.
    QString lastRecord(int lines = 6) const;

private:
    void publish(const QString &releaseDir, const QString &version, const QString &filesDir,
                 const QString &manifest, const QString &signingTime) const;
    void serveManifestFrom(const QString &dir) const;

    QTemporaryDir m_maker;
    QTemporaryDir m_staged;
    NginxServer m_web;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<SigningKey> m_key;
};

} // namespace campaign
