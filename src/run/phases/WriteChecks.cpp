/*
 * Finds out whether an update can be written, and ends the run with an explanation when it can't.
 * Before the download, readyToWrite() tests the folders first and the disk space after them.
 * During the installation the two stoppedAs/stoppedOn checks put the previous files back before
 * they report. noteFailedCopy() has to run right after a failed copy, since it leaves the answer
 * in m_diskFull for stoppedOnFullDisk() to use up. A stop is told twice: in fixed English for the
 * run's record, and in the window's language for the user.
 */
#include "WriteChecks.h"

#include "DiskRoom.h"
#include "InstalledFiles.h"
#include "run/RunContext.h"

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
    // Other has no wording of its own, so the system's message goes into the record as it is.
    return problem.systemText;
}

QString bytesText(qint64 bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Reached only through writeProblemWords(), which has already dealt with Other; the value after
// the switch is thus the text for Unchangeable.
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

// The window's counterpart of recordWords(): a known kind is told in the window's language, Other
// in whatever words the system gave.
QString WriteChecks::writeProblemWords(const platform::WriteProblem &problem) const {
    return problem.kind == platform::WriteProblem::Kind::Other ? problem.systemText
                                                               : m_context.text(reasonText(problem.kind));
}

bool WriteChecks::readyToWrite() {
    RunContext &c = m_context;
    const Installation &installation = c.installation;
    const FileTable &files = c.files;
    // Every folder the update writes in: the update directory, and each directory a file goes
    // into (or the nearest one above it that exists, where the rest will be made).
    QStringList folders{nearestExistingDirectory(installation.updateDir())};
    // Two sets, because different directories can end at the same folder: if a/b and a/c are both
    // missing below an existing a, both resolve to a, which is tested once. seenDirectories spares
    // the search for rows that share a directory; seenFolders starts with the update directory's
    // folder, already in the list.
    QSet<QString> seenDirectories, seenFolders{folders.first()};
    for (int k = 0; k < files.rowCount(); ++k) {
        const QString &directory = files.directory(k);
        if (seenDirectories.contains(directory))
            continue;
        seenDirectories.insert(directory);
        const QString folder = nearestExistingDirectory(installation.appDir() + directory);
        if (!seenFolders.contains(folder)) {
            seenFolders.insert(folder);
            folders.append(folder);
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        const std::optional<platform::WriteProblem> problem = platform::folderWriteProblem(folder);
        // The first folder with a problem ends the run; later ones are not tested.
        if (!problem)
            continue;
        c.record.finish(QStringLiteral("failed: the folder %1 cannot be written (%2); nothing was changed")
                            .arg(folder, recordWords(*problem)));
        c.StopUpdate();
        c.view.showStatus(c.text(Text::MessageCaption11));
        // A silent run has nobody to answer a question, so its window closes and only the record
        // tells why.
        if (c.launch.isSilent())
            c.view.closeWindow();
        else
            c.ask(fillIn(c.text(Text::ShowMessageText11), {folder, writeProblemWords(*problem)}),
                  RunView::Buttons::Ok);
        return false;
    }

    // Room is measured only once every folder has passed, so a folder that cannot be written is
    // reported ahead of a full disk.
    DiskRoom room(installation.appDir(), installation.updateDir());
    room.count(files);
    const std::optional<DiskRoom::Place> tight = room.shortOfRoom();
    if (!tight)
        return true;
    c.record.finish(
        QStringLiteral("failed: not enough free space on the disk of %1: the update needs %2 there, "
                       "%3 are free; nothing was downloaded or changed")
            .arg(tight->folder, bytesText(tight->needed), bytesText(tight->freeBytes)));
    c.StopUpdate();
    c.view.showStatus(c.text(Text::MessageCaption9));
    // The last figure is what is still to be freed: with 500 MB needed and 300 MB free, it is 200
    // MB.
    if (c.launch.isSilent())
        c.view.closeWindow();
    else
        c.ask(fillIn(c.text(Text::ShowMessageText9),
                     {tight->folder, sizeText(tight->needed), sizeText(tight->freeBytes, false),
                      sizeText(tight->needed - tight->freeBytes)}),
              RunView::Buttons::Ok);
    return false;
}

bool WriteChecks::stoppedAsUnwritable(int row, InstalledFiles &installed) {
    RunContext &c = m_context;
    const FileTable &files = c.files;
    const std::optional<platform::WriteProblem> problem =
        platform::fileWriteProblem(files.installedPath(row));
    // False leaves everything as it was, so the caller can look for another cause of the failure.
    if (!problem)
        return false;
    // Restored before the record is finished, because the record states that the previous files
    // are back.
    installed.restore();
    c.record.finish(QStringLiteral("failed: %1 cannot be written (%2); the previous files are back")
                        .arg(c.rowPath(row), recordWords(*problem)));
    c.StopUpdate();
    c.view.showStatus(c.text(Text::MessageCaption12));
    // The window is in view: a silent run showed it when the user agreed to install.
    c.ask(fillIn(c.text(Text::ShowMessageText12), {c.rowPath(row), writeProblemWords(*problem)}),
          RunView::Buttons::Ok);
    return true;
}

void WriteChecks::noteFailedCopy(int row) {
    const FileTable &files = m_context.files;
    // Asked at once, before anything else touches the file system and the reason is lost. A
    // disk that cannot take the whole staged file is full too, whatever the system said.
    m_diskFull = platform::lastFailureWasDiskFull();
    if (m_diskFull)
        return;
    // The row's directory may not have been made yet, so the volume is looked up from the nearest
    // one that exists.
    const std::optional<platform::Volume> volume =
        platform::volumeOf(nearestExistingDirectory(files.directoryPath(row)));
    // With 4 MB free and a staged file of 10 MB the disk counts as full; with exactly 10 MB free
    // it does not. When the volume cannot be told, the flag stays false.
    m_diskFull = volume && volume->freeBytes < QFileInfo(files.stagedPath(row)).size();
}

bool WriteChecks::stoppedOnFullDisk(int row, InstalledFiles &installed) {
    RunContext &c = m_context;
    const Installation &installation = c.installation;
    const FileTable &files = c.files;
    // Reading the flag clears it, so one failed copy is reported once and a later call needs a new
    // noteFailedCopy() to return true.
    if (!std::exchange(m_diskFull, false))
        return false;
    installed.restore();
    // What the next attempt needs there, with the previous files back: every file put in place.
    DiskRoom room(installation.appDir(), installation.updateDir());
    room.count(files);
    // Without a place for the row, the message falls back to the row's own directory and the size
    // of its staged file, and the record gives the free space as 0.
    const std::optional<DiskRoom::Place> place = room.placeOfRow(files, row);
    const QString folder = place ? place->folder : files.directoryPath(row);
    const qint64 needed = place ? place->needed : QFileInfo(files.stagedPath(row)).size();
    c.record.finish(
        QStringLiteral("failed: the disk of %1 became full while %2 was put in place (the update "
                       "needs %3 there, %4 are free now); the previous files are back")
            .arg(folder, c.rowPath(row), bytesText(needed), bytesText(place ? place->freeBytes : 0)));
    c.StopUpdate();
    c.view.showStatus(c.text(Text::MessageCaption10));
    c.ask(fillIn(c.text(Text::ShowMessageText10), {c.rowPath(row), folder, sizeText(needed)}),
          RunView::Buttons::Ok);
    return true;
}
