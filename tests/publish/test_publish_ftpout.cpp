// The real publisher's FTP directory: brought up to date rather than rewritten, pruned only
// of what it put there, and left alone by a dry run.
#include "support/PublishTool.h"

#include <QFile>
#include <sys/stat.h>

namespace {

// Identity and age of a file: a file copied again gets a new inode.
struct Stamp {
    // Both fields stay 0 when the path cannot be looked up, so a missing file has a stamp unlike
    // that of a file that is there.
    ino_t inode = 0;
    // Seconds and nanoseconds in one number, so a rewrite within the same second still shows.
    qint64 mtimeNs = 0;
    // QMap's own comparison needs this, and with it whole directories can be compared in one
    // EXPECT_EQ.
    bool operator==(const Stamp &) const = default;
};

// Uses lstat, not stat: a symbolic link is stamped as itself, never as the file it points to.
Stamp stampOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits.
    // For example, 5 s and 7 ns give 5000000007.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Stamps the entries directly in the directory, subdirectories included as entries. What lies
// inside a subdirectory is not stamped, so compare file contents for that.
QMap<QString, Stamp> stampsIn(const QString &dir) {
    QMap<QString, Stamp> stamps;
    for (const QString &name : namesIn(dir))
        stamps.insert(name, stampOf(dir + "/" + name));
    return stamps;
}

// Extra options go in before the two positional arguments, release first and manifest second. A
// host is always given, so unless --mode says otherwise the release is one that updates in place.
QStringList publishArgs(const Workspace &ws, const QString &version, const QStringList &more = {}) {
    return QStringList{"--version", version, "--ftp-host", "127.0.0.1", "--ftp-out", ws.ftpOut()} + more +
           QStringList{ws.release(), ws.manifest()};
}

TEST(PublishFtpOut, RepublishingAnUnchangedReleaseCopiesNothing) {
    Workspace ws;
    ws.add("Changes.txt", "notes");
    // Large enough to make the summary count in KiB: 300000 + 5 + 4 = 300009 bytes, and 300009 /
    // 1024 is 292.98, printed rounded down as 292.
    ws.add("app.bin", QByteArray(300000, 'a'));
    ws.add("plugins/tool.dll", "tool");
    const PublishRun first = publish(publishArgs(ws, "2"));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("copied 3 files (292 KiB), kept 0, removed 0")) << first.out.toStdString();
    // Taken between the two runs. Equal contents would not prove that nothing was copied, but an
    // unchanged inode and time do.
    const QMap<QString, Stamp> before = stampsIn(ws.ftpOut());
    const QByteArray manifest = readFile(ws.manifest());

    const PublishRun again = publish(publishArgs(ws, "2"));

    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("copied 0 files (0 bytes), kept 3, removed 0")) << again.out.toStdString();
    EXPECT_EQ(stampsIn(ws.ftpOut()), before) << "a file was written again";
    // The same release and version must give the same manifest byte for byte, so nothing in it may
    // depend on the time of the run.
    EXPECT_EQ(readFile(ws.manifest()), manifest);
}

TEST(PublishFtpOut, CopiesOnlyWhatChangedAndReplacesInPlace) {
    Workspace ws;
    ws.add("same.txt", "same");
    ws.add("changed.dll", "version 1"); // the new bytes have the same size: only the digest tells
    ws.add("other.dll", "other");
    ASSERT_EQ(publish(publishArgs(ws, "1")).exitCode, 0);
    // Taken before the release and the FTP copy are changed, so it holds the inodes the first run
    // made.
    const QMap<QString, Stamp> before = stampsIn(ws.ftpOut());
    ws.add("changed.dll", "version 2");
    ws.add("new.txt", "new");
    // An FTP copy tampered with since: same size, other bytes.
    writeFile(ws.ftpOut() + "/other.dll", "OTHER");

    const PublishRun run = publish(publishArgs(ws, "2"));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The three are changed.dll (9 bytes), new.txt (3) and other.dll (5), 17 bytes together.
    // other.dll did not change in the release; it is copied because its bytes in the FTP directory
    // no longer match.
    EXPECT_TRUE(run.out.contains("copied 3 files (17 bytes), kept 1, removed 0")) << run.out.toStdString();
    const QMap<QString, Stamp> after = stampsIn(ws.ftpOut());
    // Inode and time are both compared here, so even rewriting the same bytes would fail.
    EXPECT_EQ(after.value("same.txt"), before.value("same.txt"));
    EXPECT_NE(after.value("changed.dll").inode, before.value("changed.dll").inode) << "renamed into place";
    EXPECT_EQ(readFile(ws.ftpOut() + "/changed.dll"), QByteArray("version 2"));
    EXPECT_EQ(readFile(ws.ftpOut() + "/other.dll"), QByteArray("other"));
    EXPECT_EQ(readFile(ws.ftpOut() + "/new.txt"), QByteArray("new"));
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({"changed.dll", "new.txt", "other.dll", "same.txt"}))
        << "no temporary file is left";
}

TEST(PublishFtpOut, ALinkInTheFtpDirectoryIsReplacedNotFollowed) {
    Workspace ws;
    ws.add("a.dll", "bytes");
    // The link's target holds the same bytes as the release. A publisher that compared through the
    // link would find the file up to date and leave the link in place.
    writeFile(ws.root() + "/elsewhere/a.dll", "bytes");
    // The directory has to exist before the first publish here, since the link is put into it by
    // hand.
    QDir().mkpath(ws.ftpOut());
    ASSERT_TRUE(QFile::link(ws.root() + "/elsewhere/a.dll", ws.ftpOut() + "/a.dll"));

    const PublishRun run = publish(publishArgs(ws, "2"));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo(ws.ftpOut() + "/a.dll").isSymLink());
    EXPECT_EQ(readFile(ws.ftpOut() + "/a.dll"), QByteArray("bytes"));
    EXPECT_EQ(readFile(ws.root() + "/elsewhere/a.dll"), QByteArray("bytes"));
}

// What --prune removes, and what it never touches.
TEST(PublishFtpOut, PruneRemovesOnlyFilesTheReleaseNoLongerHas) {
    // Three publishes: version 1 stages both files, version 2 runs without --prune and must leave
    // old.dll, version 3 prunes. The extra entries are added before version 2, so both later runs
    // meet them.
    Workspace ws;
    ws.add("keep.txt", "keep");
    ws.add("old.dll", "old");
    ASSERT_EQ(publish(publishArgs(ws, "1")).exitCode, 0);
    QFile::remove(ws.release() + "/old.dll");
    writeFile(ws.ftpOut() + "/.ftpaccess", "the server's");
    writeFile(ws.ftpOut() + "/older/release.zip", "a subdirectory's");
    writeFile(ws.root() + "/outside.txt", "outside");
    ASSERT_TRUE(QFile::link(ws.root() + "/outside.txt", ws.ftpOut() + "/link.txt"));

    const PublishRun without = publish(publishArgs(ws, "2"));
    ASSERT_EQ(without.exitCode, 0) << without.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ws.ftpOut() + "/old.dll")) << "without --prune nothing is removed";

    const PublishRun run = publish(publishArgs(ws, "3", {"--prune"}));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Kept is keep.txt; removed are old.dll and link.txt. The link was made by the test and not by
    // a publish, so a plain name goes when the release lacks it, whoever put it there. The dot
    // file and the subdirectory stay and are not counted.
    EXPECT_TRUE(run.out.contains("kept 1, removed 2")) << run.out.toStdString();
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({".ftpaccess", "keep.txt", "older"}));
    EXPECT_EQ(readFile(ws.ftpOut() + "/older/release.zip"), QByteArray("a subdirectory's"));
    EXPECT_EQ(readFile(ws.root() + "/outside.txt"), QByteArray("outside")) << "the link went, not its target";
}

TEST(PublishFtpOut, PruneKeepsTheManifestWhenItLiesThere) {
    Workspace ws;
    ws.add("a.txt", "a");
    const QString manifest = ws.ftpOut() + "/UpdateInfo.txt";
    // The manifest lies inside the directory being pruned and is no file of the release, so by
    // name alone it would be removed. No host is given: --ftp-out and --prune work without one.
    const QStringList args = {"--version", "2", "--ftp-out", ws.ftpOut(), "--prune", ws.release(), manifest};
    ASSERT_EQ(publish(args).exitCode, 0);
    // The second run is the one that surely finds a manifest already there when it prunes.
    const PublishRun again = publish(args);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({"UpdateInfo.txt", "a.txt"}));
}

// Files of one name go under by-path/ and their path, every other file stays flat; republished
// unchanged nothing is copied, and --prune takes what an earlier release staged by path, folders
// and all, when the name no longer repeats.
TEST(PublishFtpOut, FilesOfOneNameGoByPathAndThePruneTakesThemBack) {
    Workspace ws;
    ws.add("Changes.txt", "notes");
    ws.add("lang/en/copyright", "en");
    ws.add("lang/zh/copyright", "zh");
    ws.add("pkg/__init__.py", "pkg");
    ws.add("pkg/sub/__init__.py", "sub");
    const PublishRun first = publish(publishArgs(ws, "1"));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({"Changes.txt", "by-path"}));
    for (const char *file :
         {"lang/en/copyright", "lang/zh/copyright", "pkg/__init__.py", "pkg/sub/__init__.py"})
        EXPECT_EQ(readFile(ws.ftpOut() + "/by-path/" + file), readFile(ws.release() + "/" + file)) << file;
    // The manifest lists the paths as ever: the updater finds the layout from them alone.
    EXPECT_EQ(manifestPaths(ws.manifest()),
              QStringList({"Changes.txt", "lang\\en\\copyright", "lang\\zh\\copyright", "pkg\\__init__.py",
                           "pkg\\sub\\__init__.py"}));
    const PublishRun again = publish(publishArgs(ws, "1"));
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The five kept are Changes.txt and the four files under by-path/, so the comparison with the
    // release also reaches into the folders.
    EXPECT_TRUE(again.out.contains("copied 0 files (0 bytes), kept 5, removed 0")) << again.out.toStdString();

    QFile::remove(ws.release() + "/lang/zh/copyright");
    QFile::remove(ws.release() + "/pkg/sub/__init__.py");
    const PublishRun pruned = publish(publishArgs(ws, "2", {"--prune"}));

    ASSERT_EQ(pruned.exitCode, 0) << pruned.err.toStdString();
    // All four files under by-path/ are removed, including the two the release still has, because
    // those are now copied to flat names. Only Changes.txt was already where it belongs.
    EXPECT_TRUE(pruned.out.contains("kept 1, removed 4")) << pruned.out.toStdString();
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({"Changes.txt", "__init__.py", "copyright"}))
        << "names that no longer repeat are flat again, and by-path/ is gone";
}

// Something of the maker's where a folder of files staged by path must go: refused, nothing written.
TEST(PublishFtpOut, AFileWhereAFolderByPathMustGoIsRefused) {
    Workspace ws;
    ws.add("a/copyright", "a");
    ws.add("b/copyright", "b");
    writeFile(ws.ftpOut() + "/by-path", "the maker's own file");
    // The snapshot includes the file in the way, so the comparison below also proves it was
    // neither replaced nor removed.
    const QMap<QString, QByteArray> before = ws.snapshot();
    const PublishRun run = publish(publishArgs(ws, "1"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("\"by-path\", which is not a directory")) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before);
}

// ------------------------------------------------------------------------------------------
// Dry run

TEST(PublishDryRun, PrintsTheManifestAndThePlanAndWritesNothing) {
    Workspace ws;
    ws.add("Changes.txt", "notes");
    ws.add("same.dll", "same");
    ws.add("changed.dll", "new");
    ws.add(".git/HEAD", "ref");
    // A real publish first, so that the dry run has files to keep, one to replace and one to
    // remove.
    ASSERT_EQ(publish(publishArgs(ws, "1", {"--ftp-password", "secret"})).exitCode, 0);
    ws.add("changed.dll", "newer");
    writeFile(ws.ftpOut() + "/stale.dll", "stale");
    QFile::remove(ws.manifest()); // a first release there: the manifest's directory stays empty
    // Taken after the last change made by hand; from here on any difference is the dry run's
    // doing.
    const QMap<QString, QByteArray> before = ws.snapshot();

    const PublishRun run =
        publish(publishArgs(ws, "2", {"--ftp-password", "secret", "--prune", "--dry-run"}));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before) << "something was written";
    // The plan in numbers: changed.dll is replaced with the 5 bytes of "newer", Changes.txt and
    // same.dll are kept, stale.dll is removed. .git/ is listed as left out and so is not among the
    // 3 files.
    for (const char *line :
         {"Dry run, nothing written. Version 2 (mode 0: updates in place by FTP from 127.0.0.1:21, passive): "
          "3 "
          "files",
          "    Version=2\n", "    FtpFileCount=3\n", "    File0=Changes.txt\n", "    File1=changed.dll\n",
          "    FtpPassword=(6 characters, not shown)\n", "would copy 1 file (5 bytes), keep 2, remove 1",
          "    replace changed.dll\n", "    keep    Changes.txt\n", "    keep    same.dll\n",
          "    remove  stale.dll\n", "    .git/  (hidden)\n"})
        EXPECT_TRUE(run.out.contains(line)) << line << " in\n" << run.out.toStdString();
    // The manifest printed above shows the password's length in place of its value.
    EXPECT_FALSE(run.out.contains("secret"));
}

TEST(PublishDryRun, MakesNoDirectories) {
    Workspace ws;
    ws.add("a.txt", "a");
    // Manifest and FTP directory both lie under new/, which does not exist, so one check at the
    // end covers both.
    const QString manifest = ws.root() + "/new/www/UpdateInfo.txt";
    const QString ftp = ws.root() + "/new/ftp";
    const PublishRun run = publish({"--version", "2", "--ftp-out", ftp, "--dry-run", ws.release(), manifest});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A file not yet in the FTP directory is listed as copy, where one already there with other
    // bytes is listed as replace.
    EXPECT_TRUE(run.out.contains("    copy    a.txt\n")) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ws.root() + "/new"));
}

} // namespace
