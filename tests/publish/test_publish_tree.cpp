// Which files of a release directory the real publisher publishes: what it leaves out by
// default and by --exclude, how it treats symbolic links, and which file it lists first.
#include "support/PublishTool.h"
#include "support/SymbolicLink.h"

#include <QFile>

namespace {

// A release, published without writing (--dry-run) or for real into a workspace.
struct Tree {
    // Also the suffix of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char *what;
    QStringList files;    // relative paths; each holds its own path as text
    QStringList options;  // besides --version and the two positional arguments
    QStringList expected; // the manifest's paths, in order
    // Looked for as parts of the output, so the list need not be complete: .a.txt.swp is left out
    // in the first case without being listed here.
    QStringList leftOut;  // what the dry run lists as left out, with the reason
};

// GoogleTest finds this by the argument's type, so it has to stay in the type's namespace; without
// it a failing case would be shown as raw bytes.
void PrintTo(const Tree &c, std::ostream *os) {
    *os << c.what;
}

class PublishTree : public ::testing::TestWithParam<Tree> {};

// The dry run comes first and checks the reasons; the real run then starts from the same workspace
// and checks the manifest and the FTP directory.
TEST_P(PublishTree, PublishesWhatTheMakerMeans) {
    const Tree &c = GetParam();
    Workspace ws;
    // Writing the path as the contents makes every file non-empty text. No file then has to give
    // way as the first one, and the manifest stays in path order.
    for (const QString &file : c.files)
        ws.add(file, file.toUtf8());

    const PublishRun dry = publish(QStringList{"--version", "2", "--dry-run"} + c.options +
                                   QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    for (const QString &left : c.leftOut)
        EXPECT_TRUE(dry.out.contains(left)) << left.toStdString() << " in\n" << dry.out.toStdString();

    const PublishRun run = publish(QStringList{"--version", "2", "--ftp-out", ws.ftpOut()} + c.options +
                                   QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Order counts here. Upper case sorts before lower case, so CVS.txt precedes a.txt, and the
    // manifest separates directories with backslashes where the dry run's listing uses slashes.
    EXPECT_EQ(manifestPaths(ws.manifest()), c.expected);
    QStringList names;
    // The FTP directory is flat: sub\b.txt arrives there as b.txt.
    for (const QString &path : c.expected)
        names.append(path.section(QLatin1Char('\\'), -1));
    // Cutting off the directories can break the order: docs\manual.txt comes before
    // other\docs\drafts\keep.txt, but keep.txt before manual.txt.
    names.sort();
    EXPECT_EQ(namesIn(ws.ftpOut()), names);
}

// Most cases hold a near miss that has to stay published. CVS.txt is no CVS directory and
// notes~old.txt does not end in a tilde. A pattern without a slash matches a name at any depth,
// while docs/drafts is tied to the top and spares other/docs/drafts. The file tools/build survives
// build/, which takes directories only.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishTree,
    ::testing::Values(Tree{"LeavesOutHiddenEntriesVersionControlAndBackups",
                           {".git/config", ".gitignore", "sub/.DS_Store", "a.txt", "a.txt~", "#a.txt#",
                            ".a.txt.swp", "b.swo", "CVS/Entries", "_darcs/format", "sub/b.txt", "sub/b.txt~",
                            "CVS.txt", "notes~old.txt"},
                           {},
                           {"CVS.txt", "a.txt", "notes~old.txt", "sub\\b.txt"},
                           {".git/  (hidden)", ".gitignore  (hidden)", "sub/.DS_Store  (hidden)",
                            "a.txt~  (an editor backup)", "#a.txt#  (an editor backup)",
                            "b.swo  (an editor swap file)", "CVS/  (a version-control directory)",
                            "_darcs/  (a version-control directory)", "sub/b.txt~  (an editor backup)"}},
                      Tree{"ExcludesANameAtEveryLevel",
                           {"a.txt", "a.pdb", "sub/b.pdb", "sub/b.dll"},
                           {"--exclude", "*.pdb"},
                           {"a.txt", "sub\\b.dll"},
                           {"a.pdb  (--exclude \"*.pdb\")", "sub/b.pdb  (--exclude \"*.pdb\")"}},
                      Tree{"ExcludesAPathFromTheTopOnly",
                           {"a.txt", "docs/drafts/d.txt", "docs/manual.txt", "other/docs/drafts/keep.txt"},
                           {"--exclude", "docs/drafts"},
                           {"a.txt", "docs\\manual.txt", "other\\docs\\drafts\\keep.txt"},
                           {"docs/drafts/  (--exclude \"docs/drafts\")"}},
                      Tree{"AStarStopsAtASlash",
                           {"a.txt", "logs/x.log", "logs/deeper/y.log"},
                           {"--exclude", "logs/*.log"},
                           {"a.txt", "logs\\deeper\\y.log"},
                           {"logs/x.log"}},
                      Tree{"ATrailingSlashMatchesDirectoriesOnly",
                           {"a.txt", "build/out.o", "tools/build"},
                           {"--exclude", "build/"},
                           {"a.txt", "tools\\build"},
                           {"build/  (--exclude \"build/\")"}},
                      Tree{"SeveralExcludes",
                           {"a.txt", "a.pdb", "a.map", "b.dll"},
                           {"--exclude", "*.pdb", "--exclude", "*.map"},
                           {"a.txt", "b.dll"},
                           {"a.map", "a.pdb"}}),
    [](const ::testing::TestParamInfo<Tree> &info) { return std::string(info.param.what); });

// A pattern without a match, perhaps a typing error, is reported on stderr but does not stop the
// release.
TEST(PublishTree, SaysWhenAnExcludeMatchesNothing) {
    Workspace ws;
    ws.add("a.txt", "a");
    const PublishRun run = publish({"--version", "2", "--exclude", "*.pdb", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--exclude \"*.pdb\" matched nothing")) << run.err.toStdString();
}

// ------------------------------------------------------------------------------------------
// The installation's own files

// A release laid out as installed may hold the installation's settings, the updater's directory,
// its lock and backups: each is left out whatever the options say, the maker is told, and the
// manifest and the FTP directory never name them (the updater would refuse such a manifest).
TEST(PublishTree, NeverListsTheInstallationsOwnFiles) {
    Workspace ws;
    for (const char *file :
         {"Orvendal.exe", "sub/Config.ini", "Updates/x.dll", "backup.txt", "Config.ini", "update/update.log",
          "Update/Tool.dll", "orvendal-updater.lock", "Orvendal.exe.bak", "sub/tool.BAK",
          "sub/orvendal-installation.journal", "docs/orvendal-kept-manifest"})
        ws.add(file, file);
    // The near misses: Updates is not Update, backup.txt does not end in .bak, and Config.ini is
    // the settings file only at the top. The order is by character code, so Updates comes before
    // backup.txt.
    const QStringList published = {"Orvendal.exe", "Updates\\x.dll", "backup.txt", "sub\\Config.ini"};
    // Case does not matter for the .bak ending, as sub/tool.BAK shows, and the journal and the
    // kept manifest are recognised by name in directories other than Update/ too.
    QStringList leftOut = {
        "Config.ini  (the installation's own settings, its language, server, proxy and the keys it trusts "
        "and "
        "has revoked, which a release must not replace)",
        "orvendal-updater.lock  (the updater's lock, which a release must not replace)",
        "Orvendal.exe.bak  (a name ending in .bak, which the updater gives its backups)",
        "sub/tool.BAK  (a name ending in .bak",
        "sub/orvendal-installation.journal  (the name of the installation journal in Update/)",
        "docs/orvendal-kept-manifest  (the name of the manifest the updater keeps in Update/)"};
    // Each of update/ and Update/ that the file system keeps apart (Windows makes them one).
    QStringList updaterDirs;
    // Asks the directory which names exist instead of testing for a platform, so any file system
    // that ignores case is covered. There both files land in one directory, under the name created
    // first.
    for (const QString &dir : {QStringLiteral("Update"), QStringLiteral("update")}) {
        if (namesIn(ws.release()).contains(dir))
            updaterDirs.append(dir);
    }
    // first() is called on this list further down and needs an entry.
    ASSERT_FALSE(updaterDirs.isEmpty());
    for (const QString &dir : updaterDirs)
        leftOut.append(dir + "/  (the updater's own directory, which a release must not write in)");
    // No option brings them back: --exclude only leaves more out, and naming one first is refused.
    const QStringList options = {"--exclude", "*.pdb"};

    const PublishRun dry = publish(QStringList{"--version", "2", "--dry-run"} + options +
                                   QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    // The four spaces of the listing's indent are part of the search, so an entry for
    // sub/Config.ini could not pass for the one at the top.
    for (const QString &left : leftOut)
        EXPECT_TRUE(dry.out.contains("    " + left)) << left.toStdString() << " in\n"
                                                     << dry.out.toStdString();

    const PublishRun run = publish(QStringList{"--version", "2", "--ftp-out", ws.ftpOut()} + options +
                                   QStringList{ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(manifestPaths(ws.manifest()), published);
    // The Config.ini here is the one from sub/, since the FTP directory drops the path. The
    // parentheses around the list keep the preprocessor from splitting the macro's arguments at
    // its commas.
    EXPECT_EQ(namesIn(ws.ftpOut()), (QStringList{"Config.ini", "Orvendal.exe", "backup.txt", "x.dll"}))
        << "sub/Config.ini is the product's own file, not the installation's settings";
    // These notes come from the real run's stderr, while the list above was checked in the dry
    // run's output. When both updater directories exist, only the first one's note is looked for.
    for (const QString &note :
         QStringList{"left out \"Config.ini\": the installation's own settings",
                     "left out \"" + updaterDirs.first() + "/\": the updater's own",
                     "left out \"orvendal-updater.lock\"", "left out \"Orvendal.exe.bak\"",
                     "left out \"sub/tool.BAK\"", "left out \"sub/orvendal-installation.journal\"",
                     "left out \"docs/orvendal-kept-manifest\""})
        EXPECT_TRUE(run.err.contains("orvendal-publish: " + note)) << note.toStdString() << " in\n"
                                                                   << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the updater refuses a manifest that lists a file in it"))
        << run.err.toStdString();

    // Naming a file that is left out has to fail rather than bring it back. The release's contents
    // decide this, and the exit code is 1, not the 2 of an unusable option.
    const PublishRun first =
        publish({"--version", "2", "--first-file", "Config.ini", ws.release(), ws.manifest()});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_TRUE(
        first.err.contains("--first-file \"Config.ini\" is left out of the release (the installation's "
                           "own settings"))
        << first.err.toStdString();
}

// ------------------------------------------------------------------------------------------
// Symbolic links

struct Link {
    const char *what;
    // The link lies at the top of the release, so this one name serves as its path in the manifest
    // and as its name in the FTP directory.
    const char *name;    // the link, in the release
    QString target;      // what it points to; "@outside" stands for a file outside the release
    // Also chooses the branch of the test: nullptr expects success and a published copy, anything
    // else expects exit code 1 and an untouched workspace.
    const char *refusal; // part of the error, or nullptr when the link is published
};

void PrintTo(const Link &c, std::ostream *os) {
    *os << c.what;
}

class PublishLink : public ::testing::TestWithParam<Link> {};

TEST_P(PublishLink, IsPublishedOnlyWhenItStaysInside) {
    const Link &c = GetParam();
    Workspace ws;
    ws.add("a.txt", "a");
    // The two files inside that links lead to hold the same bytes, so a single comparison at the
    // end fits every link that is published.
    ws.add("sub/real.dll", "real bytes");
    ws.add("sub/dir/x.txt", "real bytes");
    writeFile(ws.root() + "/outside/secret.txt", "secret");
    // replace() changes the string in place, so it works on a copy of the constant parameter.
    // Targets without "@outside" pass through unchanged; a relative one is resolved from the
    // link's own directory, the release.
    const QString target = QString(c.target).replace("@outside", ws.root() + "/outside/secret.txt");
    // Creating links can fail, for instance on Windows without the privilege for it. The case is
    // then skipped, as there is nothing to test.
    if (!makeSymbolicLink(target, ws.release() + "/" + c.name))
        GTEST_SKIP() << "this system made no symbolic link";
    // Taken once the link exists, so the link itself does not count as a change.
    const QMap<QString, QByteArray> before = ws.snapshot();

    // Every case excludes "dir", though it matters to just one: the target of x.dll is then not
    // published under its own path, but the link to it still is.
    const PublishRun run = publish(
        {"--version", "2", "--ftp-out", ws.ftpOut(), "--exclude", "dir", ws.release(), ws.manifest()});

    if (c.refusal) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(c.refusal)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.name)) << "names the link: " << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << "something was written";
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(manifestPaths(ws.manifest()).contains(c.name));
    const QFileInfo copy(ws.ftpOut() + "/" + c.name);
    // A copied link would be useless there: the target sub/real.dll is relative, and the flat
    // directory has no sub.
    EXPECT_FALSE(copy.isSymLink()) << "the FTP directory gets the bytes, not a link";
    EXPECT_EQ(readFile(copy.filePath()), QByteArray("real bytes"));
}

// What counts is where a link ends, not the way it takes: back.dll leaves through ".." and
// returns, and is published. That case needs the workspace's release directory to be named
// "release". A link to a directory is refused even when it stays inside.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishLink,
    ::testing::Values(Link{"ToAFileInside", "link.dll", "sub/real.dll", nullptr},
                      Link{"OutAndBackIn", "back.dll", "../release/sub/real.dll", nullptr},
                      Link{"ToAFileOutside", "link.txt", "@outside", "outside the release"},
                      Link{"ToASystemFile", "passwd.txt", "/etc/passwd", "outside the release"},
                      Link{"Broken", "gone.txt", "sub/missing.txt", "does not exist"},
                      Link{"ToADirectoryInside", "subdir", "sub", "link to a directory"},
                      // An excluded directory is not entered, but a link into it still stays inside.
                      Link{"IntoAnExcludedDirectory", "x.dll", "sub/dir/x.txt", nullptr}),
    [](const ::testing::TestParamInfo<Link> &info) { return std::string(info.param.what); });

// Being hidden is decided before the link's target matters: the same target under a visible name
// is refused in the cases above, while here the run succeeds and the manifest just lacks the link.
TEST(PublishLink, AHiddenLinkOutsideIsLeftOutNotRefused) {
    Workspace ws;
    ws.add("a.txt", "a");
    if (!makeSymbolicLink("/etc/passwd", ws.release() + "/.passwd"))
        GTEST_SKIP() << "this system made no symbolic link";
    const PublishRun run = publish({"--version", "2", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(manifestPaths(ws.manifest()), QStringList{"a.txt"});
}

// ------------------------------------------------------------------------------------------
// The first file: the updater shows its text

struct First {
    const char *what;
    // A QMap iterates by key, so the files are added in path order whatever order a case writes
    // them in.
    QMap<QString, QByteArray> files;
    QStringList options;
    const char *first;   // the manifest's File0, or nullptr when refused
    // With nullptr, stderr has to be completely empty, so an unexpected note fails the case as
    // well.
    const char *message; // part of stderr: the note or the refusal; nullptr for none
};

void PrintTo(const First &c, std::ostream *os) {
    *os << c.what;
}

class PublishFirstFile : public ::testing::TestWithParam<First> {};

TEST_P(PublishFirstFile, IsTextTheUpdaterCanShow) {
    const First &c = GetParam();
    Workspace ws;
    for (auto it = c.files.begin(); it != c.files.end(); ++it)
        ws.add(it.key(), it.value());
    const PublishRun run =
        publish(QStringList{"--version", "2"} + c.options + QStringList{ws.release(), ws.manifest()});
    // Checked before the outcome is looked at, since a successful run may carry a note just as a
    // refused one carries its reason.
    if (c.message)
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    else
        EXPECT_EQ(run.err, QString());
    if (!c.first) {
        EXPECT_EQ(run.exitCode, 1);
        // The workspace starts without a manifest, so its mere existence would show that the
        // refused run wrote something.
        EXPECT_FALSE(QFileInfo::exists(ws.manifest()));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList paths = manifestPaths(ws.manifest());
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QString::fromUtf8(c.first));
    // Moving a file to the front must neither lose nor repeat one, so the manifest has as many
    // entries as files were added; an --exclude is counted as taking away one.
    EXPECT_EQ(paths.size(), c.files.size() - (c.options.contains("--exclude") ? 1 : 0));
}

// The length has to be given: the literal contains zero bytes, and without it QByteArray would
// stop at the first one and keep three bytes.
const QByteArray Binary("MZ\x90\0\3\0\0\0", 8);

// Contents decide what is text, not the name: App.exe holding "plain" stays first. An empty file
// does not qualify, and UTF-16 does despite its zero bytes when its mark is there. Without any
// text the tool refuses to choose, yet a binary named by --first-file is accepted without a note.
// In the UTF-16 literal, the N after \xFE ends the escape because it is no hexadecimal digit; a
// letter from A to F would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishFirstFile,
    ::testing::Values(
        First{"TextFirstInPathOrderStays", {{"App.exe", "plain"}, {"b.txt", "b"}}, {}, "App.exe", nullptr},
        First{
            "ABinaryGivesWayToTheFirstText",
            {{"App.exe", Binary}, {"Changes.txt", "notes"}, {"zz.txt", "z"}},
            {},
            "Changes.txt",
            "listed \"Changes.txt\" first, since the updater shows the first file's text and \"App.exe\" is "
            "not text"},
        First{
            "AnEmptyFileIsNotShown", {{"a.txt", ""}, {"b.txt", "b"}}, {}, "b.txt", "listed \"b.txt\" first"},
        First{"Utf16WithItsMarkIsText",
              {{"App.exe", Binary}, {"Notes.txt", QByteArray("\xFF\xFEN\0o\0", 6)}},
              {},
              "Notes.txt",
              "listed \"Notes.txt\" first"},
        First{"FirstFileWins",
              {{"App.exe", Binary}, {"a.txt", "a"}, {"z.txt", "z"}},
              {"--first-file", "z.txt"},
              "z.txt",
              nullptr},
        First{"FirstFileMayBeBinaryWhenNamed",
              {{"App.exe", Binary}, {"b.dll", Binary}},
              {"--first-file", "b.dll"},
              "b.dll",
              nullptr},
        First{"NoTextAtAllNeedsFirstFile",
              {{"App.exe", Binary}, {"b.dll", Binary}},
              {},
              nullptr,
              "no file of the release is text"},
        First{"FirstFileThatIsLeftOut",
              {{"a.txt", "a"}, {"notes.md", "n"}},
              {"--exclude", "*.md", "--first-file", "notes.md"},
              nullptr,
              "--first-file \"notes.md\" is left out of the release (--exclude \"*.md\")"},
        First{"FirstFileThatIsMissing",
              {{"a.txt", "a"}},
              {"--first-file", "Changes.txt"},
              nullptr,
              "--first-file \"Changes.txt\" is not a file of the release"}),
    [](const ::testing::TestParamInfo<First> &info) { return std::string(info.param.what); });

} // namespace
