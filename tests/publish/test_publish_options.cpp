// The real publisher's command line: every value checked as the updater will read it, with a
// one-line error naming the option and nothing written; and where the FTP password comes from.
#include "support/PublishTool.h"

namespace {

// One row of the table of refusals: the arguments that are wrong and how the publisher must answer
// them.
struct BadOption {
    const char *what;
    QStringList options; // replace the defaults below where they name the same option
    const char *message; // part of the one-line error
    // 2 is the answer to a command line that is wrong in itself. Rows whose fault lies in what is
    // on the disk, such as a missing release directory, give 1 instead.
    int exitCode = 2;
};

// GoogleTest finds this by the argument's type, so it must stay in the type's namespace. Without
// it a failing case is printed as raw bytes instead of its name.
void PrintTo(const BadOption &c, std::ostream *os) {
    *os << c.what;
}

// Empty on purpose: a suite run over a table needs a type of its own, and each test makes its own
// workspace.
class PublishOptionRefused : public ::testing::TestWithParam<BadOption> {};

// Completes the row's options to a command line that is otherwise valid, so that the refusal can
// come only from the fault the row names. Then it checks the exit code, the error, the empty
// output and the untouched workspace.
TEST_P(PublishOptionRefused, WithOneLineNamingItAndWritesNothing) {
    const BadOption &c = GetParam();
    Workspace ws;
    ws.add("a.txt", "a");
    // Made for every row, though few use them: the password rows name the first, and the rows with
    // a file in a directory's place name the second.
    writeFile(ws.root() + "/password-lines", "one\ntwo\n");
    writeFile(ws.root() + "/a-file", "not a directory");
    QStringList arguments = c.options;
    // A row with its own --version must not get a second one, or it would be refused for giving
    // the option twice instead of for its own fault.
    if (!arguments.contains("--version"))
        arguments += {"--version", "2"};
    // The table is built before any workspace exists, so its rows write @root and the real path is
    // put in here: "@root/none" becomes the workspace's root followed by /none.
    arguments.replaceInStrings("@root", ws.root());
    // A row that holds @positional brings its own positional arguments, or too few of them. Every
    // other row gets a good release directory and manifest.
    if (!arguments.contains("@positional"))
        arguments += {ws.release(), ws.manifest()};
    // The marker is for this test alone and must be gone before the publisher sees the arguments.
    arguments.removeAll("@positional");
    // Taken after the helper files are written, or they would count as the publisher's.
    const QMap<QString, QByteArray> before = ws.snapshot();

    const PublishRun run = publish(arguments);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    // Counting line ends catches a usage text or a second error printed after the expected one.
    EXPECT_EQ(run.err.count('\n'), 1) << "one line: " << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(ws.snapshot(), before) << "something was written";
}

// The port and mode rows start with a valid host, which leaves the value after it as the one thing
// wrong.
const QStringList Ftp = {"--ftp-host", "127.0.0.1"};

// The first string of a row becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores. The message need only occur within the error. Ports are plain
// decimal digits from 1 to 65535: " 21", "21 ", "0x15", "$15" and "+21" can all be read as 21 by
// some number parsers and are refused here, as are 0 and 65536. The last three rows expect exit
// code 1.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishOptionRefused,
    ::testing::Values(
        BadOption{"ModeSeven", {"--mode", "7"}, "--mode wants 0 (update in place, by FTP or over HTTP) or 1"},
        BadOption{"ModeMinusOne", {"--mode", "-1"}, "--mode wants 0"},
        BadOption{"ModeWithABlank", {"--mode", " 1"}, "--mode wants 0"},
        BadOption{"ModeZeroWithoutHost",
                  {"--mode", "0"},
                  "--mode 0 updates in place and needs --ftp-host or --download-url"},
        BadOption{"DownloadUrlNotAWebAddress", {"--download-url", "ftp://host/release/"}, "--download-url"},
        BadOption{"DownloadUrlWithAQuery", {"--download-url", "https://host/get?file="}, "without ? or #"},
        BadOption{"PortWithABlank", Ftp + QStringList{"--ftp-port", " 21"}, "--ftp-port wants a port number"},
        BadOption{"PortTrailingBlank", Ftp + QStringList{"--ftp-port", "21 "},
                  "--ftp-port wants a port number"},
        BadOption{"PortInHex", Ftp + QStringList{"--ftp-port", "0x15"}, "--ftp-port wants a port number"},
        BadOption{"PortWithDollar", Ftp + QStringList{"--ftp-port", "$15"}, "--ftp-port wants a port number"},
        BadOption{"PortWithSign", Ftp + QStringList{"--ftp-port", "+21"}, "--ftp-port wants a port number"},
        BadOption{"PortZero", Ftp + QStringList{"--ftp-port", "0"}, "--ftp-port wants a port number"},
        BadOption{"PortTooLarge", Ftp + QStringList{"--ftp-port", "65536"}, "--ftp-port wants a port number"},
        BadOption{"PortHuge", Ftp + QStringList{"--ftp-port", "99999999999"},
                  "--ftp-port wants a port number"},
        BadOption{"FtpModeUnknown", Ftp + QStringList{"--ftp-mode", "fast"},
                  "--ftp-mode wants passive or active"},
        BadOption{"HostAsAnAddress", {"--ftp-host", "ftp://ftp.example.com"}, "--ftp-host wants a host name"},
        BadOption{"HostWithAPort", {"--ftp-host", "ftp.example.com:21"}, "--ftp-host wants a host name"},
        BadOption{"HostWithABlank", {"--ftp-host", "ftp example"}, "--ftp-host wants a host name"},
        BadOption{"HostEmpty", {"--ftp-host", ""}, "--ftp-host wants a host name"},
        BadOption{
            "PageNotWeb", {"--open-url", "ftp://example.com/"}, "--open-url wants an http:// or https://"},
        BadOption{"PageWithoutScheme",
                  {"--open-url", "www.example.com"},
                  "--open-url wants an http:// or https://"},
        BadOption{"VersionEmpty", {"--version", ""}, "--version is empty"},
        BadOption{"VersionWithBlanks", {"--version", "2.1 "}, "--version wants a version without blanks"},
        BadOption{"VersionTwice", {"--version", "2", "--version", "3"}, "--version is given 2 times"},
        BadOption{"PruneWithoutFtpOut", {"--prune"}, "--prune removes files from the --ftp-out directory"},
        BadOption{"FtpOutEmpty", {"--ftp-out", ""}, "--ftp-out is empty"},
        BadOption{"TwoPasswords",
                  {"--ftp-password", "a", "--ftp-password-file", "@root/password-lines"},
                  "--ftp-password and --ftp-password-file are both given"},
        BadOption{"PasswordFileMissing",
                  {"--ftp-password-file", "@root/none"},
                  "--ftp-password-file: cannot read \""},
        BadOption{"PasswordFileOfTwoLines",
                  {"--ftp-password-file", "@root/password-lines"},
                  "\" holds more than one line; put the password alone on the first"},
        BadOption{"ExcludeEmpty", {"--exclude", ""}, "--exclude wants a glob"},
        BadOption{"ExcludeAbsolute", {"--exclude", "/etc/*"}, "--exclude \"/etc/*\" must be a path inside"},
        BadOption{"ExcludeUpwards", {"--exclude", "../x"}, "--exclude \"../x\" must be a path inside"},
        BadOption{"UnknownOption", {"--no-such-option", "key"}, "Unknown option 'no-such-option'"},
        BadOption{
            "OnePositional", {"@root/release", "@positional"}, "give the release directory and the manifest"},
        BadOption{"ReleaseIsAFile",
                  {"@root/a-file", "@root/www/UpdateInfo.txt", "@positional"},
                  "the release directory \"",
                  1},
        BadOption{
            "ReleaseMissing", {"@root/none", "@root/www/UpdateInfo.txt", "@positional"}, "does not exist", 1},
        BadOption{"ManifestBelowAFile",
                  {"@root/release", "@root/a-file/www/UpdateInfo.txt", "@positional"},
                  "cannot be made: \"",
                  1}),
    [](const ::testing::TestParamInfo<BadOption> &info) { return std::string(info.param.what); });

// Adds to the ReleaseIsAFile row, whose expected text stops at the path: here the error must also
// say that the path is a file.
TEST(PublishOptions, AReleaseThatIsAFileIsCalledOne) {
    Workspace ws;
    writeFile(ws.root() + "/release.zip", "zip");
    const PublishRun run = publish({"--version", "2", ws.root() + "/release.zip", ws.manifest()});
    EXPECT_TRUE(run.err.contains("is a file, not a directory")) << run.err.toStdString();
}

// The publisher's own version is the project's; --version stays the release's.
TEST(PublishOptions, ToolVersionIsTheProjectsAndWritesNothing) {
    // Runs the option alone and then among the arguments of a real publish. Both must print the
    // same, and the second must not go on to publish.
    Workspace ws;
    const PublishRun run = publish({"--tool-version"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The macro is joined to the text at compile time, so it has to be defined as a string
    // literal.
    EXPECT_EQ(run.out, QStringLiteral("orvendal-publish " ORVENDAL_VERSION "\n"));
    const PublishRun release = publish({"--tool-version", "--version", "2.1", ws.release(), ws.manifest()});
    EXPECT_EQ(release.out, run.out);
    // The manifest is where the second run would have written had it treated --version 2.1 as a
    // release to publish.
    EXPECT_FALSE(QFileInfo::exists(ws.manifest()));
}

// --help names every key the manifest gets, so a maker can read what the updater checks.
TEST(PublishOptions, HelpNamesEveryKeyItWrites) {
    // Needs no release, manifest or version, and still ends with 0.
    const PublishRun run = publish({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // A key added to the manifest should be added here too, as the list is kept by hand. <i>
    // stands in the help text literally, for the number of the file.
    for (const char *key : {"Version", "FtpFileCount", "File<i>=", "File<i>MD5=", "File<i>SHA256=",
                            "File<i>Size=", "Mode", "FtpMode", "FtpUrl", "FtpPort", "FtpUser", "FtpPassword",
                            "FtpDir", "DownloadUrl", "OpenUrl", ".minisig", "--tool-version"})
        EXPECT_TRUE(run.out.contains(QLatin1String(key))) << key;
    // What --mode defaults to, as the code has it: 0 with either way of updating in place.
    EXPECT_TRUE(run.out.simplified().contains("Default: 0 with --ftp-host or --download-url, else 1."))
        << run.out.toStdString();
}

// ------------------------------------------------------------------------------------------
// Values that are accepted, as the manifest then says them

struct GoodOption {
    // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
    const char *what;
    QStringList options;
    QStringList environment;         // NAME=value for the publisher's process
    QMap<QString, QString> manifest; // key -> the value its line holds
};

// As for BadOption: failures then show the row's name instead of its bytes.
void PrintTo(const GoodOption &c, std::ostream *os) {
    *os << c.what;
}

// A type separate from PublishOptionRefused, because the rows of this table are of another type.
class PublishOptionAccepted : public ::testing::TestWithParam<GoodOption> {};

// Publishes with the row's options and reads the values back from the manifest written, so a row
// checks what an installation would be given and not just that the option was accepted.
TEST_P(PublishOptionAccepted, AsTheUpdaterWillReadIt) {
    const GoodOption &c = GetParam();
    Workspace ws;
    ws.add("a.txt", "a");
    // Ends in a Windows line end on purpose. The row that reads it expects "from the file" alone,
    // so the line end must not become part of the password.
    writeFile(ws.root() + "/password", "from the file\r\n");
    // --version is always added, so a row of this table cannot bring its own: it would then be
    // given twice and refused.
    QStringList arguments = QStringList{"--version", "2"} + c.options;
    arguments.replaceInStrings("@root", ws.root());
    // The manifest's directory need not exist: it is made, as the FTP directory is.
    const QString manifest = ws.root() + "/new/site/UpdateInfo.txt";
    // The row's environment goes to the publisher's process, which lets each row set the password
    // variable without touching the others.
    const PublishRun run = publish(arguments + QStringList{ws.release(), manifest}, c.environment);
    // Stops here on failure, since without a manifest the comparisons below would only add noise.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (auto it = c.manifest.begin(); it != c.manifest.end(); ++it)
        EXPECT_EQ(manifestValue(manifest, it.key()), it.value()) << it.key().toStdString();
    // Both the file's and the environment's password begin with these words, so one search covers
    // either of them, in the output and in the errors.
    EXPECT_FALSE(run.out.contains("from the") || run.err.contains("from the")) << "the password is not shown";
}

// Some values are not written as given: the download address gains its closing slash, and passive
// and active become 1 and 0 in any case of letters. File0Size is 1 because a.txt holds one byte.
// With a host the mode is 0 unless --mode 1 is given. For the password, the command line and the
// file each win over the environment; the two together are refused, as the TwoPasswords row above
// shows.
INSTANTIATE_TEST_SUITE_P(
    Publish, PublishOptionAccepted,
    ::testing::Values(
        GoodOption{"DownloadUrlAloneUpdatesInPlace",
                   {"--download-url", "https://cdn.example.com/2.0"},
                   {},
                   {{"Mode=", "0"},
                    {"DownloadUrl=", "https://cdn.example.com/2.0/"},
                    {"File0Size=", "1"},
                    {"FtpUrl=", ""}}},
        GoodOption{
            "DownloadUrlBesideFtp",
            {"--ftp-host", "127.0.0.1", "--download-url", "http://127.0.0.1:8080/files/"},
            {},
            {{"Mode=", "0"}, {"FtpUrl=", "127.0.0.1"}, {"DownloadUrl=", "http://127.0.0.1:8080/files/"}}},
        GoodOption{"ChoiceWordsInAnyCase",
                   {"--ftp-host", "127.0.0.1", "--ftp-mode", "PASSIVE"},
                   {},
                   {{"FtpMode=", "1"}, {"Mode=", "0"}}},
        GoodOption{"ActiveInMixedCase",
                   {"--ftp-host", "127.0.0.1", "--ftp-mode", "Active"},
                   {},
                   {{"FtpMode=", "0"}}},
        GoodOption{"PortLimits",
                   {"--ftp-host", "ftp.example.com", "--ftp-port", "65535"},
                   {},
                   {{"FtpPort=", "65535"}, {"FtpUrl=", "ftp.example.com"}}},
        GoodOption{"ModeOneWithAHost",
                   {"--ftp-host", "127.0.0.1", "--mode", "1", "--open-url", "HTTPS://example.com/get"},
                   {},
                   {{"Mode=", "1"}, {"OpenUrl=", "HTTPS://example.com/get"}}},
        GoodOption{"PasswordFromTheEnvironment",
                   {"--ftp-host", "127.0.0.1"},
                   {"ORVENDAL_FTP_PASSWORD=from the environment"},
                   {{"FtpPassword=", "from the environment"}}},
        GoodOption{"PasswordFromAFile",
                   {"--ftp-host", "127.0.0.1", "--ftp-password-file", "@root/password"},
                   {"ORVENDAL_FTP_PASSWORD=from the environment"},
                   {{"FtpPassword=", "from the file"}}},
        GoodOption{"PasswordOnTheCommandLineBeatsTheEnvironment",
                   {"--ftp-host", "127.0.0.1", "--ftp-password", "given"},
                   {"ORVENDAL_FTP_PASSWORD=from the environment"},
                   {{"FtpPassword=", "given"}}},
        GoodOption{"NoPasswordAtAll", {"--ftp-host", "127.0.0.1"}, {}, {{"FtpPassword=", ""}}}),
    [](const ::testing::TestParamInfo<GoodOption> &info) { return std::string(info.param.what); });

} // namespace
