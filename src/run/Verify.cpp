// Verification: every installed file is checked, then the update is committed or rolled back.
#include "UpdateRun.h"

#include "InstallJournal.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

void UpdateRun::VerifyFiles() {
    SetProgress(90, 500);
    m_view.showStatus(text(Text::StateCaption6));

    bool failed = false;
    for (int i = 0; i < m_files.rowCount(); ++i) {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        const QString installed = m_files.installedPath(i);
        if (QFileInfo(installed).isFile() && matchesRow(installed, i)) {
            m_files.setStatus(i, FileStatus::Complete);
            m_record.noteFile(QStringLiteral("verified"), rowPath(i));
            const QString staged = m_files.stagedPath(i);
            if (QFileInfo(staged).isFile())
                platform::removeFile(staged);
            continue;
        }
        m_record.noteFile(QStringLiteral("failed its check"), rowPath(i));
        m_record.finish(QStringLiteral("rolled back: %1 failed its check after installation; the previous "
                                       "files are back")
                            .arg(rowPath(i)));
        failed = true;
        break;
    }

    if (!failed) {
        // From here on nothing looks at a cancel request: a Cancel to press would promise a stop
        // that never comes.
        m_view.showUncancellable();
        SetProgress(95, 500);
        m_view.showStatus(text(Text::StateCaption7));
        DeleteLocalFiles(QStringLiteral(".bak"));
        dropRemovalBackups();
        dropStaleBackups();
        dropPartialDownloads();
        syncRowDirectories();
        writeInstalledVersion();
        // Committed and recorded: nothing is left for the next start to finish.
        InstallJournal(m_installation.updateDir()).remove();
        m_record.finish(QStringLiteral("updated to %1").arg(NewVersion));
    } else {
        m_view.showStatus(text(Text::StateCaption8));
        restoreInstalledFiles();
    }
    SetProgress(100, 0);
    // After a rollback the run did not do what it was for, and says so.
    m_view.showStatus(failed ? text(Text::MessageCaption5) : text(Text::StateCaption9));
    m_view.showRunning(false);
}
