// Verification: every installed file is checked, then the update is committed or rolled back.
#include "TForm1.h"

#include "FileTable.h"
#include "config/CaptionEntries.h"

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
        restoreInstalledFiles();
    }
    SetProgress(100, 0);
    // After a rollback the run did not do what it was for, and says so.
    Label1->setText(failed ? text(Text::MessageCaption5) : FormCaptionText[Entry::StateCaption9]);
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(true);
}
