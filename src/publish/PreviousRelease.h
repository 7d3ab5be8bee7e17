#pragma once

#include "manifest/ManifestWriter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The release a new manifest replaces, read from its manifest the way the updater reads one.
struct PreviousRelease {
    QString from; // the file or address it was read from
    QString version;
    QList<PublishedFile> files;
    // The key ids its signature (<from>.minisig, when there is one) revoked, as its trusted
    // comment says: installations that took it trust those keys no more. Read, not verified:
    // it guards the maker against a slip, and an altered signature can only make a publication
    // refused.
    QStringList revokedKeyIds;
    QString signatureFrom; // where that signature was read; empty when there was none
};

// Reads the previous manifest: given (a file, or an http:// or https:// address) when not
// empty, else the manifest about to be replaced when it exists, and the signature beside it when
// there is one. Refuses (PublishRefused) a manifest that cannot be fetched or read as one.
std::optional<PreviousRelease> readPreviousRelease(const QString &given, const QString &replaced);

// Paths as the manifests list them.
struct ReleaseChanges {
    QStringList added;
    QStringList changed;
    QStringList removed;
    bool isEmpty() const { return added.isEmpty() && changed.isEmpty() && removed.isEmpty(); }
};

ReleaseChanges compareReleases(const QList<PublishedFile> &before, const QList<PublishedFile> &after);
