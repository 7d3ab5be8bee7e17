// What stands in the way of writing an update, and what a run says of it: a disk too small for
// the plan, a disk that fills up while the files are put in place, a folder that cannot be
// written, an installed file that cannot be written. Whole runs on a recording view against real
// servers on 127.0.0.1, in installations on real small or read-only file systems (a tmpfs, a
// read-only bind mount, the immutable attribute), which need the administrator's rights.
#include "support/RecordingView.h"
#include "support/TestMount.h"
#include "support/UpdateSite.h"

#include "manifest/ManifestKeys.h"
#include "platform/WriteAccess.h"
#include "run/UpdateRun.h"
#include "run/phases/DiskRoom.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

QByteArray bytesOf(qint64 size, char fill) {
    return QByteArray(size, fill);
}

// How the last run ended, as its record says.
QString lastOutcome(const TempInstall &install) {
    QFile file(install.path("Update/update.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no record)");
    QString outcome = QStringLiteral("(no outcome)");
    static const QRegularExpression line(QStringLiteral("Z outcome: (.*)$"));
    for (const QString &l : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            outcome = m.captured(1);
    }
    return outcome;
}

// One whole run in the site's installation, answering Yes to installing (and Ok to a box).
struct WholeRun {
    RecordingView view;
    UpdateRun run{view};

    WholeRun(const UpdateSite &site, const QStringList &params = {}) {
        view.answers = {RunView::Answer::Yes};
        run.takeParameters(params);
        run.setUpInstallation(site.install.dir());
        if (run.claimInstallation())
            run.SpeedButton2Click();
    }
};

// A release's files with their sizes in the manifest, or without.
QMap<QString, QString> sizesOf(const QList<ReleaseFile> &files) {
    QMap<QString, QString> keys;
    for (int i = 0; i < files.size(); ++i)
        keys.insert(ManifestKey::fileSize(i), QString::number(files.at(i).bytes.size()));
    return keys;
}

// Before anything is downloaded, the disks of the installation and of Update/ are asked whether
// they can take what the plan writes: the files still to fetch, and every new file copied into
// place. What an earlier run left in Update/ is not counted again, nor is a size nobody knows:
// such a release goes on, and when the disk then fills up as the files are put in place, the run
// says so and where, instead of reporting a file that failed its check.
TEST(DiskRoom, TheRunStopsBeforeDownloadingWhenTheDisksCannotTakeThePlan) {
    enum class Ends { Updated, TooSmall, FilledUp };
    const QByteArray big = bytesOf(1536 * KiB, 'b'), small = bytesOf(800 * KiB, 's');
    const struct Case {
        const char *what;
        QList<ReleaseFile> files;
        bool sizesGiven;
        QByteArray staged;        // a.dll in Update/ from an earlier run, whole
        QByteArray partlyFetched; // the part of a.dll an earlier run fetched
        bool updateOnItsOwnDisk;  // Update/ on a disk of its own, the installation on the big one
        Ends ends;
    } cases[] = {
        {"a release that fits", {{"a.dll", bytesOf(MiB, 'a')}}, true, {}, {}, false, Ends::Updated},
        {"fetching and copying two files needs more than the disk has",
         {{"a.dll", big}, {"sub\\b.dll", small}},
         true,
         {},
         {},
         false,
         Ends::TooSmall},
        {"a file downloaded before needs only its copy",
         {{"a.dll", big}},
         true,
         big,
         {},
         false,
         Ends::Updated},
        {"a file fetched in part needs only the rest",
         {{"a.dll", big}},
         true,
         {},
         big.left(1200 * KiB),
         false,
         Ends::Updated},
        {"Update/ on a disk too small for the downloads",
         {{"a.dll", big}},
         true,
         {},
         {},
         true,
         Ends::TooSmall},
        {"sizes not given: the disk fills up while the files are put in place",
         {{"a.dll", big}, {"sub\\b.dll", small}},
         false,
         {},
         {},
         false,
         Ends::FilledUp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site({}, true);
        const QString disk = c.updateOnItsOwnDisk ? site.install.path("Update") : site.install.dir();
        QDir().mkpath(disk);
        TestMount mount(disk, TestMount::Kind::SmallDisk, 4 * MiB / (c.updateOnItsOwnDisk ? 4 : 1));
        if (!mount.mounted())
            GTEST_SKIP() << "a small disk cannot be mounted here: " << mount.failure().toStdString();
        site.install.writeConfig(site.http.url()); // the tmpfs hides what lay below it
        site.install.write("a.dll", "old a");
        site.install.write("sub/b.dll", "old b");
        if (!c.staged.isNull())
            site.install.write("Update/a.dll", c.staged);
        if (!c.partlyFetched.isNull())
            site.install.write("Update/a.dll.orvendal-part", c.partlyFetched);
        site.publish("2.0", c.files, c.sizesGiven ? sizesOf(c.files) : QMap<QString, QString>{});

        WholeRun road(site);

        const QString outcome = lastOutcome(site.install);
        if (c.ends == Ends::Updated) {
            EXPECT_EQ(outcome, "updated to 2.0");
            EXPECT_EQ(site.install.read("a.dll"), c.files.first().bytes);
            continue;
        }
        EXPECT_EQ(site.install.read("a.dll"), QByteArray("old a"));
        EXPECT_EQ(site.install.read("sub/b.dll"), QByteArray("old b"));
        EXPECT_FALSE(site.install.exists("a.dll.bak") || site.install.exists("sub/b.dll.bak"));
        const QString folder = c.updateOnItsOwnDisk ? site.install.path("Update/") : site.install.dir();
        ASSERT_EQ(road.view.questions.size(), c.ends == Ends::TooSmall ? 1 : 2)
            << road.view.questions.join("\n").toStdString();
        const QString box = road.view.questions.last();
        if (c.ends == Ends::TooSmall) {
            EXPECT_TRUE(outcome.startsWith("failed: not enough free space on the disk of " + folder))
                << outcome.toStdString();
            EXPECT_EQ(road.view.status(), road.run.text(Text::MessageCaption9));
            // It needs what it fetches and what it copies, rounded up: never less than that.
            qint64 needed = 0;
            for (const ReleaseFile &f : c.files)
                needed += f.bytes.size() * (c.updateOnItsOwnDisk ? 1 : 2);
            const QString words = road.run.text(Text::ShowMessageText9);
            EXPECT_TRUE(box.contains(words.section("%2", 1).section("%3", 0, 0)) && box.contains(folder) &&
                        box.contains(sizeText(needed)))
                << box.toStdString();
            EXPECT_TRUE(site.ftp.commands("RETR").isEmpty()) << "nothing is downloaded";
            EXPECT_FALSE(road.view.running);
        } else {
            const QString needs = QString::number(big.size() + small.size());
            EXPECT_TRUE(
                outcome.startsWith("failed: the disk of " + folder +
                                   " became full while sub/b.dll was put in place (the update needs " +
                                   needs + " bytes there") &&
                outcome.endsWith("; the previous files are back"))
                << outcome.toStdString();
            EXPECT_EQ(road.view.status(), road.run.text(Text::MessageCaption10));
            EXPECT_EQ(box, fillIn(road.run.text(Text::ShowMessageText10),
                                  {"sub/b.dll", folder, sizeText(big.size() + small.size())}));
            EXPECT_TRUE(site.install.exists("Update/a.dll") && site.install.exists("Update/b.dll"))
                << "the downloads stay for the next run";
        }
    }
}

// Read-only and root-owned files, folders and mounts are not "in use", and no server is busy:
// the run stops before it downloads anything when a folder it must write in cannot be written,
// and during the installation when an installed file cannot be, names which and why, and asks
// nothing it cannot act on. Files already replaced go back.
TEST(WriteObstacles, AFolderThatCannotBeWrittenIsNamedBeforeAnythingIsFetched) {
    const struct Case {
        const char *what;
        const char *blocked; // relative to the installation; "" for the installation itself
        bool readOnlyMount;  // else the immutable attribute
        bool silent;
        Text reason;
    } cases[] = {
        {"Update/ on a read-only mount", "Update", true, false, Text::ReadOnlyDiskReason},
        {"the installation on a read-only mount, Update/ not made yet", "", true, false,
         Text::ReadOnlyDiskReason},
        {"Update/ unchangeable", "Update", false, false, Text::UnchangeableReason},
        {"the folder of a file unchangeable", "plugins", false, false, Text::UnchangeableReason},
        {"the folder of a file unchangeable, silent run", "plugins", false, true, Text::UnchangeableReason},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site({}, true);
        site.install.write("tool.dll", "old tool");
        site.install.write("plugins/p.dll", "old p");
        site.publish("2.0", {{"tool.dll", "new tool"}, {"plugins\\p.dll", "new p"}});
        const QString blocked = site.install.path(c.blocked);
        QDir().mkpath(blocked);
        if (QString(c.blocked).isEmpty())
            QDir().rmdir(site.install.path("Update"));
        std::unique_ptr<TestMount> mount;
        std::unique_ptr<Unchangeable> attribute;
        if (c.readOnlyMount) {
            mount = std::make_unique<TestMount>(blocked, TestMount::Kind::ReadOnly);
            if (!mount->failure().isEmpty())
                GTEST_SKIP() << "no read-only mount here: " << mount->failure().toStdString();
        } else {
            attribute = std::make_unique<Unchangeable>(blocked);
            if (!attribute->set())
                GTEST_SKIP() << "no immutable attribute here: " << attribute->failure().toStdString();
        }

        WholeRun road(site, c.silent ? QStringList{"hide"} : QStringList{});

        const QString folder = blocked.endsWith('/') ? blocked : blocked + '/';
        EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
        EXPECT_EQ(site.install.read("plugins/p.dll"), QByteArray("old p"));
        EXPECT_TRUE(site.ftp.commands("RETR").isEmpty()) << "nothing is downloaded";
        if (c.silent) {
            EXPECT_TRUE(road.view.questions.isEmpty()) << road.view.questions.join("\n").toStdString();
            EXPECT_TRUE(road.view.closed) << "a silent run ends as after any other failure";
        } else {
            EXPECT_EQ(road.view.questions, QStringList{fillIn(road.run.text(Text::ShowMessageText11),
                                                              {folder, road.run.text(c.reason)})});
            EXPECT_EQ(road.view.status(), road.run.text(Text::MessageCaption11));
            EXPECT_FALSE(road.view.running);
        }
        // The record lies in Update/: where that cannot be written, there is none.
        if (QString(c.blocked) == "plugins") {
            EXPECT_EQ(lastOutcome(site.install),
                      "failed: the folder " + folder +
                          " cannot be written (it is marked unchangeable (immutable or append-only)); "
                          "nothing was changed");
        }
    }
}

TEST(WriteObstacles, AnInstalledFileThatCannotBeWrittenIsNotAskedAboutAsInUse) {
    enum class Block { ReadOnlyFile, Unchangeable, ReadOnlyMount };
    const struct Case {
        const char *what;
        Block block;
        Text reason;
        const char *recorded;
    } cases[] = {
        {"a read-only file", Block::ReadOnlyFile, Text::ReadOnlyFileReason, "it is read-only"},
        {"an unchangeable file", Block::Unchangeable, Text::UnchangeableReason,
         "it is marked unchangeable (immutable or append-only)"},
        {"a file on a read-only mount", Block::ReadOnlyMount, Text::ReadOnlyDiskReason,
         "it is on a read-only file system"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site({}, true);
        site.install.write("a.dll", "old a");
        site.install.write("b.dll", "old b");
        site.publish("2.0", {{"a.dll", "new a"}, {"b.dll", "new b"}});
        const QString b = site.install.path("b.dll");
        std::unique_ptr<TestMount> mount;
        std::unique_ptr<Unchangeable> attribute;
        if (c.block == Block::ReadOnlyFile) {
            ASSERT_TRUE(QFile::setPermissions(b, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (c.block == Block::Unchangeable) {
            attribute = std::make_unique<Unchangeable>(b);
            if (!attribute->set())
                GTEST_SKIP() << "no immutable attribute here: " << attribute->failure().toStdString();
        } else {
            mount = std::make_unique<TestMount>(b, TestMount::Kind::ReadOnly);
            if (!mount->failure().isEmpty())
                GTEST_SKIP() << "no read-only mount here: " << mount->failure().toStdString();
        }

        WholeRun road(site);

        EXPECT_EQ(road.view.questions, (QStringList{road.run.text(Text::ShowMessageText3),
                                                    fillIn(road.run.text(Text::ShowMessageText12),
                                                           {"b.dll", road.run.text(c.reason)})}));
        EXPECT_EQ(road.view.status(), road.run.text(Text::MessageCaption12));
        EXPECT_EQ(lastOutcome(site.install),
                  QStringLiteral("failed: b.dll cannot be written (%1); the previous files are back")
                      .arg(QLatin1String(c.recorded)));
        EXPECT_EQ(site.install.read("a.dll"), QByteArray("old a")) << "the file replaced before goes back";
        EXPECT_EQ(site.install.read("b.dll"), QByteArray("old b"));
        EXPECT_FALSE(site.install.exists("a.dll.bak") || site.install.exists("b.dll.bak"));
        EXPECT_TRUE(site.install.exists("Update/a.dll") && site.install.exists("Update/b.dll"))
            << "the downloads stay for the next run";
    }
}

// The administrator may write anything whose permissions allow someone to; another user may
// not, and is told it is not theirs to write rather than that the file is in use. Checked in a
// child process that has become an ordinary user.
TEST(WriteObstacles, AnotherUsersFileAndFolderAreNotPermitted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator to hand a file to another user";
    TempInstall install;
    install.write("tool.dll", "root's");
    const QString file = install.path("tool.dll");
    const QString folder = install.dir();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const std::optional<platform::WriteProblem> ofFile = platform::fileWriteProblem(file);
        const std::optional<platform::WriteProblem> ofFolder = platform::folderWriteProblem(folder);
        const bool right = ofFile && ofFile->kind == platform::WriteProblem::Kind::NoPermission && ofFolder &&
                           ofFolder->kind == platform::WriteProblem::Kind::NoPermission;
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a problem other than no permission; 10: could not become a user";
    EXPECT_FALSE(platform::fileWriteProblem(file).has_value()) << "the administrator may write it";
}

} // namespace
