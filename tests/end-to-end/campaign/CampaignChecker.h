#pragma once

// What the kill campaign holds an installation to: after a kill, after a silent run, after a
// visible run answered Yes, and when an older signed release is replayed to it. Each check
// returns what is wrong, one sentence per fault, empty when the state is sound.

#include "CampaignSite.h"

#include <QMap>
#include <QStringList>

namespace campaign {

class Checker {
public:
    explicit Checker(const Site &site)
        : m_site(site) {}

    // At any moment, a kill's included: every file whole old or whole new and never missing
    // (the updater's own program runnable at its path), backups whole old files, nothing
    // foreign in the installation, and Config.ini either wholly the old record or wholly the
    // new one, the new one only once every file is new.
    QStringList atAnyMoment() const;
    // After a silent run, which may have installed nothing: also no backups left, not two
    // releases mixed, and the record that of the release the files are.
    QStringList settled() const;
    // After a visible run answered Yes: also the new release wholly installed (the old one on a
    // road that rolls back), and nothing of the update left beside it or in Update/.
    QStringList finished() const;

    // Every file of the installation outside Update/ with its bytes, Config.ini by its record.
    using Snapshot = QMap<QString, QByteArray>;
    Snapshot snapshot() const;
    // What changed since `before`, one entry per file.
    QStringList changedSince(const Snapshot &before) const;

    bool whollyNew() const;
    bool whollyOld() const;

    // The state of every managed file, its backup, the record and the files lying there.
    std::string describe() const;

private:
    // "missing", "old", "new" or "other" (anything else: half-written, foreign, a directory).
    QString state(const Managed &f, const QString &path) const;
    struct Record {
        QString version;
        QString signingTime;
    };
    Record record() const;
    bool isOldRecord(const Record &r) const;
    bool isNewRecord(const Record &r) const;
    QString recordText(const Record &r) const;
    // Every file of the installation, relative to it.
    QStringList everyFile() const;

    const Site &m_site;
};

} // namespace campaign
