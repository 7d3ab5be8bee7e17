// What stands in the way of writing the update, found before the download where it can be and
// said plainly where it cannot: a folder that cannot be written, a disk too small, a file that
// cannot be written, a disk that filled up during the installation. Each says what happened,
// where, and what to do, instead of blaming the server or a failed check.
#include "UpdateRun.h"

#include "DiskRoom.h"
#include "platform/DiskSpace.h"
#include "platform/WriteAccess.h"

#include <QFileInfo>
#include <QSet>

namespace {

// The record's words, for the administrator, whatever the window's language.
QString recordWords(const platform::WriteProblem &problem) {
    using Kind = platform::WriteProblem::Kind;
    switch (problem.kind) {
    case Kind::ReadOnlyFile:
        return QStringLiteral("it is read-only");
    case Kind::NoPermission:
        return QStringLiteral("no permission to write it");
    case Kind::ReadOnlyFileSystem:
        return QStringLiteral("it is on a read-only file system");
    case Kind::Unchangeable:
        return QStringLiteral("it is marked unchangeable (immutable or append-only)");
    case Kind::Other:
        break;
    }
    return problem.systemText;
}

QString bytesText(qint64 bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

Text reasonText(platform::WriteProblem::Kind kind) {
    using Kind = platform::WriteProblem::Kind;
    switch (kind) {
    case Kind::ReadOnlyFile:
        return Text::ReadOnlyFileReason;
    case Kind::NoPermission:
        return Text::NoPermissionReason;
    case Kind::ReadOnlyFileSystem:
        return Text::ReadOnlyDiskReason;
    case Kind::Unchangeable:
    case Kind::Other: // told in the system's words instead
        break;
    }
    return Text::UnchangeableReason;
}

} // namespace

QString UpdateRun::writeProblemWords(const platform::WriteProblem &problem) const {
    return problem.kind == platform::WriteProblem::Kind::Other ? problem.systemText
                                                               : text(reasonText(problem.kind));
}

bool UpdateRun::readyToWrite() {
    // Every folder the update writes in: the update directory, and each directory a file goes
    // into (or the nearest one above it that exists, where the rest will be made).
    QStringList folders{nearestExistingDirectory(m_installation.updateDir())};
    QSet<QString> seenDirectories, seenFolders{folders.first()};
    for (int k = 0; k < m_files.rowCount(); ++k) {
        const QString &directory = m_files.directory(k);
        if (seenDirectories.contains(directory))
            continue;
        seenDirectories.insert(directory);
        const QString folder = nearestExistingDirectory(m_installation.appDir() + directory);
        if (!seenFolders.contains(folder)) {
            seenFolders.insert(folder);
            folders.append(folder);
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        const std::optional<platform::WriteProblem> problem = platform::folderWriteProblem(folder);
        if (!problem)
            continue;
        m_record.finish(QStringLiteral("failed: the folder %1 cannot be written (%2); nothing was changed")
                            .arg(folder, recordWords(*problem)));
        StopUpdate();
        m_view.showStatus(text(Text::MessageCaption11));
        if (isSilent())
            m_view.closeWindow();
        else
            ask(fillIn(text(Text::ShowMessageText11), {folder, writeProblemWords(*problem)}),
                RunView::Buttons::Ok);
        return false;
    }

    DiskRoom room(m_installation.appDir(), m_installation.updateDir());
    room.count(m_files);
    const std::optional<DiskRoom::Place> tight = room.shortOfRoom();
    if (!tight)
        return true;
    m_record.finish(
        QStringLiteral("failed: not enough free space on the disk of %1: the update needs %2 there, "
                       "%3 are free; nothing was downloaded or changed")
            .arg(tight->folder, bytesText(tight->needed), bytesText(tight->freeBytes)));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption9));
    if (isSilent())
        m_view.closeWindow();
    else
        ask(fillIn(text(Text::ShowMessageText9),
                   {tight->folder, sizeText(tight->needed), sizeText(tight->freeBytes, false),
                    sizeText(tight->needed - tight->freeBytes)}),
            RunView::Buttons::Ok);
    return false;
}

bool UpdateRun::stoppedAsUnwritable(int row) {
    const std::optional<platform::WriteProblem> problem =
        platform::fileWriteProblem(m_files.installedPath(row));
    if (!problem)
        return false;
    restoreInstalledFiles();
    m_record.finish(QStringLiteral("failed: %1 cannot be written (%2); the previous files are back")
                        .arg(rowPath(row), recordWords(*problem)));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption12));
    // The window is in view: a silent run showed it when the user agreed to install.
    ask(fillIn(text(Text::ShowMessageText12), {rowPath(row), writeProblemWords(*problem)}),
        RunView::Buttons::Ok);
    return true;
}

void UpdateRun::noteFailedCopy(int row) {
    // Asked at once, before anything else touches the file system and the reason is lost. A
    // disk that cannot take the whole staged file is full too, whatever the system said.
    m_diskFull = platform::lastFailureWasDiskFull();
    if (m_diskFull)
        return;
    const std::optional<platform::Volume> volume =
        platform::volumeOf(nearestExistingDirectory(m_files.directoryPath(row)));
    m_diskFull = volume && volume->freeBytes < QFileInfo(m_files.stagedPath(row)).size();
}

bool UpdateRun::stoppedOnFullDisk(int row) {
    if (!std::exchange(m_diskFull, false))
        return false;
    restoreInstalledFiles();
    // What the next attempt needs there, with the previous files back: every file put in place.
    DiskRoom room(m_installation.appDir(), m_installation.updateDir());
    room.count(m_files);
    const std::optional<DiskRoom::Place> place = room.placeOfRow(m_files, row);
    const QString folder = place ? place->folder : m_files.directoryPath(row);
    const qint64 needed = place ? place->needed : QFileInfo(m_files.stagedPath(row)).size();
    m_record.finish(
        QStringLiteral("failed: the disk of %1 became full while %2 was put in place (the update "
                       "needs %3 there, %4 are free now); the previous files are back")
            .arg(folder, rowPath(row), bytesText(needed), bytesText(place ? place->freeBytes : 0)));
    StopUpdate();
    m_view.showStatus(text(Text::MessageCaption10));
    ask(fillIn(text(Text::ShowMessageText10), {rowPath(row), folder, sizeText(needed)}),
        RunView::Buttons::Ok);
    return true;
}
