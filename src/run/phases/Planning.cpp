#include "Planning.h"

#include "Backups.h"
#include "run/RunContext.h"

#include "manifest/DottedVersion.h"
#include "manifest/FileDigests.h"
#include "manifest/ManifestKeys.h"
#include "manifest/StagingLayout.h"
#include "platform/FileSystem.h"
#include "run/sources/FileSources.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

Planning::Planning(RunContext &context)
    : m_context(context) {}

std::optional<Plan> Planning::plan() {
    m_context.SetProgress(5, 500);
    m_context.view.showStatus(m_context.text(Text::StateCaption2));
    // Closed during the pause: the manifest is gone and must not be read.
    if (m_context.CancelFlag.windowClosed() || !m_context.UpdateInfo) {
        m_context.StopUpdate();
        return std::nullopt;
    }
    {
        const Manifest &manifest = *m_context.UpdateInfo;
        m_plan.NewVersion = manifest.version;
        m_plan.manifest = manifest;
        if (!readRemovals(manifest) || !readRows(manifest))
            return std::nullopt;
    }
    m_context.SetProgress(10, 500);
    if (!classifyRows())
        return std::nullopt;
    m_context.SetProgress(15, 500);
    if (m_context.CancelFlag.windowClosed()) {
        m_context.StopUpdate();
        return std::nullopt;
    }
    noteThePlan();
    planRemovals();
    return std::move(m_plan);
}

bool Planning::readRemovals(const Manifest &manifest) {
    // Bounded by what the manifest can hold, like its count of files.
    const qint32 listed = qint32(std::min<qsizetype>(manifest.removeCount.value(), manifest.keyCount()));
    for (qint32 i = 0; i < listed; ++i) {
        std::variant<ManifestRemoval, RowRefusal> read = manifest.removal(i);
        if (const RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
            refuse(*refusal);
            return false;
        }
        m_plan.removals.append(std::get<ManifestRemoval>(read));
    }
    return true;
}

bool Planning::readRows(const Manifest &manifest) {
    const qint32 n = manifest.fileCount.value();
    m_plan.listed = n;
    FileTable &files = m_context.files;
    bool stopped = false;
    std::optional<RowRefusal> refused;
    {
        // The view hears of the rows once, when all are in.
        const FileTable::Batch batch(files);
        files.clear();
        // Room for the rows at once: growing the table row by row held old and new rows side by side. The
        // count comes from the server, so the room it gets is bounded by the keys the manifest holds; rows
        // beyond that (missing keys) grow the table as before. The names are part of the manifest's text,
        // which bounds the room they can take.
        files.reserve(int(std::min<qsizetype>(n, manifest.keyCount())), manifest.size());

        for (qint32 i = 0; i < n; ++i) {
            if (m_context.CancelFlag) {
                stopped = true;
                break;
            }
            // Among the rows refused: a path naming one of the installation's own files (Config.ini,
            // Update/, the lock, a backup, the journal's name), in the rules the publisher keeps too.
            std::variant<ManifestRow, RowRefusal> read = manifest.row(i);
            if (RowRefusal *refusal = std::get_if<RowRefusal>(&read)) {
                refused = std::move(*refusal);
                break;
            }
            ManifestRow &taken = std::get<ManifestRow>(read);
            FileRow row{std::move(taken.name), std::move(taken.md5), FileStatus::Ready,
                        std::move(taken.directory)};
            row.sha256 = std::move(taken.sha256);
            row.size = taken.size;
            row.manifestIndex = i;
            if (!m_plan.removals.isEmpty())
                forgetRemovalOf(row.directory, row.name);
            // A patch's base is checked against the installed file's SHA-256, which only a row
            // that names one has read.
            if (!row.sha256.isEmpty()) {
                if (QList<FilePatch> offered = manifest.patches(i); !offered.isEmpty())
                    m_offered.insert(i, std::move(offered));
            }
            files.append(row);
        }
        files.squeeze();
        if (!stopped && !refused)
            refused = layOutStagedCopies(manifest);
    }
    if (stopped) {
        m_context.StopUpdate();
        return false;
    }
    if (refused) {
        refuse(*refused);
        return false;
    }
    return true;
}

std::optional<RowRefusal> Planning::layOutStagedCopies(const Manifest &manifest) {
    // Every row of the manifest is still in the table, at its manifest number: the layout is
    // the one the publisher laid the files out by.
    FileTable &files = m_context.files;
    const StagingLayout layout = stagingLayout(files.rowCount(), [&files](qsizetype k) {
        return ManifestPath{files.directory(int(k)), files.name(int(k))};
    });
    if (const std::optional<StagingRefusal> &refusal = layout.refusal) {
        const QString other = ManifestKey::file(refusal->other);
        return RowRefusal{RowRefusal::Kind::UnsafePath, ManifestKey::file(refusal->file),
                          manifest.ReadInfoString(ManifestKey::file(refusal->file), QString()),
                          refusal->other < 0
                              ? refusal->problem
                              : QStringLiteral("it and %1%2 cannot both be staged in Update/: %3")
                                    .arg(other, manifest.ReadInfoString(other, QString()), refusal->problem)};
    }
    for (int k = 0; k < files.rowCount(); ++k) {
        if (layout.byPath.testBit(k))
            files.setStagedByPath(k);
    }
    return std::nullopt;
}

bool Planning::classifyRows() {
    // Last row first, so removing a row keeps the indices of the rows still to visit. Of the
    // current files, only the names that have a staged copy are kept for the clean-up after.
    FileTable &files = m_context.files;
    const QSet<QString> stagedCopies = stagedNames();
    QStringList currentNames;
    Backups backups(files);
    // The view hears of the rows dropped and changed once, at the end.
    std::optional<FileTable::Batch> batch(std::in_place, files);
    for (int k = files.rowCount() - 1; k >= 0; --k) {
        if (m_context.CancelFlag) {
            batch.reset();
            m_context.StopUpdate();
            return false;
        }
        const QString installed = files.installedPath(k);
        const QString staged = files.stagedPath(k);
        if (matchingFileAt(installed, k, true)) {
            files.setStatus(k, FileStatus::Complete);
            if (backups.isFile(k))
                m_plan.staleBackups.append(files.backupPath(k));
            if (k == 0)
                m_plan.notes = m_context.showNotesFrom(installed);
            if (const QString name = files.stagedName(k); hasStagedCopy(stagedCopies, k))
                currentNames.append(name);
            files.remove(k);
        } else if (matchingFileAt(staged, k)) {
            files.setStatus(k, FileStatus::Download);
        }
    }
    batch.reset();
    dropUnneededStagedCopies(currentNames);
    return true;
}

bool Planning::matchingFileAt(const QString &path, int row, bool installed) {
    // Planning asks this of every file of the manifest: the file is opened once, and what is
    // not a regular file is never read.
    const FileRow r = m_context.files.row(row);
    const std::optional<FileDigests> digests = digestsOfRegularFile(path, !r.sha256.isEmpty());
    const bool matches = digests && digests->matches(r.md5, r.sha256);
    // An installed file that a patch may turn into the new one: the patch's base is checked
    // against the digests read here, and the file need not be read again for them.
    if (installed && !matches && digests && !digests->sha256.isEmpty())
        choosePatch(r.manifestIndex, *digests);
    return matches;
}

void Planning::choosePatch(qint32 index, const FileDigests &installed) {
    const auto offered = m_offered.constFind(index);
    if (offered == m_offered.constEnd())
        return;
    // Both digests of the base must match: the patch rebuilds the file only from those bytes.
    for (const FilePatch &patch : *offered) {
        if (patch.baseSha256 == installed.sha256 && patch.baseMd5 == installed.md5Text) {
            m_plan.patches.insert(index, patch);
            return;
        }
    }
}

Planning::Next Planning::nextStep(const Plan &plan) {
    FileTable &files = m_context.files;
    const Launch &launch = m_context.launch;
    if (files.rowCount() == 0 && plan.removals.isEmpty()) {
        m_context.record.finish(
            QStringLiteral("nothing to do: every file of version %1 is current").arg(plan.NewVersion));
        if (launch.RunMode == QLatin1String("show") || launch.RunMode.isEmpty()) {
            m_context.SetProgress(100, 0);
            m_context.view.showStatus(m_context.text(Text::StateCaption9));
            m_context.ask(m_context.text(Text::ShowMessageText4), RunView::Buttons::Ok);
            for (const QString &backup : plan.staleBackups)
                platform::removeFile(backup);
            m_context.recordInstalled(plan.NewVersion, plan.manifest.trust.signedAt);
            m_context.view.showRunning(false);
        } else if (launch.isSilent()) {
            m_context.view.closeWindow();
        }
        return Next::Done;
    }

    m_context.view.showVersion(m_context.text(Text::MessageCaption1) + plan.NewVersion);
    const qint32 mode = plan.manifest.mode.value();
    if (mode == 0) {
        if (const std::optional<QString> tooOld = belowMinimumVersion(plan.manifest.minimumVersion)) {
            m_context.record.finish(QStringLiteral("the download page was offered: ") + *tooOld);
            return Next::DownloadPage;
        }
        return Next::Download;
    }
    if (mode == 1) {
        m_context.record.finish(QStringLiteral("the download page was offered (Mode=1)"));
        return Next::DownloadPage;
    }
    m_context.record.finish(QStringLiteral("nothing done: Mode=%1 is neither 0 nor 1").arg(mode));
    return Next::Done;
}

std::optional<QString> Planning::belowMinimumVersion(const QString &minimum) const {
    if (minimum.isEmpty())
        return std::nullopt;
    // A version that cannot be compared cannot show that it is recent enough: the download page
    // (a whole installation) always works, an update in place may not.
    const std::optional<DottedVersion> oldest = DottedVersion::parse(minimum);
    if (!oldest)
        return QStringLiteral(
                   "the release names MinimumVersion=%1, which is no version of dotted numbers, so "
                   "no installation can be shown to be recent enough to update in place")
            .arg(minimum);
    const QString recorded = m_context.installation.recordedVersion();
    if (recorded.isEmpty())
        return QStringLiteral("Config.ini records no installed version ([Version] Version), so the "
                              "installation cannot be shown to be MinimumVersion=%1 or later, the oldest "
                              "this release updates in place")
            .arg(minimum);
    const std::optional<DottedVersion> installed = DottedVersion::parse(recorded);
    if (!installed)
        return QStringLiteral("the installed version \"%1\" is no version of dotted numbers, so it cannot "
                              "be shown to be MinimumVersion=%2 or later, the oldest this release updates "
                              "in place")
            .arg(recorded, minimum);
    if (*installed < *oldest)
        return QStringLiteral("the installed version %1 is older than MinimumVersion=%2, the oldest this "
                              "release updates in place")
            .arg(recorded, minimum);
    return std::nullopt;
}

void Planning::noteThePlan() {
    const FileTable &files = m_context.files;
    RunRecord &record = m_context.record;
    record.note(QStringLiteral("plan: version %1, %2 files listed, %3 to update")
                    .arg(m_plan.NewVersion)
                    .arg(m_plan.listed)
                    .arg(files.rowCount()));
    for (int k = 0; k < files.rowCount(); ++k) {
        // The record's own file would be overwritten by this file's staged copy, and would spoil it.
        if (files.stagedName(k) == QLatin1String("update.log"))
            record.suspend(QStringLiteral("the release has a file named update.log, whose download takes the "
                                          "record's place: nothing more is recorded of this run"));
        record.noteFile(files.row(k).status == FileStatus::Download
                            ? QStringLiteral("planned (downloaded before)")
                            : QStringLiteral("planned"),
                        m_context.rowPath(k));
    }
}

void Planning::forgetRemovalOf(const QString &directory, const QString &name) {
    // A path the release still lists is its file, whatever an older list says.
    // Letter case aside: on a file system that ignores it, the two are one file.
    m_plan.removals.removeIf([&](const ManifestRemoval &r) {
        return r.directory.compare(directory, Qt::CaseInsensitive) == 0 &&
               r.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

void Planning::planRemovals() {
    QList<ManifestRemoval> planned;
    for (const ManifestRemoval &removal : std::as_const(m_plan.removals)) {
        const QString path = m_context.installation.appDir() + removal.directory + removal.name;
        if (!QFileInfo(path).isFile())
            continue; // gone already, or never there
        // A signed release vouches for the file it removes with its SHA-256, as for those it installs.
        const bool vouched = !removal.sha256.isEmpty() || !m_plan.manifest.trust.signatureRequired;
        const bool previousFile = vouched && regularFileHolds(path, removal.md5, removal.sha256);
        // A file changed since the previous release was installed (the user's own settings,
        // say) is not the release's to remove, and neither is the running updater.
        if (!previousFile || platform::isOwnProgram(path)) {
            m_context.record.noteFile(QStringLiteral("kept (not the file the previous release installed)"),
                                      removal.directory + removal.name);
            continue;
        }
        planned.append(removal);
        m_context.record.noteFile(QStringLiteral("planned for removal"), removal.directory + removal.name);
    }
    m_plan.removals = planned;
}

bool Planning::hasStagedCopy(const QSet<QString> &stagedNames, int k) const {
    const FileTable &files = m_context.files;
    if (!files.stagedByPath(k))
        return stagedNames.contains(files.name(k));
    // Copies staged by path are few (files of repeated names): each is looked at itself.
    return stagedNames.contains(ByPathDirectory) && QFileInfo(files.stagedPath(k)).isFile();
}

QSet<QString> Planning::stagedNames() const {
    // The update directory is read once, instead of being asked about each current file.
    const QStringList entries =
        QDir(m_context.installation.updateDir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    return QSet<QString>(entries.cbegin(), entries.cend());
}

void Planning::dropUnneededStagedCopies(const QStringList &currentNames) {
    // A staged copy of a file that is already current is what an installation stopped between
    // its commit and its clean-up left behind; nothing will ever use it. A row still to update
    // under the same staged name keeps it.
    if (currentNames.isEmpty())
        return;
    const FileTable &files = m_context.files;
    QSet<QString> stillNeeded;
    for (int k = 0; k < files.rowCount(); ++k)
        stillNeeded.insert(files.stagedName(k));
    bool byPath = false;
    for (const QString &name : currentNames) {
        const QString staged = m_context.installation.updateDir() + name;
        if (!stillNeeded.contains(name) && QFileInfo(staged).isFile())
            platform::removeFile(staged);
        byPath = byPath || name.contains(u'/');
    }
    if (byPath)
        dropEmptyStagingFolders(m_context.installation.updateDir());
}

void Planning::refuse(const RowRefusal &refusal) {
    RunContext &c = m_context;
    if (refusal.kind == RowRefusal::Kind::UnsafePath) {
        c.record.finish(
            QStringLiteral("refused: %1%2 (%3)").arg(refusal.key, refusal.value, refusal.problem));
        c.StopUpdate();
        c.view.showStatus(c.text(Text::MessageCaption4) + refusal.key + refusal.value + QStringLiteral(" (") +
                          refusal.problem + QLatin1Char(')'));
        return;
    }
    // The value is a digest or nothing: no secret.
    c.record.finish(QStringLiteral("refused: %1%2: %3").arg(refusal.key, refusal.value, refusal.problem));
    c.StopUpdate();
    c.view.showStatus(c.text(Text::MessageCaption6) + QStringLiteral(" (") + refusal.key + refusal.value +
                      QStringLiteral(": ") + refusal.problem + QLatin1Char(')'));
}
