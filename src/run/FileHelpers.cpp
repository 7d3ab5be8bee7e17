/*
 * Works on the disk for a run: compares files with table rows by digest, makes directory chains
 * and deletes suffixed copies, taking the rows, status line and cancel flag from the shared
 * RunContext.
 */
#include "FileHelpers.h"

#include "RunContext.h"
#include "manifest/FileDigests.h"
#include "manifest/Md5Text.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

QString FileHelpers::GetFileMD5(const QString &Path) {
    return md5TextOfFile(Path);
}

bool FileHelpers::IsFileInUse(const QString &Path) {
    m_context.view.showStatus(m_context.text(Text::MessageCaption3));
    return platform::isFileInUse(Path);
}

bool FileHelpers::CreateDirChain(const QString &Path) {
    QString rest = Path;
    QString built;
    // Each pass takes one level: for "a/b/" built becomes "a/", then "a/b/", and rest ends empty.
    // Directories made before a cancel or failure stay.
    for (qsizetype p = rest.indexOf(u'/'); p >= 0; p = rest.indexOf(u'/')) {
        if (m_context.CancelFlag) {
            m_context.StopUpdate();
            return false;
        }
        built += rest.left(p) + u'/';
        if (!QFileInfo(built).isDir() && !QDir().mkdir(built))
            return false;
        rest = rest.mid(p + 1);
    }
    built += rest;
    // Text after the last '/' becomes a directory too, so pass no file name here. An empty path
    // gives false.
    return QFileInfo(built).isDir() || (!built.isEmpty() && QDir().mkdir(built));
}

void FileHelpers::DeleteLocalFiles(const QString &Suffix) {
    const FileTable &files = m_context.files;
    for (int i = 0; i < files.rowCount(); ++i) {
        const QString path = files.installedPath(i) + Suffix;
        if (QFileInfo(path).isFile())
            platform::removeFile(path);
    }
}

bool FileHelpers::matchesRow(const QString &path, int row) {
    const FileRow r = m_context.files.row(row);
    if (r.sha256.isEmpty())
        return GetFileMD5(path) == r.md5;
    // One read gives both; both must match.
    return digestsOfFile(path, true).matches(r.md5, r.sha256);
}
