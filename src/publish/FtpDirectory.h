#pragma once

#include "ReleaseTree.h"

#include <QList>
#include <QString>

// The directory the FTP (or web) server serves: every file of the release under its staged
// name, the bare name flat at the top, or by-path/ and its path for files whose name another
// file shares (StagingLayout.h). It is brought up to date, not rewritten: a file whose bytes
// are already there stays as it is, and with prune, files the release no longer has are
// removed (at the top, and anywhere under by-path/, which only the publisher writes).

struct FtpStep {
    enum Action { Copy, Replace, Keep, Remove };
    Action action = Copy;
    QString name;        // in the FTP directory, '/' between levels
    qsizetype file = -1; // index into the release's files; -1 for Remove
    qint64 bytes = 0;
};

struct FtpPlan {
    QString dir;
    QList<FtpStep> steps; // in the release's order, removals last
    qsizetype count(FtpStep::Action action) const;
    qint64 bytes(FtpStep::Action action) const;
};

// What bringing dir up to date takes; reads, writes nothing. Existing files of the same size
// are hashed to see whether their bytes are the release's. keepNames (the manifest, when it
// lies there) are never removed, nor are hidden files, which the publisher never puts there.
// Refuses a directory where a file must go.
FtpPlan planFtpDirectory(const QString &dir, const QList<ReleaseFile> &files, bool prune,
                         const QStringList &keepNames);

// Carries the plan out: copies (each checked against its digest), removals, and one flush
// to disk at the end. Throws PublishError.
void applyFtpPlan(const FtpPlan &plan, const QList<ReleaseFile> &files);
