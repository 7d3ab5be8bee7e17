// Installation: after the user confirms, each installed file is renamed to its backup and the
// staged copy put in its place.
#include "TForm1.h"

#include "FileTable.h"
#include "MessageBox.h"
#include "config/CaptionEntries.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

} // namespace

void TForm1::InstallFiles() {
    if (isBlank(Memo1->toPlainText()))
        loadMemo(stagedPath(row(0)));

    const MessageAnswer answer =
        showMessageBox(FormCaptionText[Entry::ShowMessageText3], FormCaptionText[Entry::ShowMessageCaption],
                       MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) {
        close();
        StopUpdate();
        return;
    }
    if (RunMode == QLatin1String("hide"))
        revealHiddenWindow();

    Label1->setText(FormCaptionText[Entry::StateCaption5]);
    SetProgress(55, 500);
    SetProgress(60, 500);

    // A backup whose file is missing is what is left of an interrupted installation: it is the
    // only copy of the old file, so it goes back before old backups are cleared.
    for (int i = 0; i < rowCount(); ++i) {
        const QString installed = installedPath(row(i));
        if (!QFileInfo::exists(installed))
            platform::moveFileNoReplace(installed + QStringLiteral(".bak"), installed);
    }
    DeleteLocalFiles(QStringLiteral(".bak"));

    for (int i = 0; i < rowCount(); ++i) {
        SetProgress((20 / rowCount()) * i + 60, 200);
        // Declined or cancelled part-way, the rows already replaced are put back, so the
        // installation is wholly the old version again; the staged copies stay for the next run.
        if (CancelFlag) {
            restoreInstalledFiles();
            StopUpdate();
            return;
        }
        QTreeWidgetItem *item = row(i);
        const QString directory = FormCaptionText[Entry::AppDir] + FileTable::directory(item);
        const QString installed = directory + FileTable::name(item);
        if (QFileInfo(installed).isFile()) {
            while (IsFileInUse(installed)) {
                if (CancelFlag) {
                    restoreInstalledFiles();
                    StopUpdate();
                    return;
                }
                if (showMessageBox(FileTable::name(item) + FormCaptionText[Entry::ShowMessageText1],
                                   FormCaptionText[Entry::ShowMessageCaption],
                                   MessageButtons::YesNo) == MessageAnswer::No) {
                    restoreInstalledFiles();
                    return;
                }
            }
            const bool backedUp = platform::moveFileNoReplace(installed, installed + QStringLiteral(".bak"));
            FileTable::setInstalled(item, backedUp ? FileTable::Installed::BackedUp
                                                   : FileTable::Installed::KeptOld);
            if (platform::copyFileNoReplace(stagedPath(item), installed))
                FileTable::setInstalled(item, backedUp ? FileTable::Installed::Replaced
                                                       : FileTable::Installed::Added);
        } else {
            CreateDirChain(directory);
            // Marked only when the copy made the file: whatever lay in the way (a dangling link,
            // say) was there before and is not this installation's to remove.
            if (platform::copyFileNoReplace(stagedPath(item), installed))
                FileTable::setInstalled(item, FileTable::Installed::Added);
        }
    }
    SetProgress(85, 500);
    VerifyFiles();
}

void TForm1::revealHiddenWindow() {
    m_revealed = true;
    show();
    resize(width(), 403);
    resize(485, height());
    StateLabel->setGeometry(8, height() - 18, width() - 16, 14);
    setRoundedRegion();
    const QRect screenRect = screen()->geometry();
    move(x(), (screenRect.height() - height()) / 2);
    move((screenRect.width() - width()) / 2, y());
    if (!TrayIcon1->isVisible())
        TrayIcon1->setVisible(true);
}
