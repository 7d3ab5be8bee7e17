#pragma once

#include <QList>
#include <QString>
#include <optional>

// What an installation is about to change, written and flushed in the update directory before
// its first installed file is touched and removed once the change is committed or undone. A
// run killed at any moment in between leaves it behind, and the next start finishes the job
// from it (see InstallRecovery).
struct JournalFile {
    QString directory;   // relative to the installation, '/' after each level; empty at the top
    QString name;        // the bare name, also of its staged copy unless that lies by path
    bool hadOld = false; // an installed file lay there before, so a backup of it is made
    QString md5;         // the new file's MD5 text
    QString sha256;      // and its SHA-256, when the manifest gave one
    // Its staged copy lies under by-path/ and its path instead of its bare name (StagingLayout.h).
    bool stagedByPath = false;
};

// A file the installation removes: renamed to its backup, dropped with the commit.
struct JournalRemoval {
    QString directory;
    QString name;
    QString md5; // of the previous release's file, the only one that is removed
    QString sha256 = {};
};

struct JournalRecord {
    QString version;                // recorded in Config.ini when the change is committed
    std::optional<qint64> signedAt; // the manifest's signature time, recorded with it
    QList<JournalFile> files;
    QList<JournalRemoval> removals = {};
};

class InstallJournal {
public:
    // updateDir ends with '/'.
    explicit InstallJournal(const QString &updateDir);

    // The journal's file name in the update directory: no file of a release may be staged
    // under it.
    static QString fileName();
    QString path() const { return m_path; }

    // Whole on the disk, or not there at all, when this returns true.
    bool write(const JournalRecord &record) const;
    // Nothing when there is none. A journal that is not one this program wrote (damaged by
    // hand, say) gives an empty record with `damaged` set.
    struct Read {
        JournalRecord record;
        bool damaged = false;
    };
    std::optional<Read> read() const;
    // Gone, also after a power cut, when this returns true.
    bool remove() const;

private:
    QString m_path;
    QString m_directory;
};
