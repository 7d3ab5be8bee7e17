#pragma once

#include "ExcludeRules.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct ReleaseFile {
    QString relative; // '/' between levels, as it lies in the release directory
    QString source;   // full path; for a link inside the release, the link
    QString path;     // as the manifest lists it, '\' between levels
    QString name;     // the bare name
    qint64 size = 0;
    QByteArray digest;   // the whole MD5 digest, once hashed
    QString md5;         // the manifest's MD5 text, once hashed
    QString sha256 = {}; // and its SHA-256
    // Its name in the FTP or web directory, '/' between levels, and its staged copy's in an
    // installation's Update/: the bare name, or by-path/ and its path when another file has the
    // same name (stagingLayout). Set by checkReleasePaths.
    QString staged = {};
};

// An entry of the release directory that is not published, and why.
struct LeftOut {
    QString relative; // a directory ends in '/'
    QString reason;
    // One of the installation's own files (Config.ini, Update/, the lock, a backup, the
    // journal's name): left out whatever the options say, and the maker is told.
    bool installationFile = false;
};

struct ReleaseTree {
    QList<ReleaseFile> files; // sorted by relative path
    QList<LeftOut> leftOut;
};

// Every file of the release that the rules keep, and never one of the installation's own
// files (installationFileProblem), which the updater would refuse. A symbolic link is published with its
// target's bytes when the target is a file inside the release; any other link, and anything
// that is not a regular file or directory, is refused with PublishRefused. Left-out
// directories are not entered.
ReleaseTree listRelease(const QString &dir, ExcludeRules &rules);

// The manifest form of every path, refused where the updater would not install the file as
// it lies in the release; and the name each file is served and staged under, refused where two
// files cannot be staged apart (the updater's own rule, stagingLayout).
void checkReleasePaths(QList<ReleaseFile> &files);
