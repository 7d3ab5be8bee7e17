// Verification: every installed file is checked, then the update is committed or rolled back.
#include "TForm1.h"

#include "FileTable.h"
#include "config/CaptionEntries.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

void TForm1::VerifyFiles() {
    SetProgress(90, 500);
    Label1->setText(FormCaptionText[Entry::StateCaption6]);

    bool failed = false;
    for (int i = 0; i < rowCount(); ++i) {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        QTreeWidgetItem *item = row(i);
        const QString installed = installedPath(item);
        if (QFileInfo(installed).isFile() && GetFileMD5(installed) == FileTable::md5(item)) {
            FileTable::setStatus(item, FileTable::Complete);
            const QString staged = stagedPath(item);
            if (QFileInfo(staged).isFile())
                QFile::remove(staged);
            continue;
        }
        failed = true;
        break;
    }

    if (!failed) {
        SetProgress(95, 500);
        Label1->setText(FormCaptionText[Entry::StateCaption7]);
        DeleteLocalFiles(QStringLiteral(".bak"));
        dropStaleBackups();
        writeInstalledVersion();
    } else {
        Label1->setText(FormCaptionText[Entry::StateCaption8]);
        // Only the files this installation put in are taken out: an old file that could not
        // be backed up is still the only copy of itself and stays.
        for (int j = 0; j < rowCount(); ++j) {
            QTreeWidgetItem *item = row(j);
            const FileTable::Installed what = FileTable::installed(item);
            if (what == FileTable::Installed::Replaced || what == FileTable::Installed::Added)
                QFile::remove(installedPath(item));
        }
        for (int j = 0; j < rowCount(); ++j) {
            const QString installed = installedPath(row(j));
            if (QFileInfo(installed + QStringLiteral(".bak")).isFile())
                platform::moveFileNoReplace(installed + QStringLiteral(".bak"), installed);
        }
    }
    SetProgress(100, 0);
    Label1->setText(FormCaptionText[Entry::StateCaption9]);
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(true);
}
