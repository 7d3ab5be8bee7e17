#pragma once

#include "FtpDirectory.h"
#include "Patches.h"
#include "PreviousRelease.h"
#include "PublishErrors.h"
#include "ReleaseTree.h"
#include "SignatureStatements.h"
#include "manifest/ManifestWriter.h"
#include "signature/Minisign.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the maker asks for on the command line.
struct PublishRequest {
    QString releaseDir; // the new version's files, laid out as they are installed
    QString manifest;   // the manifest file; an existing directory gets UpdateInfo.txt
    // The release channel the manifest is for (--channel); empty for the main releases. A
    // directory then gets UpdateInfo.<channel>.txt.
    QString channel;
    QString ftpOut;       // where the files go under their staged names (flat, or by path); empty for none
    QString firstFile;    // listed first (the updater shows the first file's text); may be empty
    QStringList excludes; // globs left out besides hidden entries and backups
    bool prune = false;   // remove files of ftpOut that the release no longer has
    bool dryRun = false;  // plan everything, write nothing
    QString previous;     // the manifest to compare with (file or URL); empty: the one replaced
    // List the previous release's files that this one no longer has, for updaters to remove.
    bool removeGone = false;
    // Earlier releases (directories laid out as installed) to write patches from into ftpOut.
    QStringList patchesFrom;
    ManifestSettings settings; // everything but the files
    // Signs the manifest into <manifest>.minisig when given.
    std::optional<minisign::SecretKey> signingKey;
    // Written into the signature's trusted comment.
    SignatureStatements statements;
};

// What a publication did, or with dryRun would do.
struct PublishResult {
    QString manifest; // the file written
    ManifestSettings settings;
    QList<ReleaseFile> files;
    QList<LeftOut> leftOut;
    std::optional<FtpPlan> ftp;
    std::optional<PreviousRelease> previous;
    ReleaseChanges changes; // against previous
    qint64 bytes = 0;
    // The patches written and offered in the manifest; in a dry run, the ones that would be
    // tried (each is offered only when it is less than half its file).
    QList<PatchJob> patches;
    // Changed files that get no patch from an earlier file, and why (in a dry run, the ones known
    // before a patch is made: too large to patch).
    QList<PatchSkipped> patchesSkipped;
    QString signature; // the signature file written (or to be written); empty when not signing
    // The public key of the signing key ("RW..."), the one an updater must trust to accept it,
    // and its id as minisign prints it.
    QString signingPublicKey;
    QString signingKeyId;
    // The signature's trusted comment as signed (in a dry run, as it would be signed now): the
    // time, the file's name and the maker's statements, tab-separated fields on one line.
    QString trustedComment;
};

// Checks the whole release and every value first, and throws PublishRefused before anything
// is written when the updater could not install it as meant. Then, unless it is a dry run,
// brings the FTP directory up to date (each file whole or not at all, on disk before the
// manifest) and writes the manifest last, in one piece, so a server never offers a manifest
// whose files are not there yet. A failure while writing throws PublishError. Notes for the
// maker and progress go to stderr.
PublishResult publishRelease(const PublishRequest &request);
