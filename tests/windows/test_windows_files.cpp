// The Windows platform layer against the real system (under Wine on the build machine): a file
// held by another process, long and Chinese names, the one-step replacements, backups as hard
// links, the program's own file, a running program replacing its own file (and the recovery
// after it was killed doing so), waiting for a process, code page 936 and the digests.
#include "manifest/FileDigests.h"
#include "platform/CodePages.h"
#include "platform/DiskSpace.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/MappedFile.h"
#include "platform/ProcessEnd.h"
#include "platform/TextFile.h"
#include "platform/WriteAccess.h"
#include "run/Installation.h"
#include "run/phases/InstallJournal.h"
#include "run/phases/InstallRecovery.h"
#include "support/TempInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A second Windows process holding `path` until it is stopped.
class Holder {
public:
    explicit Holder(const QString &path, const QString &sharing = QString()) {
        QStringList arguments{QDir::toNativeSeparators(path)};
        if (!sharing.isEmpty())
            arguments << sharing;
        m_process.start(QStringLiteral(TEST_HOLD_FILE), arguments);
        m_held = m_process.waitForStarted() && m_process.waitForReadyRead(60000) &&
                 m_process.readLine().trimmed() == "held";
    }
    ~Holder() { release(); }
    bool held() const { return m_held; }
    qint64 pid() const { return m_process.processId(); }
    void release() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
    bool m_held = false;
};

TEST(WindowsInUse, AFileHeldWithoutSharingIsInUseUntilItIsReleased) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Tool.dll");
    write(path, "old");
    EXPECT_FALSE(platform::isFileInUse(path));
    {
        Holder holder(path);
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(platform::isFileInUse(path));
        // In use is not unwritable: the run asks the user to close the program, not to fix rights.
        EXPECT_FALSE(platform::fileWriteProblem(path).has_value());
        // The system names the holder where it can; where it names one, it is that process.
        if (const std::optional<platform::FileHolder> named = platform::processHolding(path)) {
            EXPECT_EQ(named->pid, holder.pid());
        }
        holder.release();
    }
    EXPECT_FALSE(platform::isFileInUse(path));
    EXPECT_TRUE(platform::replaceFileContents(path, "new"));
    EXPECT_EQ(contentsOf(path), "new");
}

TEST(WindowsInUse, SharingForReadingStillCountsAndTheRunWaitsForTheHolderToEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Orvendal.exe");
    write(path, "program");
    Holder holder(path, QStringLiteral("read"));
    ASSERT_TRUE(holder.held());
    // Another process may read it, but nobody may take it over.
    EXPECT_EQ(contentsOf(path), "program");
    EXPECT_TRUE(platform::isFileInUse(path));
    EXPECT_FALSE(platform::waitForProcessEnd(holder.pid(), 100));
    const qint64 pid = holder.pid();
    holder.release();
    EXPECT_TRUE(platform::waitForProcessEnd(pid, 60000));
    EXPECT_FALSE(platform::isFileInUse(path));
}

TEST(WindowsInUse, MissingReadOnlyAndDirectoriesCannotBeTakenOver) {
    QTemporaryDir dir;
    EXPECT_TRUE(platform::isFileInUse(dir.filePath("missing.dll")));
    EXPECT_TRUE(platform::isFileInUse(dir.path()));
    const QString readOnly = dir.filePath("readonly.dat");
    write(readOnly, "x");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
    EXPECT_TRUE(platform::isFileInUse(readOnly));
    const std::optional<platform::WriteProblem> problem = platform::fileWriteProblem(readOnly);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, platform::WriteProblem::Kind::ReadOnlyFile);
    EXPECT_FALSE(platform::folderWriteProblem(dir.path()).has_value());
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(WindowsInUse, TheProgramItselfIsItsOwnAndNoOtherFileIs) {
    const QString own = QCoreApplication::applicationFilePath();
    EXPECT_TRUE(platform::isOwnProgram(own));
    EXPECT_EQ(platform::runningProgramDirectory(), QFileInfo(own).absolutePath() + QLatin1Char('/'));
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.exe");
    ASSERT_TRUE(QFile::copy(own, copy));
    EXPECT_FALSE(platform::isOwnProgram(copy));
}

// A second Windows process that runs from a copy of tests/windows/own_program.cpp at `path` and
// changes its own file as it is told, one command at a time.
class OwnProgram {
public:
    explicit OwnProgram(const QString &path, const QString &killAtStep = QString()) {
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/" TEST_OWN_PROGRAM);
        m_copied = QFile::copy(built, path);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The DLLs it needs lie beside the built program, not beside its copy.
        environment.insert(QStringLiteral("PATH"),
                           QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + u';' +
                               environment.value(QStringLiteral("PATH")));
        if (!killAtStep.isEmpty())
            environment.insert(QStringLiteral("ORVENDAL_KILL_AT_FILE_STEP"), killAtStep);
        m_process.setProcessEnvironment(environment);
        m_process.start(path, QStringList());
        m_started = m_copied && m_process.waitForStarted(60000);
    }
    ~OwnProgram() { end(); }
    bool started() const { return m_started; }
    // Its answer, or nothing when it ended (killed) instead.
    QString ask(const QString &command) {
        m_process.write(command.toUtf8() + '\n');
        while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Ends it and waits until it has.
    bool end() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            m_process.waitForFinished(60000);
        }
        return m_process.state() == QProcess::NotRunning;
    }

private:
    QProcess m_process;
    bool m_copied = false;
    bool m_started = false;
};

QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList setAsideIn(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.orvendal-old")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The running program cannot be replaced or removed, only renamed: backed up, it moves to its
// backup's name and a copy takes its own, so the new one can be renamed over that; the commit
// sets the old one aside, hidden, until it has ended.
TEST(WindowsFiles, TheRunningProgramMovesToItsBackupAndTheCommitSetsItAsideUntilItHasEnded) {
    QTemporaryDir dir;
    const QString program = dir.filePath("orvendal-updater.exe");
    const QString backup = program + ".bak";
    const QString next = dir.filePath("next.exe");
    write(next, "the next program");
    OwnProgram own(program);
    ASSERT_TRUE(own.started());
    const QByteArray old = contentsOf(program);

    EXPECT_EQ(own.ask("back-up"), "ok");
    EXPECT_TRUE(contentsOf(program) == old);
    EXPECT_TRUE(contentsOf(backup) == old);
    EXPECT_EQ(own.ask("back-up"), "failed") << "an existing backup is never replaced";
    EXPECT_EQ(own.ask("replace " + native(next)), "ok");
    EXPECT_EQ(contentsOf(program), "the next program");
    EXPECT_TRUE(contentsOf(backup) == old);

    EXPECT_EQ(own.ask("remove " + native(backup)), "ok");
    EXPECT_FALSE(QFileInfo::exists(backup));
    const QStringList aside = setAsideIn(dir.path());
    ASSERT_EQ(aside.size(), 1) << filesIn(dir.path()).join(' ').toStdString();
    const QString setAside = dir.filePath(aside.first());
    EXPECT_TRUE(contentsOf(setAside) == old);
    EXPECT_TRUE(QFileInfo(setAside).isHidden());
    platform::removeFilesSetAside(dir.path());
    EXPECT_TRUE(QFileInfo::exists(setAside)) << "the program still runs from it";

    ASSERT_TRUE(own.end());
    platform::removeFilesSetAside(dir.path());
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"next.exe", "orvendal-updater.exe"}));
    EXPECT_EQ(contentsOf(program), "the next program");
}

// Rolled back, the running program is renamed back to its name: it never had a second one, so
// nothing is left beside it, not even while it still runs.
TEST(WindowsFiles, ARollbackRenamesTheRunningProgramBackAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString program = dir.filePath("orvendal-updater.exe");
    write(dir.filePath("next.exe"), "the next program");
    OwnProgram own(program);
    ASSERT_TRUE(own.started());
    const QByteArray old = contentsOf(program);

    ASSERT_EQ(own.ask("back-up"), "ok");
    ASSERT_EQ(own.ask("replace " + native(dir.filePath("next.exe"))), "ok");
    EXPECT_EQ(own.ask("restore"), "ok");
    EXPECT_TRUE(contentsOf(program) == old);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"next.exe", "orvendal-updater.exe"}));
    // It is the running program again: removing it only sets it aside.
    EXPECT_EQ(own.ask("remove " + native(program)), "ok");
    EXPECT_FALSE(QFileInfo::exists(program));
    EXPECT_EQ(setAsideIn(dir.path()).size(), 1);
    ASSERT_TRUE(own.end());
    platform::removeFilesSetAside(dir.path());
    EXPECT_EQ(filesIn(dir.path()), QStringList{"next.exe"});
}

// The journal of an installation that replaces the updater's program with `next` and tool.dll
// with "tool 2.0".
FileDigests digestsOfBytes(const QByteArray &bytes) {
    DigestStream stream(true);
    stream.add(bytes.constData(), bytes.size());
    return stream.finish();
}

void writeJournal(const TempInstall &install, const QByteArray &next) {
    const FileDigests program = digestsOfBytes(next);
    const FileDigests tool = digestsOfBytes("tool 2.0");
    ASSERT_TRUE(QDir().mkpath(install.path("Update")));
    ASSERT_TRUE(InstallJournal(install.dir() + "Update/")
                    .write({"2.0",
                            std::nullopt,
                            {{"", "orvendal-updater.exe", true, program.md5Text, program.sha256},
                             {"", "tool.dll", true, tool.md5Text, tool.sha256}}}));
}

// A recovery run by the new program, killed before the update was committed: the program at
// the name the old one returns to is the running one, which is set aside to make room.
TEST(WindowsFiles, ARecoveryByTheNewProgramSetsItAsideForTheOldOne) {
    TempInstall install;
    const QString program = install.path("orvendal-updater.exe");
    install.write("orvendal-updater.exe.bak", "the old program");
    install.write("tool.dll", "tool 1.0"); // not replaced yet
    OwnProgram own(program);
    ASSERT_TRUE(own.started());
    const QByteArray next = contentsOf(program);
    writeJournal(install, next);

    EXPECT_TRUE(own.ask("recover").startsWith("recovered: the interrupted update to 2.0 was undone"));
    EXPECT_TRUE(install.read("orvendal-updater.exe") == "the old program");
    EXPECT_FALSE(install.exists("orvendal-updater.exe.bak"));
    EXPECT_FALSE(install.exists("Update/orvendal-installation.journal"));
    const QStringList aside = setAsideIn(install.dir());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(install.read(aside.first()) == next);

    // The next start's recovery removes what the ended program left.
    ASSERT_TRUE(own.end());
    Installation installation;
    installation.setDirectory(install.dir());
    EXPECT_EQ(InstallRecovery::recover(installation).result, InstallRecovery::Result::NothingToDo);
    EXPECT_EQ(setAsideIn(install.dir()), QStringList());
}

// Killed before each step of replacing its own file and committing, the recovery (the next
// start's, by whichever program) finishes or undoes the update: also between the two renames,
// when the old program lies only under its backup's name.
TEST(WindowsFiles, AKillAtAnyStepOfTheRunningProgramReplacingItselfIsRecovered) {
    const QByteArray next = "the next program";
    int steps = 0;
    for (int n = 1; n <= 50 && steps == 0; ++n) {
        TempInstall install;
        const QString program = install.path("orvendal-updater.exe");
        install.write("tool.dll", "tool 2.0"); // already replaced: the program decides
        install.write("Update/orvendal-updater.exe", next);
        writeJournal(install, next);
        OwnProgram own(program, QString::number(n));
        ASSERT_TRUE(own.started());
        const QByteArray old = contentsOf(program);
        const bool lived =
            own.ask("back-up") == "ok" &&
            own.ask("replace " + native(install.path("Update/orvendal-updater.exe"))) == "ok" &&
            own.ask("remove " + native(program + ".bak")) == "ok";
        ASSERT_TRUE(own.end());
        if (lived) {
            steps = n - 1;
            break;
        }
        Installation installation;
        installation.setDirectory(install.dir());
        const InstallRecovery::Outcome outcome = InstallRecovery::recover(installation);
        const bool isNew = install.read("orvendal-updater.exe") == next;
        EXPECT_EQ(outcome.result,
                  isNew ? InstallRecovery::Result::Committed : InstallRecovery::Result::RolledBack)
            << "killed before step " << n;
        EXPECT_TRUE(isNew || install.read("orvendal-updater.exe") == old) << "killed before step " << n;
        EXPECT_EQ(filesIn(install.dir()), (QStringList{"Config.ini", "orvendal-updater.exe", "tool.dll"}))
            << "killed before step " << n;
        EXPECT_EQ(installation.recordedVersion() == "2.0", isNew) << "killed before step " << n;
    }
    EXPECT_GT(steps, 0) << "the replacement never ran to its end";
}

// Names beyond the old 260-character limit, in Chinese: every operation takes them.
TEST(WindowsFiles, LongChineseNamesAreReplacedMovedBackedUpAndRestored) {
    QTemporaryDir dir;
    QString folder = dir.path();
    for (int i = 0; i < 6; ++i)
        folder +=
            QStringLiteral(u"/很长的文件夹名字很长的文件夹名字很长的文件夹名字很长的文件夹名字-%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral(u"/游戏.dat");
    ASSERT_GT(file.size(), 260);
    ASSERT_TRUE(platform::replaceFileContents(file, "first"));
    EXPECT_EQ(contentsOf(file), "first");
    EXPECT_FALSE(QFileInfo::exists(file + ".orvendal-new"));
    ASSERT_TRUE(platform::replaceFileContents(file, "second"));
    EXPECT_EQ(contentsOf(file), "second");

    const std::optional<QSet<QString>> names = platform::namesIn(folder, ".dat");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, QSet<QString>{QStringLiteral(u"游戏.dat")});

    // The backup is a second name of the same bytes: the file stays in place.
    const QString backup = file + ".bak";
    ASSERT_TRUE(platform::backUpFile(file, backup));
    EXPECT_FALSE(platform::backUpFile(file, backup)) << "an existing backup is never replaced";
    EXPECT_EQ(contentsOf(backup), "second");
    // The new file goes in beside it, then over it in one step.
    const QString fresh = folder + "/fresh.dat";
    write(fresh, "third");
    EXPECT_FALSE(platform::moveFileNoReplace(fresh, file)) << "moving never replaces";
    ASSERT_TRUE(platform::renameReplacing(fresh, file));
    EXPECT_EQ(contentsOf(file), "third");
    EXPECT_EQ(contentsOf(backup), "second");
    ASSERT_TRUE(platform::restoreBackup(backup, file));
    EXPECT_EQ(contentsOf(file), "second");
    EXPECT_FALSE(QFileInfo::exists(backup));

    // A backup that is still the file itself only loses its name.
    ASSERT_TRUE(platform::backUpFile(file, backup));
    ASSERT_TRUE(platform::restoreBackup(backup, file));
    EXPECT_EQ(contentsOf(file), "second");
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_TRUE(platform::syncDirectory(folder));
    EXPECT_TRUE(platform::removeFile(file));
    EXPECT_TRUE(platform::removeFile(file)) << "no file is removed already";
}

TEST(WindowsFiles, CopiesNeverLeaveAHalfFileAndKeepTheReadOnlyAttributeAsked) {
    QTemporaryDir dir;
    const QString from = dir.filePath("from.bin");
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'q');
    write(from, bytes);
    const QString to = dir.filePath(QStringLiteral(u"到.bin"));
    ASSERT_TRUE(platform::copyFileNoReplace(from, to));
    EXPECT_EQ(contentsOf(to), bytes);
    EXPECT_FALSE(platform::copyFileNoReplace(from, to)) << "an existing file is never replaced";
    write(from, "changed");
    ASSERT_TRUE(platform::replaceWithCopy(from, to));
    EXPECT_EQ(contentsOf(to), "changed");
    EXPECT_FALSE(QFileInfo::exists(to + ".orvendal-new"));
    // The copy takes the read-only attribute of the file named for its permissions.
    const QString readOnly = dir.filePath("readonly.bin");
    write(readOnly, "r");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
    const QString copy = dir.filePath("copy.bin");
    ASSERT_TRUE(platform::copyFileNoReplace(from, copy, readOnly));
    EXPECT_FALSE(QFileInfo(copy).isWritable());
    EXPECT_EQ(contentsOf(copy), "changed");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // Copying what is no file fails and leaves nothing.
    EXPECT_FALSE(platform::copyFileNoReplace(dir.filePath("missing"), dir.filePath("none")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.orvendal-new")));
}

TEST(WindowsFiles, MappedBytesVolumesAndDigestsAreTheFilesOwn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(u"映射.bin"));
    QByteArray bytes(5 * 65536 + 3, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    write(path, bytes);
    platform::MappedFile mapped;
    ASSERT_TRUE(mapped.open(path));
    ASSERT_EQ(mapped.size(), std::size_t(bytes.size()));
    mapped.dropBefore(4 * 65536);
    EXPECT_EQ(QByteArray(mapped.data(), qsizetype(mapped.size())), bytes) << "dropped pages come back";
    mapped.close();
    const QString empty = dir.filePath("empty");
    write(empty, "");
    EXPECT_TRUE(mapped.open(empty));
    EXPECT_EQ(mapped.size(), 0u);
    EXPECT_FALSE(mapped.open(dir.filePath("missing")));
    EXPECT_FALSE(mapped.open(dir.path()));

    const std::optional<platform::Volume> volume = platform::volumeOf(path);
    ASSERT_TRUE(volume);
    EXPECT_GT(volume->freeBytes, 0);
    EXPECT_EQ(platform::volumeOf(dir.path())->id, volume->id);
    EXPECT_FALSE(platform::volumeOf(dir.filePath("missing")));

    const QString abc = dir.filePath("abc");
    write(abc, "abc");
    const FileDigests digests = digestsOfFile(abc, true);
    EXPECT_EQ(digests.md5Text, "90593D4BD9372E77");
    EXPECT_EQ(digests.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestsOfRegularFile(abc, false)->md5Text, "90593D4BD9372E77");
    EXPECT_FALSE(digestsOfRegularFile(dir.filePath("missing"), false));
    EXPECT_THROW(digestsOfFile(dir.path(), false), FileOpenError);
}

// Code page 936 through the system's own conversion, strictly both ways.
TEST(WindowsText, CodePage936IsTheSystemsAndRefusesWhatItCannotCarry) {
    platform::Cp936 cp936;
    EXPECT_EQ(cp936.encode(QStringLiteral(u"中文 Version=2")), QByteArray("\xD6\xD0\xCE\xC4 Version=2"));
    EXPECT_EQ(cp936.decode("\xD6\xD0\xCE\xC4"), QStringLiteral(u"中文"));
    EXPECT_FALSE(cp936.encode(QStringLiteral(u"한국어"))) << "Hangul is not in code page 936";
    EXPECT_FALSE(cp936.encode(QStringLiteral(u"\U0001F600")));
    EXPECT_FALSE(cp936.decode("\xD6")) << "half a character";
    EXPECT_EQ(cp936.decode(""), QString());
    EXPECT_EQ(platform::decodeChineseLenient("\xD6\xD0\xCE\xC4"), QStringLiteral(u"中文"));
}

} // namespace
