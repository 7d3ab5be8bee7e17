// The real publisher compares the new release with the one it replaces: the manifest about
// to be overwritten, or --previous, a file or the published manifest over HTTP.
#include "support/PublishTool.h"
#include "support/TestServers.h"

#include <QFile>

namespace {

// Version 1 published into ws.www(), then the release changed: a.txt changed, b.txt gone,
// c.txt new, same.txt as it was.
void publishVersionOneThenChange(const Workspace &ws) {
    // Sorted by name these become File0, File1 and File2 of version 1's manifest, so b.txt is
    // File1, the index the --remove-gone test reads.
    ws.add("a.txt", "a 1");
    ws.add("b.txt", "b");
    ws.add("same.txt", "same");
    const PublishRun first = publish({"--version", "1", ws.release(), ws.manifest()});
    // A failed ASSERT returns from this helper only; the calling test runs on and fails at its own
    // checks.
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ws.add("a.txt", "a 2");
    QFile::remove(ws.release() + "/b.txt");
    ws.add("c.txt", "c");
}

// Where the publisher finds version 1's manifest: at the path it is about to overwrite, in a copy
// on disk, or on an HTTP server.
enum class Source { ReplacedManifest, PreviousFile, PreviousUrl };

struct Previous {
    const char *what;
    Source source;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Previous; failures then show the case's name instead of the struct's bytes.
void PrintTo(const Previous &c, std::ostream *os) {
    *os << c.what;
}

// Each TEST_P on this fixture runs once per Source. A test calls publishVersionOneThenChange
// first, then previousArgs, which needs the manifest that call wrote and may move it away.
class PublishPrevious : public ::testing::TestWithParam<Previous> {
protected:
    // The arguments that make the publisher read version 1's manifest from this case's source.
    QStringList previousArgs(const Workspace &ws) {
        switch (GetParam().source) {
        case Source::ReplacedManifest:
            // The manifest stays in place, so the publisher has to read it before overwriting it.
            return {};
        case Source::PreviousFile: {
            const QString copy = ws.root() + "/published-UpdateInfo.txt";
            QFile::copy(ws.manifest(), copy);
            // With the target gone, --previous is the only way left to learn of version 1; a
            // publisher ignoring the option would see a first release and fail the tests.
            QFile::remove(ws.manifest());
            return {"--previous", copy};
        }
        case Source::PreviousUrl:
            // The manifest is read into the server before the next line deletes it.
            m_http.writeFile("UpdateInfo.txt", readFile(ws.manifest()));
            QFile::remove(ws.manifest());
            return {"--previous", m_http.url("/UpdateInfo.txt")};
        }
        // Every enumerator has returned above; this only gives the function a value on the path
        // after the switch.
        return {};
    }

private:
    // A member, not a local of previousArgs, because the server has to be running still when the
    // test starts the publisher.
    HttpTestServer m_http;
};

TEST_P(PublishPrevious, RefusesTheSameVersionWithOtherFiles) {
    Workspace ws;
    publishVersionOneThenChange(ws);
    const QStringList previous = previousArgs(ws);
    // Taken after previousArgs, which itself copies or deletes files; an earlier snapshot would
    // differ even when the publisher writes nothing.
    const QMap<QString, QByteArray> before = ws.snapshot();

    const PublishRun run =
        publish(QStringList{"--version", "1"} + previous + QStringList{ws.release(), ws.manifest()});

    EXPECT_EQ(run.exitCode, 1);
    // The match stops at the opening quote, so one text serves all three sources.
    EXPECT_TRUE(run.err.contains("version 1 is already published in \"")) << run.err.toStdString();
    // c.txt is the added file, a.txt the changed one and b.txt the removed one; same.txt counts
    // nowhere.
    EXPECT_TRUE(run.err.contains("with other files (1 added, 1 changed, 1 removed)"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("give a new --version")) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before) << "something was written";
}

TEST_P(PublishPrevious, ListsWhatANewVersionAddsChangesAndRemoves) {
    Workspace ws;
    publishVersionOneThenChange(ws);
    const QStringList previous = previousArgs(ws);

    // The dry run must leave version 1's manifest alone: in the ReplacedManifest case the real run
    // below compares with that same file, and would find no changes if version 2 were already
    // there.
    const PublishRun dry = publish(QStringList{"--version", "2", "--dry-run"} + previous +
                                   QStringList{ws.release(), ws.manifest()});

    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains("since version 1 (")) << dry.out.toStdString();
    for (const char *line : {"): 1 added, 1 changed, 1 removed\n", "    added   c.txt\n",
                             "    changed a.txt\n", "    removed b.txt\n"})
        EXPECT_TRUE(dry.out.contains(line)) << line << " in\n" << dry.out.toStdString();
    // section() keeps what follows the first "Changes since", so same.txt may still be named
    // earlier in the output.
    EXPECT_FALSE(dry.out.section("Changes since", 1).contains("same.txt"))
        << "an unchanged file is not listed";

    const PublishRun run =
        publish(QStringList{"--version", "2"} + previous + QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("1 added, 1 changed, 1 removed")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("installations keep the removed files")) << run.out.toStdString();
}

// With --remove-gone the files the previous release had and this one has not are listed, each
// with the digests of the previous release's file, which alone an installation removes.
TEST_P(PublishPrevious, RemoveGoneListsTheGoneFilesWithThePreviousDigests) {
    Workspace ws;
    publishVersionOneThenChange(ws);
    // Read before previousArgs can delete the manifest and before version 2 replaces it, as b.txt
    // is no longer in the release to be hashed. The ASSERT below confirms that File1 is b.txt.
    const QString bMd5 = manifestValue(ws.manifest(), "File1MD5=");
    const QString bSha = manifestValue(ws.manifest(), "File1SHA256=");
    ASSERT_EQ(manifestValue(ws.manifest(), "File1="), QString("b.txt"));
    const QStringList previous = previousArgs(ws);

    const PublishRun run = publish(QStringList{"--version", "2", "--remove-gone"} + previous +
                                   QStringList{ws.release(), ws.manifest()});

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(manifestValue(ws.manifest(), "RemoveCount="), QString("1"));
    EXPECT_EQ(manifestValue(ws.manifest(), "Remove0="), QString("b.txt"));
    EXPECT_EQ(manifestValue(ws.manifest(), "Remove0MD5="), bMd5);
    EXPECT_EQ(manifestValue(ws.manifest(), "Remove0SHA256="), bSha);
    EXPECT_TRUE(run.out.contains("installations remove 1 of the removed files")) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Publish, PublishPrevious,
                         ::testing::Values(Previous{"TheManifestBeingReplaced", Source::ReplacedManifest},
                                           Previous{"AFile", Source::PreviousFile},
                                           Previous{"ThePublishedOneOverHttp", Source::PreviousUrl}),
                         [](const ::testing::TestParamInfo<Previous> &info) {
                             // GoogleTest puts this at the end of the test's name, so each text
                             // must be unique and hold only letters, digits and underscores.
                             return std::string(info.param.what);
                         });

// A plain TEST may share the suite name: the parameterised tests are registered as
// Publish/PublishPrevious, and the fixture class is not used here.
TEST(PublishPrevious, WithoutRemoveGoneNothingIsListedAndWithoutAPreviousReleaseItIsRefused) {
    Workspace ws;
    publishVersionOneThenChange(ws);
    ASSERT_EQ(publish({"--version", "2", ws.release(), ws.manifest()}).exitCode, 0);
    EXPECT_EQ(manifestValue(ws.manifest(), "RemoveCount="), QString("<missing>"));

    // No manifest at the target and no --previous: there is no earlier release to take gone files
    // from.
    Workspace fresh;
    fresh.add("a.txt", "a");
    const PublishRun run = publish({"--version", "1", "--remove-gone", fresh.release(), fresh.manifest()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("--remove-gone lists the files the previous release had"))
        << run.err.toStdString();
}

TEST(PublishPrevious, TheSameVersionWithTheSameFilesMayChangeItsSettings) {
    Workspace ws;
    ws.add("a.txt", "a");
    ASSERT_EQ(publish({"--version", "1", ws.release(), ws.manifest()}).exitCode, 0);
    // Same version and same files, so the refusal for other files does not apply; FtpUrl below
    // shows that the manifest was rewritten.
    const PublishRun run =
        publish({"--version", "1", "--ftp-host", "127.0.0.1", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("since version 1")) << run.out.toStdString();
    EXPECT_EQ(manifestValue(ws.manifest(), "FtpUrl="), QString("127.0.0.1"));
}

struct Unreadable {
    const char *what;
    QByteArray content; // of the previous manifest; "<404>": the server has none
    // True serves the content and names its URL with --previous; false puts it at the manifest
    // path about to be replaced.
    bool overHttp;
    const char *message;
};

void PrintTo(const Unreadable &c, std::ostream *os) {
    *os << c.what;
}

class PublishPreviousUnreadable : public ::testing::TestWithParam<Unreadable> {};

TEST_P(PublishPreviousUnreadable, IsRefusedBeforeAnythingIsWritten) {
    const Unreadable &c = GetParam();
    Workspace ws;
    ws.add("a.txt", "a");
    HttpTestServer http;
    QStringList previous;
    if (c.overHttp) {
        // For "<404>" nothing is served, yet the URL is still passed, so the fetch itself fails.
        if (c.content != "<404>")
            http.writeFile("UpdateInfo.txt", c.content);
        previous = {"--previous", http.url("/UpdateInfo.txt")};
    } else {
        writeFile(ws.manifest(), c.content);
    }
    // Taken once the bad manifest is in place, so that it counts as part of the state to be kept.
    const QMap<QString, QByteArray> before = ws.snapshot();

    // --ftp-out gives the publisher files to copy as well, so the refusal has to come before the
    // copying too.
    const PublishRun run = publish(QStringList{"--version", "2", "--ftp-out", ws.ftpOut()} + previous +
                                   QStringList{ws.release(), ws.manifest()});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    EXPECT_EQ(ws.snapshot(), before) << "something was written";
}

// The messages tell the stages apart: "Version=1" with "FtpFileCount=many" gets past the check for
// a manifest and fails on the count. The fetch message ends before the port, which belongs to the
// running server.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishPreviousUnreadable,
    ::testing::Values(Unreadable{"NotAManifest", "<html>a page</html>", false, "is not a manifest"},
                      Unreadable{"AFileCountTheUpdaterCannotRead", "Version=1\r\nFtpFileCount=many\r\n",
                                 false, "cannot be read as the updater reads it: FtpFileCount="},
                      Unreadable{"MissingOnTheServer", "<404>", true,
                                 "--previous: cannot fetch \"http://127.0.0.1:"},
                      Unreadable{"NotAManifestOnTheServer", "nothing here", true, "--previous \"http://"}),
    [](const ::testing::TestParamInfo<Unreadable> &info) { return std::string(info.param.what); });

} // namespace
