#pragma once

#include "manifest/FilePatch.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestRow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What planning found, handed to the phases after it: the rows themselves are in the file
// table, which the window shows; everything else the download, the installation and the
// verification go by is here, so that none of them reads the manifest again.
struct Plan {
    QString NewVersion = QStringLiteral("0.00");
    // How many files the manifest lists, current ones included.
    qint32 listed = 0;
    // The manifest's values: its mode, where the files come from, the download page, the trust
    // the signature gave.
    ManifestValues manifest;
    // The files the release removes that still are the previous release's files.
    QList<ManifestRemoval> removals;
    // Backups left by an interrupted installation beside files that are current now.
    QStringList staleBackups;
    // By manifest number: the patch that turns the installed file into the row's, for rows whose
    // installed file differs and is the base of one of the patches offered.
    QHash<qint32, FilePatch> patches;
    // What planning showed in the text pane.
    QString notes;
};
