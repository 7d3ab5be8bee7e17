#pragma once

#include "FileTable.h"
#include "Installation.h"
#include "RunRecord.h"
#include "RunView.h"
#include "config/LanguageTexts.h"
#include "manifest/FileDigests.h"
#include "manifest/FilePatch.h"
#include "manifest/ManifestRow.h"
#include "platform/HttpClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

class FileSource;
class ManifestLines;
namespace platform {
struct WriteProblem;
}

// One updater's run: the phases under their designed names, in sequence, with their progress
// points and cancel checks. Each phase hands over only to the next one (Start, CheckUpdateInfo,
// DownloadFiles, InstallFiles, VerifyFiles) and calls only the helpers below it. What the
// phases read has an owner beside the run: the installation (directories, Config.ini, the
// lock), the file table, the file source planning builds for the download. The run keeps the
// launch mode and option, the cancel request, the manifest, the new version and the language
// texts. It knows no widgets: it shows and asks through its RunView, and a phase that must
// stop calls StopUpdate and returns.
class UpdateRun : public QObject {
    Q_OBJECT
    friend struct UpdateRunState; // read access for the tests

public:
    explicit UpdateRun(RunView &view, QObject *parent = nullptr);
    ~UpdateRun() override;

    // Start-up, in the window's creation order: the command-line parameters (only the first two
    // count), then the directories of the installation (ending with '/') with the language
    // Config.ini names.
    void takeParameters(const QStringList &params);
    void setUpInstallation(const QString &appDir);
    // One updater per installation: true when this one holds the installation's lock, which the
    // system gives up when the process ends, however it ends.
    bool claimInstallation();
    // Another updater holds the installation: a visible run says so, and the program ends
    // without touching anything.
    void refuseAsSecondUpdater();
    // A silent run ("hide"): no window until it must ask before installing.
    bool isSilent() const;
    // The start-up timer begins the update by itself.
    bool startsByItself() const;

    // What the window's handlers hand over.
    void SpeedButton2Click(); // Start
    void SpeedButton1Click(); // Cancel
    void FormClose();         // the window closes: the manifest is released at once
    // A silent run that stopped without showing its window ends.
    void endIfStoppedSilently();
    // What an installation killed part-way left is finished or undone, before anything else:
    // at start-up, and again at each Start. False when a file could not be put back, and no
    // new installation may begin.
    bool finishInterruptedInstallation();

    // Progress, abort.
    void SetProgress(qint32 Percent, int Wait);
    void StopUpdate();
    // An error ended the run (it is reported next): the window says so and is ready for
    // another Start.
    void stopOnError();

    // The manifest.
    QString ReadInfoString(const QString &Key, const QString &Default) const;
    qint32 ReadInfoInteger(const QString &Key, qint32 Default) const;

    // The phases.
    void CheckUpdateInfo();
    void DownloadFiles(FileSource &source);
    void IdFTP1Work(qint64 Count);
    void InstallFiles();
    void VerifyFiles();

    // File helpers.
    QString GetFileMD5(const QString &Path);
    bool IsFileInUse(const QString &Path);
    bool CreateDirChain(const QString &Path);
    void DeleteLocalFiles(const QString &Suffix);

    // Language texts.
    void LoadLanguage(const QString &Path);
    QString text(Text id) const;

    FileTable &files() { return m_files; }
    const FileTable &files() const { return m_files; }

private:
    RunView &m_view;

    QString RunMode;
    QString RunOption;
    // The manifest fetched, released as soon as the window closes.
    std::unique_ptr<ManifestLines> UpdateInfo;
    // The window has closed: the phases still running below end at their next test.
    bool m_windowClosed = false;
    bool CancelFlag = false;
    QString NewVersion;
    // The three directories (entries 0 to 2, see CaptionEntries.h) and the 18 texts of the
    // language table (entries 4 to 21); entry 3 is never used.
    std::array<QString, 22> FormCaptionText;
    // The language texts added later, in optionalLanguageTexts() order.
    std::array<QString, OptionalTextCount> m_addedTexts;

    platform::HttpClient IdHTTP1;
    // The file the download phase is fetching, and the source it comes from while it runs:
    // StopUpdate and a cancel seen in the progress close that source.
    struct Transfer {
        QString DownloadText;
        qint32 FileSizeKB = 0;
        qint32 FilePercent = 0;
        // The file's exact size, and since when it travels: for the time left.
        qint64 FileSize = 0;
        QElapsedTimer Started;
        FileSource *source = nullptr;
    } m_transfer;
    FileTable m_files;

    // True while Start's handler runs, with every phase below it.
    bool m_runUnderWay = false;
    // A silent run has shown its window to ask before installing.
    bool m_revealed = false;
    // What the text pane shows.
    QString m_notes;
    // Backups left by an interrupted installation beside files that are current now.
    QStringList m_staleBackups;
    // The files the release removes: as the manifest lists them, then (after planning) those
    // that still are the previous release's files.
    QList<ManifestRemoval> m_removals;
    // The digests planning found of installed files that differ from their rows and have
    // patches, by manifest number: a patch's base is checked against them.
    QHash<qint32, FileDigests> m_installedDigests;
    // What the trust check found: whether the manifest had to be signed with the maker's key
    // (then it names a SHA-256 for every file), and the signature's time, recorded with the
    // version it installs.
    struct Trust {
        bool signatureRequired = false;
        std::optional<qint64> signedAt;
    } m_trust;
    Installation m_installation;
    // Update/update.log: what each run did, for the administrator.
    RunRecord m_record;

    // The parts of CheckUpdateInfo: the file table from the manifest, each row against the
    // installed and staged files, and going on by the manifest's mode. The first two return
    // false when the run has stopped.
    bool readRows();
    bool classifyRows();
    void goOnByMode();

    // Helpers of the phases.
    enum class ManifestTrust { Trusted, Refused, Expired };
    // Whether the manifest may be read: signed by a key the installation trusts (when it trusts
    // any), not older than the one installed, for this product, not expired. The signature's
    // fetch keeps to the manifest's deadline. `problem` says why not (for an expired one: when
    // it expired).
    ManifestTrust manifestTrust(const QByteArray &manifest, QDeadlineTimer deadline, QString &problem);
    void startRun();
    void noteSignature(ManifestTrust trust, const QString &problem);
    // Text for the record: the maker's server without the user information its address may hold.
    QString recorded(const QString &text) const;
    void noteThePlan(qint32 listed);
    void noteInstalled(int row);
    QString startLine() const;
    // A row's path as the installation has it, for the record.
    QString rowPath(int row) const;
    bool matchesRow(const QString &path, int row);
    // A regular file lies at path and matches the row: matchesRow after a file-exists test. For
    // the installed file of a row with patches, keeps the digests of one that does not match.
    bool matchingFileAt(const QString &path, int row, bool installed = false);
    void refuseUnverifiable(const QString &key, const QString &value, const QString &problem);
    void loadNotes(const QString &path);
    void showNotes(const QString &text);
    void writeInstalledVersion();
    void dropStaleBackups();
    // The names of the entries of the update directory.
    QSet<QString> stagedNames() const;
    // currentNames: current files that have a staged copy.
    void dropUnneededStagedCopies(const QStringList &currentNames);
    void offerDownloadPage(const QString &question);
    void refuseManifestEntry(const QString &key, const QString &path, const QString &problem);
    // The source the manifest names for its files: the FTP server, or a web server.
    std::unique_ptr<FileSource> fileSource() const;
    // False when the file was refused for being larger than it may be.
    bool fetchWhole(FileSource &source, const FileRow &row, const QString &staged);
    // The patch the manifest offers for row i whose base is the installed file, if any.
    std::optional<FilePatch> patchFor(int i);
    // Makes row i's staged copy from the installed file and a patch, checked as a download is;
    // false when there is no patch for it or the patch did not give the file (the whole file
    // is fetched then). Throws only when the run is stopped.
    bool fetchByPatch(FileSource &source, int i, const QString &staged);
    // The run's one ending: the manifest is released, the window closes and the program ends.
    void endProgram();
    void dropPartialDownloads();
    // The journal of the files the installation is about to change, written before the first
    // is touched; false when it could not be.
    bool writeJournal();
    // Puts every row's backup back (a file the installation added is removed) and drops the
    // journal.
    void restoreInstalledFiles();
    // Flushes the directories of the rows' installed files, after a group of renames there.
    void syncRowDirectories();
    // The files the release removes: read before the rows (false when the run stopped on a
    // refusal), dropped where the release lists the path as a file, kept only where the
    // previous release's file lies, renamed to their backups during the installation, and
    // then dropped with the commit or put back with a rollback.
    bool readRemovals();
    void forgetRemovalOf(const QString &directory, const QString &name);
    void planRemovals();
    void removeFiles();
    void dropRemovalBackups();
    void restoreRemovedFiles();
    QString removalPath(const ManifestRemoval &removal) const;
    QString inUseQuestion(int row) const;
    // What stands in the way of writing, said plainly (WriteChecks.cpp). Before the download:
    // true when every folder the update writes can be written and its disks can take what it
    // needs, else the run stops saying which and what to do.
    bool readyToWrite();
    // During the installation: row's installed file cannot be written (not: is in use), so the
    // previous files go back and the run stops saying why; true then.
    bool stoppedAsUnwritable(int row);
    // A copy into place failed: whether for a full disk, told by stoppedOnFullDisk, which puts
    // the previous files back and stops the run saying where and how much is needed.
    void noteFailedCopy(int row);
    bool stoppedOnFullDisk(int row);
    QString writeProblemWords(const platform::WriteProblem &problem) const;
    // The copy that failed last did so because its disk was full.
    bool m_diskFull = false;
    RunView::Answer ask(const QString &text, RunView::Buttons buttons);
};
