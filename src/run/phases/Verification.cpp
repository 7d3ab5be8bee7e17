#include "Verification.h"

#include "InstallJournal.h"
#include "run/FileHelpers.h"
#include "run/RunContext.h"
#include "run/sources/FileSources.h"

#include "platform/FileSystem.h"

#include <QFileInfo>

Verification::Verification(RunContext &context, const Plan &plan)
    : m_context(context)
    , m_plan(plan)
    , m_installed(context, plan.removals) {}

void Verification::run() {
    RunContext &c = m_context;
    c.SetProgress(90, 500);
    c.view.showStatus(c.text(Text::StateCaption6));

    const std::optional<int> failure = firstFailure();
    if (!failure)
        return;
    const bool failed = *failure >= 0;
    if (!failed) {
        commit();
    } else {
        c.record.noteFile(QStringLiteral("failed its check"), c.rowPath(*failure));
        c.record.finish(QStringLiteral("rolled back: %1 failed its check after installation; the previous "
                                       "files are back")
                            .arg(c.rowPath(*failure)));
        c.view.showStatus(c.text(Text::StateCaption8));
        m_installed.restore();
    }
    c.SetProgress(100, 0);
    // After a rollback the run did not do what it was for, and says so.
    c.view.showStatus(failed ? c.text(Text::MessageCaption5) : c.text(Text::StateCaption9));
    c.view.showRunning(false);
}

std::optional<int> Verification::firstFailure() {
    RunContext &c = m_context;
    FileTable &files = c.files;
    for (int i = 0; i < files.rowCount(); ++i) {
        if (c.CancelFlag) {
            c.StopUpdate();
            return std::nullopt;
        }
        const QString installed = files.installedPath(i);
        if (!QFileInfo(installed).isFile() || !FileHelpers(c).matchesRow(installed, i))
            return i;
        files.setStatus(i, FileStatus::Complete);
        c.record.noteFile(QStringLiteral("verified"), c.rowPath(i));
        const QString staged = files.stagedPath(i);
        if (QFileInfo(staged).isFile())
            platform::removeFile(staged);
    }
    return -1;
}

void Verification::commit() {
    RunContext &c = m_context;
    // From here on nothing looks at a cancel request: a Cancel to press would promise a stop
    // that never comes.
    c.view.showUncancellable();
    c.SetProgress(95, 500);
    c.view.showStatus(c.text(Text::StateCaption7));
    m_installed.dropBackups();
    // The installed file next to each was verified current, so its old copy is no longer needed.
    for (const QString &backup : m_plan.staleBackups)
        platform::removeFile(backup);
    dropPartialFetches(c.installation.updateDir());
    m_installed.syncDirectories();
    c.recordInstalled(m_plan.NewVersion, m_plan.manifest.trust.signedAt);
    // Committed and recorded: nothing is left for the next start to finish.
    InstallJournal(c.installation.updateDir()).remove();
    c.record.finish(QStringLiteral("updated to %1").arg(m_plan.NewVersion));
}
