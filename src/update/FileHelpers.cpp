// The file helpers through which the phases look at and change the installed files.
#include "TForm1.h"

#include "FileTable.h"
#include "manifest/Md5Text.h"
#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TForm1::GetFileMD5(const QString &Path) {
    return md5TextOfFile(Path);
}

bool TForm1::IsFileInUse(const QString &Path) {
    Label1->setText(FormCaptionText[Entry::MessageCaption3]);
    return platform::isFileInUse(Path);
}

bool TForm1::CreateDirChain(const QString &Path) {
    QString rest = Path;
    QString built;
    for (qsizetype p = rest.indexOf(u'/'); p >= 0; p = rest.indexOf(u'/')) {
        if (CancelFlag) {
            StopUpdate();
            return false;
        }
        built += rest.left(p) + u'/';
        if (!QFileInfo(built).isDir() && !QDir().mkdir(built))
            return false;
        rest = rest.mid(p + 1);
    }
    built += rest;
    return QFileInfo(built).isDir() || (!built.isEmpty() && QDir().mkdir(built));
}

void TForm1::DeleteLocalFiles(const QString &Suffix) {
    for (int i = 0; i < rowCount(); ++i) {
        const QString path = installedPath(row(i)) + Suffix;
        if (QFileInfo(path).isFile())
            QFile::remove(path);
    }
}

int TForm1::rowCount() const {
    return ListView1->topLevelItemCount();
}

QTreeWidgetItem *TForm1::row(int index) const {
    return ListView1->topLevelItem(index);
}

QString TForm1::installedPath(const QTreeWidgetItem *r) const {
    return FormCaptionText[Entry::AppDir] + FileTable::directory(r) + FileTable::name(r);
}

QString TForm1::stagedPath(const QTreeWidgetItem *r) const {
    // Staged copies lie flat in the update directory, whatever their row directory.
    return FormCaptionText[Entry::UpdateDir] + FileTable::name(r);
}

void TForm1::loadMemo(const QString &path) {
    // The pane is for release notes; a large or binary first file would otherwise be read whole
    // and keep the window busy for minutes laying out megabytes of text.
    constexpr qsizetype MemoLimit = 64 * 1024;
    Memo1->setPlainText(platform::readTextFileStart(path, MemoLimit));
}

void TForm1::dropStaleBackups() {
    // The installed file next to each was verified current, so its old copy is no longer needed.
    for (const QString &backup : std::as_const(m_staleBackups))
        QFile::remove(backup);
    m_staleBackups.clear();
}

void TForm1::writeInstalledVersion() {
    const IniFile config(FormCaptionText[Entry::AppDir] + QStringLiteral("Config.ini"));
    try {
        config.writeString(QStringLiteral("Version"), QStringLiteral("Version"), NewVersion);
    } catch (const IniWriteError &) {
        // Still ends the run where it stands, but tells the user in the window's language
        // what it means and what to do.
        throw IniWriteError(fillIn(text(Text::ShowMessageText6), config.path()));
    }
}

void TForm1::restoreInstalledFiles() {
    // Only what this installation put in is taken out: an old file that could not be backed
    // up is still the only copy of itself, and a file that was there before stays.
    for (int j = 0; j < rowCount(); ++j) {
        QTreeWidgetItem *item = row(j);
        const FileTable::Installed what = FileTable::installed(item);
        if (what == FileTable::Installed::Replaced || what == FileTable::Installed::Added)
            QFile::remove(installedPath(item));
    }
    for (int j = 0; j < rowCount(); ++j) {
        QTreeWidgetItem *item = row(j);
        const QString installed = installedPath(item);
        if (QFileInfo(installed + QStringLiteral(".bak")).isFile())
            platform::moveFileNoReplace(installed + QStringLiteral(".bak"), installed);
        FileTable::setInstalled(item, FileTable::Installed::Untouched);
    }
}
