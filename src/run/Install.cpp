// Installation: after the user confirms and the journal is on the disk, each installed file
// gets its backup as a second name and the staged copy is renamed over it; the files the
// release removes are renamed to their backups.
#include "UpdateRun.h"

#include "InstallJournal.h"

#include "platform/FileSystem.h"

#include <QFileInfo>

namespace {

bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

} // namespace

QString UpdateRun::inUseQuestion(int row) const {
    QString question = m_files.name(row) + text(Text::ShowMessageText1);
    // Name the program that holds the file, so the user knows what to close.
    if (const std::optional<platform::FileHolder> holder =
            platform::processHolding(m_files.installedPath(row)))
        question +=
            u'\n' + fillIn(text(Text::ShowMessageText8), {holder->name, QString::number(holder->pid)});
    return question;
}

void UpdateRun::noteInstalled(int row) {
    const Installed what = m_files.row(row).installed;
    m_record.noteFile(what == Installed::Replaced ? QStringLiteral("installed (old one kept as .bak)")
                      : what == Installed::Added
                          ? QStringLiteral("installed (new)")
                          : QStringLiteral("not installed (could not be put in place)"),
                      rowPath(row));
}

bool UpdateRun::writeJournal() {
    JournalRecord record{NewVersion, m_trust.signedAt, {}};
    record.files.reserve(m_files.rowCount());
    for (int i = 0; i < m_files.rowCount(); ++i) {
        const FileRow row = m_files.row(i);
        record.files.append(
            {row.directory, row.name, QFileInfo(m_files.installedPath(i)).isFile(), row.md5, row.sha256});
    }
    for (const ManifestRemoval &removal : std::as_const(m_removals))
        record.removals.append({removal.directory, removal.name, removal.md5, removal.sha256});
    return InstallJournal(m_installation.updateDir()).write(record);
}

void UpdateRun::InstallFiles() {
    if (isBlank(m_notes) && m_files.rowCount() > 0)
        loadNotes(m_files.stagedPath(0));

    if (ask(text(Text::ShowMessageText3), RunView::Buttons::YesNo) != RunView::Answer::Yes) {
        m_record.finish(QStringLiteral("cancelled: No to installing; the downloaded files stay in Update/"));
        m_view.closeWindow();
        StopUpdate();
        return;
    }
    if (isSilent()) {
        m_revealed = true;
        m_view.revealWindow();
    }

    m_view.showStatus(text(Text::StateCaption5));
    SetProgress(55, 500);
    SetProgress(60, 500);

    // A backup whose file is missing is what is left of an installation interrupted by an older
    // updater, which moved files away: it is the only copy of the old file, so it goes back
    // before old backups are cleared.
    for (int i = 0; i < m_files.rowCount(); ++i) {
        if (!QFileInfo::exists(m_files.installedPath(i)))
            platform::moveFileNoReplace(m_files.backupPath(i), m_files.installedPath(i));
    }
    DeleteLocalFiles(QStringLiteral(".bak"));

    // Nothing installed is touched before the journal of what is about to change is on the disk:
    // a run killed from here on is finished or undone by the next start.
    if (!writeJournal()) {
        m_record.finish(QStringLiteral("failed: the installation journal could not be written in %1; "
                                       "nothing was installed")
                            .arg(QStringLiteral("Update/")));
        StopUpdate();
        return;
    }

    for (int i = 0; i < m_files.rowCount(); ++i) {
        SetProgress((20 / m_files.rowCount()) * i + 60, 200);
        // Declined or cancelled part-way, the rows already replaced are put back, so the
        // installation is wholly the old version again; the staged copies stay for the next run.
        if (CancelFlag) {
            restoreInstalledFiles();
            m_record.finish(QStringLiteral("cancelled during the installation; the previous files are back"));
            StopUpdate();
            return;
        }
        const QString installed = m_files.installedPath(i);
        if (QFileInfo(installed).isFile()) {
            while (IsFileInUse(installed)) {
                if (CancelFlag) {
                    restoreInstalledFiles();
                    m_record.finish(
                        QStringLiteral("cancelled during the installation; the previous files are back"));
                    StopUpdate();
                    return;
                }
                if (stoppedAsUnwritable(i))
                    return;
                if (ask(inUseQuestion(i), RunView::Buttons::YesNo) == RunView::Answer::No) {
                    restoreInstalledFiles();
                    m_record.finish(
                        QStringLiteral("cancelled: %1 is in use and the user said No; the previous "
                                       "files are back")
                            .arg(rowPath(i)));
                    // The run has ended, and the window says so and is ready for another Start.
                    StopUpdate();
                    return;
                }
            }
            // The old file gets a second name, and the new one is renamed over it in one step:
            // a file, the updater's own program too, is never missing from its place.
            const bool backedUp = platform::backUpFile(installed, m_files.backupPath(i));
            m_files.setInstalled(i, backedUp ? Installed::BackedUp : Installed::KeptOld);
            // The backup is on the disk before the file it saves is replaced.
            // A program stays a program: the new file keeps the permissions of the one it replaces.
            if (backedUp && platform::syncDirectory(m_files.directoryPath(i)) &&
                platform::replaceWithCopy(m_files.stagedPath(i), installed, m_files.backupPath(i)))
                m_files.setInstalled(i, Installed::Replaced);
            else
                noteFailedCopy(i);
            noteInstalled(i);
        } else {
            CreateDirChain(m_files.directoryPath(i));
            // Marked only when the copy made the file: whatever lay in the way (a dangling link,
            // say) was there before and is not this installation's to remove.
            if (platform::copyFileNoReplace(m_files.stagedPath(i), installed))
                m_files.setInstalled(i, Installed::Added);
            else
                noteFailedCopy(i);
            noteInstalled(i);
        }
        if (stoppedOnFullDisk(i))
            return;
    }
    removeFiles();
    syncRowDirectories();
    SetProgress(85, 500);
    VerifyFiles();
}
