// Planning: the file table is built from the manifest and classified against the installed
// and staged files, then the run goes on by the manifest's mode.
#include "TForm1.h"

#include "FileTable.h"
#include "manifest/ManifestPath.h"
#include "MessageBox.h"
#include "config/CaptionEntries.h"
#include "config/UpdateServer.h"
#include "platform/FileSystem.h"
#include "manifest/ManifestLines.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

void TForm1::CheckUpdateInfo() {
    SetProgress(5, 500);
    Label1->setText(FormCaptionText[Entry::StateCaption2]);
    // Closed during the pause: the manifest is gone and must not be read.
    if (!UpdateInfo) {
        StopUpdate();
        return;
    }
    NewVersion = ReadInfoString(QStringLiteral("Version="), QStringLiteral("0.00"));
    const qint32 n = ReadInfoInteger(QStringLiteral("FtpFileCount="), 0);
    ListView1->clear();
    m_staleBackups.clear();

    for (qint32 i = 0; i < n; ++i) {
        if (CancelFlag || !UpdateInfo) {
            StopUpdate();
            return;
        }
        const QString key = QStringLiteral("File%1=").arg(i);
        const QString path = ReadInfoString(key, QStringLiteral(" "));
        if (const std::optional<QString> problem = manifestPathProblem(path)) {
            refuseManifestEntry(key, path, *problem);
            return;
        }
        const ManifestPath split = splitManifestPath(path);
        auto *item = new QTreeWidgetItem(ListView1);
        item->setText(FileTable::Name, split.name);
        item->setText(FileTable::Md5,
                      ReadInfoString(QStringLiteral("File%1MD5=").arg(i), QStringLiteral(" ")));
        item->setText(FileTable::Status, FileTable::Ready);
        item->setText(FileTable::Directory, split.directory);
    }
    SetProgress(10, 500);

    // Last row first, so removing a row keeps the indices of the rows still to visit.
    QStringList currentNames;
    for (int k = rowCount() - 1; k >= 0; --k) {
        if (CancelFlag) {
            StopUpdate();
            return;
        }
        QTreeWidgetItem *item = row(k);
        const QString installed = installedPath(item);
        const QString staged = stagedPath(item);
        if (QFileInfo(installed).isFile() && GetFileMD5(installed) == FileTable::md5(item)) {
            FileTable::setStatus(item, FileTable::Complete);
            if (QFileInfo(installed + QStringLiteral(".bak")).isFile())
                m_staleBackups.append(installed + QStringLiteral(".bak"));
            if (k == 0)
                loadMemo(installed);
            currentNames.append(FileTable::name(item));
            delete item;
        } else if (QFileInfo(staged).isFile() && GetFileMD5(staged) == FileTable::md5(item)) {
            FileTable::setStatus(item, FileTable::Download);
        }
    }
    dropUnneededStagedCopies(currentNames);
    SetProgress(15, 500);
    if (!UpdateInfo) {
        StopUpdate();
        return;
    }

    if (rowCount() == 0) {
        if (RunMode == QLatin1String("show") || RunMode.isEmpty()) {
            SetProgress(100, 0);
            Label1->setText(FormCaptionText[Entry::StateCaption9]);
            showMessageBox(FormCaptionText[Entry::ShowMessageText4],
                           FormCaptionText[Entry::ShowMessageCaption], MessageButtons::Ok);
            dropStaleBackups();
            writeInstalledVersion();
            SpeedButton1->setEnabled(false);
            SpeedButton2->setEnabled(true);
        } else if (RunMode == QLatin1String("hide")) {
            close();
        }
        return;
    }

    VerLabel->setText(FormCaptionText[Entry::MessageCaption1] + NewVersion);
    const qint32 mode = ReadInfoInteger(QStringLiteral("Mode="), 1);
    if (mode == 0) {
        IdFTP1.Host = ReadInfoString(QStringLiteral("FtpUrl="), QString());
        IdFTP1.Port = ReadInfoInteger(QStringLiteral("FtpPort="), 21);
        IdFTP1.Username = ReadInfoString(QStringLiteral("FtpUser="), QString());
        IdFTP1.Password = ReadInfoString(QStringLiteral("FtpPassword="), QString());
        IdFTP1.Passive = ReadInfoInteger(QStringLiteral("FtpMode="), 1) != 0;
        FtpDir = ReadInfoString(QStringLiteral("FtpDir="), QString());
        CreateDirChain(FormCaptionText[Entry::UpdateDir]);
        DownloadFiles();
    } else if (mode == 1) {
        offerDownloadPage(FormCaptionText[Entry::ShowMessageText2]);
        UpdateInfo.reset();
        close();
        QCoreApplication::quit();
    }
}

void TForm1::dropUnneededStagedCopies(const QStringList &currentNames) {
    // A staged copy of a file that is already current is what an installation stopped between
    // its commit and its clean-up left behind; nothing will ever use it. A row still to update
    // under the same name keeps it.
    QSet<QString> stillNeeded;
    for (int k = 0; k < rowCount(); ++k)
        stillNeeded.insert(FileTable::name(row(k)));
    for (const QString &name : currentNames) {
        const QString staged = FormCaptionText[Entry::UpdateDir] + name;
        if (!stillNeeded.contains(name) && QFileInfo(staged).isFile())
            QFile::remove(staged);
    }
}

void TForm1::offerDownloadPage(const QString &question) {
    if (showMessageBox(question, FormCaptionText[Entry::ShowMessageCaption], MessageButtons::YesNo) !=
        MessageAnswer::Yes)
        return;
    // Only a web address is opened: the manifest comes from a server and must not make us
    // start anything else.
    platform::openWebPage(
        ReadInfoString(QStringLiteral("OpenUrl="), updateServer(FormCaptionText[Entry::AppDir])));
}

void TForm1::refuseManifestEntry(const QString &key, const QString &path, const QString &problem) {
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
    StopUpdate();
    Label1->setText(text(Text::MessageCaption4) + key + path + QStringLiteral(" (") + problem +
                    QLatin1Char(')'));
}
