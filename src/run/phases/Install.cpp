#include "Install.h"

#include "InstallJournal.h"
#include "run/FileHelpers.h"
#include "run/RunContext.h"

#include "config/UpdateSchedule.h"
#include "platform/EventWait.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

} // namespace

Install::Install(RunContext &context, const Plan &plan)
    : m_context(context)
    , m_plan(plan)
    , m_installed(context, plan.removals)
    , m_checks(context) {}

bool Install::run() {
    RunContext &c = m_context;
    FileTable &files = c.files;
    if (isBlank(m_plan.notes) && files.rowCount() > 0)
        c.showNotesFrom(files.stagedPath(0));

    if (c.launch.isUnattended()) {
        // Nobody is at the screen to answer, and the maker asked for updates without one.
        c.record.note(QStringLiteral("installing without asking: an unattended run (Unattended=1)"));
    } else if (c.ask(c.text(Text::ShowMessageText3), RunView::Buttons::YesNo) != RunView::Answer::Yes) {
        c.record.finish(QStringLiteral("cancelled: No to installing; the downloaded files stay in Update/"));
        c.view.closeWindow();
        c.StopUpdate();
        return false;
    }
    if (c.launch.isSilent() && !c.launch.isUnattended()) {
        c.revealed = true;
        c.view.revealWindow();
    }

    c.view.showStatus(c.text(Text::StateCaption5));
    c.SetProgress(55, 500);
    c.SetProgress(60, 500);

    // A backup whose file is missing is what is left of an installation interrupted by an older
    // updater, which moved files away: it is the only copy of the old file, so it goes back
    // before old backups are cleared.
    for (int i = 0; i < files.rowCount(); ++i) {
        if (!QFileInfo::exists(files.installedPath(i)))
            platform::moveFileNoReplace(files.backupPath(i), files.installedPath(i));
    }
    FileHelpers(c).DeleteLocalFiles(QStringLiteral(".bak"));

    // Nothing installed is touched before the journal of what is about to change is on the disk:
    // a run killed from here on is finished or undone by the next start.
    if (!writeJournal()) {
        c.record.finish(QStringLiteral("failed: the installation journal could not be written in %1; "
                                       "nothing was installed")
                            .arg(QStringLiteral("Update/")));
        c.StopUpdate();
        return false;
    }

    for (int i = 0; i < files.rowCount(); ++i) {
        c.SetProgress((20 / files.rowCount()) * i + 60, c.pacing.afterRow(i, files.rowCount()));
        if (!putInPlace(i))
            return false;
    }
    m_installed.removeFiles();
    m_installed.syncDirectories();
    c.SetProgress(85, 500);
    return true;
}

bool Install::putInPlace(int i) {
    RunContext &c = m_context;
    FileTable &files = c.files;
    // Declined or cancelled part-way, the rows already replaced are put back, so the
    // installation is wholly the old version again; the staged copies stay for the next run.
    if (c.CancelFlag)
        return stopWithPreviousFiles(
            QStringLiteral("cancelled during the installation; the previous files are back"));
    const QString installed = files.installedPath(i);
    if (QFileInfo(installed).isFile()) {
        if (!waitUntilReleased(i))
            return false;
        // The old file gets a second name, and the new one is renamed over it in one step:
        // a file, the updater's own program too, is never missing from its place.
        const bool backedUp = platform::backUpFile(installed, files.backupPath(i));
        files.setInstalled(i, backedUp ? Installed::BackedUp : Installed::KeptOld);
        // The backup is on the disk before the file it saves is replaced.
        // A program stays a program: the new file keeps the permissions of the one it replaces.
        if (backedUp && platform::syncDirectory(files.directoryPath(i)) &&
            platform::replaceWithCopy(files.stagedPath(i), installed, files.backupPath(i)))
            files.setInstalled(i, Installed::Replaced);
        else
            m_checks.noteFailedCopy(i);
    } else {
        FileHelpers(c).CreateDirChain(files.directoryPath(i));
        // Marked only when the copy made the file: whatever lay in the way (a dangling link,
        // say) was there before and is not this installation's to remove.
        if (platform::copyFileNoReplace(files.stagedPath(i), installed))
            files.setInstalled(i, Installed::Added);
        else
            m_checks.noteFailedCopy(i);
    }
    noteInstalled(i);
    return !m_checks.stoppedOnFullDisk(i, m_installed);
}

bool Install::waitUntilReleased(int i) {
    RunContext &c = m_context;
    while (FileHelpers(c).IsFileInUse(c.files.installedPath(i))) {
        if (c.CancelFlag)
            return stopWithPreviousFiles(
                QStringLiteral("cancelled during the installation; the previous files are back"));
        if (m_checks.stoppedAsUnwritable(i, m_installed))
            return false;
        if (c.launch.isUnattended()) {
            if (!waitedForRelease(i))
                return false;
            continue;
        }
        if (c.ask(inUseQuestion(i), RunView::Buttons::YesNo) == RunView::Answer::No)
            return stopWithPreviousFiles(
                QStringLiteral("cancelled: %1 is in use and the user said No; the previous files are back")
                    .arg(c.rowPath(i)));
    }
    return true;
}

bool Install::waitedForRelease(int i) {
    RunContext &c = m_context;
    if (!m_inUseDeadline) {
        const int seconds = updateSchedule(c.installation.appDir()).inUseWaitSeconds;
        m_inUseDeadline = QDeadlineTimer(qint64(seconds) * 1000);
        c.record.note(QStringLiteral("waiting up to %1 s for files in use to be let go (InUseWait), "
                                     "beginning with %2")
                          .arg(seconds)
                          .arg(c.rowPath(i)));
    }
    if (m_inUseDeadline->hasExpired()) {
        QString holder;
        if (const std::optional<platform::FileHolder> h = platform::processHolding(c.files.installedPath(i)))
            holder = QStringLiteral(" (by %1, process %2)").arg(h->name).arg(h->pid);
        return stopWithPreviousFiles(
            QStringLiteral("not installed: %1 was still in use%2 when the wait for it was over; the "
                           "previous files are back and the next run tries again")
                .arg(c.rowPath(i), holder));
    }
    // A second at a time, ending early on a stop: the run is not left deaf to it.
    const int ms = int(std::min<qint64>(1000, std::max<qint64>(1, m_inUseDeadline->remainingTime())));
    platform::waitProcessingEvents(ms, [&c] { return c.CancelFlag.requested(); });
    return true;
}

bool Install::stopWithPreviousFiles(const QString &outcome) {
    m_installed.restore();
    m_context.record.finish(outcome);
    // The run has ended, and the window says so and is ready for another Start.
    m_context.StopUpdate();
    return false;
}

bool Install::writeJournal() {
    const FileTable &files = m_context.files;
    JournalRecord record{m_plan.NewVersion, m_plan.manifest.trust.signedAt, {}};
    record.files.reserve(files.rowCount());
    for (int i = 0; i < files.rowCount(); ++i) {
        const FileRow row = files.row(i);
        record.files.append({row.directory, row.name, QFileInfo(files.installedPath(i)).isFile(), row.md5,
                             row.sha256, row.stagedByPath});
    }
    for (const ManifestRemoval &removal : m_plan.removals)
        record.removals.append({removal.directory, removal.name, removal.md5, removal.sha256});
    return InstallJournal(m_context.installation.updateDir()).write(record);
}

QString Install::inUseQuestion(int row) const {
    QString question = m_context.files.name(row) + m_context.text(Text::ShowMessageText1);
    // Name the program that holds the file, so the user knows what to close.
    if (const std::optional<platform::FileHolder> holder =
            platform::processHolding(m_context.files.installedPath(row)))
        question += u'\n' + fillIn(m_context.text(Text::ShowMessageText8),
                                   {holder->name, QString::number(holder->pid)});
    return question;
}

void Install::noteInstalled(int row) {
    const Installed what = m_context.files.row(row).installed;
    m_context.record.noteFile(what == Installed::Replaced ? QStringLiteral("installed (old one kept as .bak)")
                              : what == Installed::Added
                                  ? QStringLiteral("installed (new)")
                                  : QStringLiteral("not installed (could not be put in place)"),
                              m_context.rowPath(row));
}
