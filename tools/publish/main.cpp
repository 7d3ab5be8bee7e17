// orvendal-publish: turns a release directory into the manifest the updater fetches over
// HTTP and, when asked, the flat directory its FTP server serves.
#include "Progress.h"
#include "Publish.h"
#include "manifest/ManifestLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

// A raw string, so the line breaks and the '\' need no escapes. main gives it to the parser as the
// text that --help shows. It restates rules kept elsewhere, such as the exit statuses in main and
// the refusals behind publishRelease, so a change there needs one here.
const char *const Description = R"(Publishes a release for the Orvendal updater.

RELEASE_DIR holds the new version's files laid out as they are installed; every
file in it is listed. OUT_MANIFEST is the manifest to write (an existing
directory gets UpdateInfo.txt); the updater fetches it as
<server>/UpdateInfo.txt. The manifest is code page 936 text with CR LF lines:
Version, FtpFileCount, File<i>= (levels joined by '\') and File<i>MD5= for each
file, Mode (before FtpMode, whose text contains "Mode="), FtpMode, FtpUrl,
FtpPort, FtpUser, FtpPassword, FtpDir, and OpenUrl when given.

Nothing is written, and the exit status is 1, when the release cannot be
installed as meant: two files with the same name (letter case ignored) in
different directories, a path the updater refuses (absolute, "..", a colon, a
control character, a backslash in a name), a value with a line break, a text
that code page 936 cannot encode, or a value holding a key's text where the
updater's look-up (first occurrence anywhere) would read it instead of that
key's own line. Command-line mistakes exit with status 2.

With --ftp-out, every file is copied under its bare name into that directory
(made when missing; files of the same name are replaced, others left alone),
before the manifest is written. Serve it so that the FTP user finds the files
in --ftp-dir. The manifest is public and holds the FTP password in clear: give
the updater an FTP account that can only read.

Example:
  orvendal-publish --version 2.1 --ftp-host ftp.example.com --ftp-user orvendal
      --ftp-password secret --ftp-dir release --ftp-out /srv/ftp/release
      release-2.1/ /srv/www/UpdateInfo.txt)";

// A mistake on the command line itself. It is separate from PublishError so that main can answer
// it with status 2 and a pointer to --help.
struct UsageError {
    QString message;
};

// Takes the option's name without dashes. When the option was not given, value returns its
// declared default, so a missing --ftp-port goes through here as "21". A ConvertError is turned
// into a UsageError that names the option.
qint32 integerOption(const QCommandLineParser &parser, const QString &name) {
    try {
        return integerFromText(parser.value(name));
    } catch (const ConvertError &) {
        throw UsageError{
            QStringLiteral("--%1 wants a whole number, not \"%2\"").arg(name, parser.value(name))};
    }
}

// Judges only what the command line alone can show and leaves the file system and the manifest's
// rules to publishRelease. For example, --version with an empty text passes the isSet test here
// and is refused there, with status 1 instead of 2.
PublishRequest requestFrom(const QCommandLineParser &parser) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        throw UsageError{QStringLiteral("give the release directory and the manifest to write")};
    if (!parser.isSet(QStringLiteral("version")))
        throw UsageError{QStringLiteral("--version is required")};

    PublishRequest request;
    request.releaseDir = positional.at(0);
    request.manifest = positional.at(1);
    // An option without a default reads as empty when it is not given, which the request takes as
    // no FTP directory and no chosen first file.
    request.ftpOut = parser.value(QStringLiteral("ftp-out"));
    request.firstFile = parser.value(QStringLiteral("first-file"));

    ManifestSettings &s = request.settings;
    s.version = parser.value(QStringLiteral("version"));
    s.ftpHost = parser.value(QStringLiteral("ftp-host"));
    // The default depends on ftpHost, so the host must be read first: with a host the mode is 0,
    // without one it is 1. An explicit --mode wins, so --mode 1 together with a host stays 1.
    s.mode = parser.isSet(QStringLiteral("mode")) ? integerOption(parser, QStringLiteral("mode"))
                                                  : (s.ftpHost.isEmpty() ? 1 : 0);
    // Only an explicit --mode 0 can end here, because the default without a host is 1.
    if (s.mode == 0 && s.ftpHost.isEmpty())
        throw UsageError{QStringLiteral("--mode 0 updates by FTP and needs --ftp-host")};
    s.ftpPort = integerOption(parser, QStringLiteral("ftp-port"));
    // Checked in every mode, even when no FTP host is given: 0 and 65536 are both mistakes.
    if (s.ftpPort < 1 || s.ftpPort > 65535)
        throw UsageError{QStringLiteral("--ftp-port must lie between 1 and 65535")};
    s.ftpUser = parser.value(QStringLiteral("ftp-user"));
    s.ftpPassword = parser.value(QStringLiteral("ftp-password"));
    // Compared exactly, so "Passive" is a mistake. Without the option the declared default
    // "passive" applies.
    const QString ftpMode = parser.value(QStringLiteral("ftp-mode"));
    if (ftpMode != QLatin1String("passive") && ftpMode != QLatin1String("active"))
        throw UsageError{QStringLiteral("--ftp-mode is active or passive, not \"%1\"").arg(ftpMode)};
    s.ftpPassive = ftpMode == QLatin1String("passive");
    s.ftpDir = parser.value(QStringLiteral("ftp-dir"));
    // value would be empty both for a missing option and for one given an empty text. Assigning
    // only when it is set keeps the two apart.
    if (parser.isSet(QStringLiteral("open-url")))
        s.openUrl = parser.value(QStringLiteral("open-url"));
    return request;
}

// Adds the line break itself, so callers pass text without one. The converted bytes are a
// temporary that lives until fputs returns.
void printLine(FILE *to, const QString &text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), to);
}

} // namespace

// Parses the command line, publishes, and turns the outcome into an exit status: 0 for success or
// help, 1 when publishing is refused or fails, 2 for a usage mistake. The result goes to stdout
// and errors go to stderr.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvendal-publish"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    // "version" is an ordinary option that takes a value here. The parser's addVersionOption would
    // claim the same name for a flag that prints the program's version, so it cannot be used as
    // well. In each entry the third text makes the option take a value and a fourth is its
    // default.
    parser.addOptions({
        {QStringLiteral("version"), QStringLiteral("The release's version text (required), e.g. 2.1."),
         QStringLiteral("TEXT")},
        {QStringLiteral("mode"),
         QStringLiteral("0 updates in place by FTP, 1 offers the download page, another number does "
                        "nothing. Default: 0 with --ftp-host, else 1."),
         QStringLiteral("N")},
        {QStringLiteral("ftp-host"), QStringLiteral("Host name or address of the FTP server."),
         QStringLiteral("HOST")},
        {QStringLiteral("ftp-port"), QStringLiteral("Port of the FTP server. Default: 21."),
         QStringLiteral("PORT"), QStringLiteral("21")},
        {QStringLiteral("ftp-user"), QStringLiteral("FTP user name. Default: empty."),
         QStringLiteral("USER")},
        {QStringLiteral("ftp-password"), QStringLiteral("FTP password. Default: empty."),
         QStringLiteral("PASSWORD")},
        {QStringLiteral("ftp-mode"),
         QStringLiteral("FTP transfer mode: active or passive. Default: passive."), QStringLiteral("MODE"),
         QStringLiteral("passive")},
        {QStringLiteral("ftp-dir"),
         QStringLiteral("Directory on the FTP server that holds the files; a leading / starts at the "
                        "server's root. Default: the login directory."),
         QStringLiteral("DIR")},
        {QStringLiteral("open-url"),
         QStringLiteral("Download page offered instead of an update (mode 1) or after a failed download. "
                        "Default: left out, so the updater offers its own server's address."),
         QStringLiteral("URL")},
        {QStringLiteral("ftp-out"),
         QStringLiteral("Also copy every file, flat under its bare name, into DIR."), QStringLiteral("DIR")},
        {QStringLiteral("first-file"),
         QStringLiteral("List this file of the release first; the updater shows the first file's text in "
                        "its window, so release notes belong here. Default: paths in sorted order."),
         QStringLiteral("PATH")},
    });
    parser.addPositionalArgument(QStringLiteral("RELEASE_DIR"), QStringLiteral("The new version's files."));
    parser.addPositionalArgument(QStringLiteral("OUT_MANIFEST"), QStringLiteral("The manifest to write."));

    // parse, unlike process, neither exits on a mistake nor acts on --help. That lets main choose
    // status 2, but it must then handle both cases itself.
    if (!parser.parse(QCoreApplication::arguments())) {
        QString error = parser.errorText();
        // The parser's messages may end with a full stop, which would stand oddly before the added
        // "(see --help)".
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        printLine(stderr, QStringLiteral("orvendal-publish: %1 (see --help)").arg(error));
        return 2;
    }
    // Comes before requestFrom, so --help works without the two paths. showHelp ends the program
    // and does not return.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    try {
        // requestFrom is called inside the try block so that its UsageError reaches the handler
        // below.
        const PublishResult result = publishRelease(requestFrom(parser));
        printLine(stdout, QStringLiteral("Published version %1: %2 files (%3), manifest %4")
                              .arg(parser.value(QStringLiteral("version")))
                              .arg(result.files)
                              .arg(sizeText(result.bytes), result.manifest));
        return 0;
    } catch (const UsageError &e) {
        printLine(stderr, QStringLiteral("orvendal-publish: %1 (see --help)").arg(e.message));
        return 2;
    } catch (const PublishRefused &e) {
        // This handler must stand before the one for PublishError, its base class, which would
        // otherwise catch refusals too. The closing sentence holds only while PublishRefused is
        // thrown before the first write.
        printLine(stderr,
                  QStringLiteral("orvendal-publish: refused: %1. Nothing was written.").arg(e.message()));
        return 1;
    } catch (const PublishError &e) {
        // Reached when writing fails. Some FTP copies may already be in place, so the message
        // makes no claim that nothing was written.
        printLine(stderr, QStringLiteral("orvendal-publish: %1").arg(e.message()));
        return 1;
    }
}
