/*
 * Declares the publisher's command line and turns the parsed arguments into one PublishRequest.
 * addPublishOptions() must run on the parser before it parses, and requestFrom() after.
 * requestFrom() collects the manifest settings, then the FTP output choices, then the signature
 * statements, and loads the signing key last. Single values are checked as they are read, and
 * combinations of options as soon as the values they need are known. The first mistake stops
 * everything with a UsageError, so no half-filled request gets out.
 */
#include "Options.h"

#include "SigningKey.h"
#include "manifest/DottedVersion.h"

namespace {

// The help text, shown above the option list. It is a raw string, so backslashes, quotes and line
// breaks stand as they are written; a closing parenthesis directly followed by a double quote
// would end it early. It repeats defaults and limits that the code enforces elsewhere, so a change
// to those has to be made here as well.
const char *const Description = R"(Publishes a release for the Orvendal updater.

RELEASE_DIR holds the new version's files laid out as they are installed. Hidden
files and directories (.git/ among them), CVS/ and _darcs/, and editor backups
(*~, #*#, *.swp, *.swo) are left out; --exclude leaves out more. The
installation's own files are never published, whatever the options say, and
the updater refuses a manifest that names one: Config.ini, orvendal-updater.lock
and Update/ at the top, any *.bak, and any orvendal-installation.journal or
orvendal-kept-manifest; the publisher says which it left out. A symbolic link is published as the file it
leads to when that lies inside the release, and refused otherwise. OUT_MANIFEST
is the manifest to write (an existing directory gets UpdateInfo.txt, or
UpdateInfo.NAME.txt with --channel NAME; missing directories are made); the
updater fetches it as <server>/UpdateInfo.txt (<server>/UpdateInfo.NAME.txt on
channel NAME). The manifest is code page 936 text with CR LF lines:
Version, FtpFileCount; for each file File<i>= (levels joined by '\'),
File<i>MD5=, File<i>SHA256= and File<i>Size= (the updater checks all three);
Mode (before FtpMode, whose text contains "Mode="), FtpMode, FtpUrl, FtpPort,
FtpUser, FtpPassword, FtpDir, and DownloadUrl, OpenUrl, Rollout and
MinimumVersion when given. With
--sign, the signature goes beside it as <manifest>.minisig.

With --patches-from, a changed file whose patch from the earlier release is less
than half its size also gets File<i>PatchCount= and, for each patch j,
File<i>Patch<j>Name=, File<i>Patch<j>Size=, File<i>Patch<j>SHA256= and the
installed file it applies to: File<i>Patch<j>BaseSHA256=, File<i>Patch<j>BaseMD5=.
The patches (zstd --patch-from format) go into --ftp-out beside the files. A
file that together with its earlier version is over 2 GiB (the most a patch
reaches over) gets none; the summary names every changed file left without a
patch and why.

The updater shows the first file's text in its window: --first-file names it.
Without it, the first file in path order is listed first when it is text, or
else the first text file, and a note says which.

Nothing is written, and the exit status is 1, when the release cannot be
installed as meant: two files with the same name (letter case ignored) in
different directories, a path the updater refuses (absolute, "..", a colon, a
control character, a backslash in a name), a link out of the release, a value
with a line break, a text that code page 936 cannot encode, a value holding a
key's text where the updater's look-up (first occurrence anywhere) would read
it instead of that key's own line, the version of the previous manifest
(--previous, else the manifest being replaced) with other files, a --sign key
that the previous manifest's signature revoked, or --patches-from without the
zstd tool. Command-line mistakes exit with status 2.

With --ftp-out, every file goes under its bare name into that directory (made
when missing). A file whose bytes are already there is kept as it is; others
are copied whole, checked, and flushed to disk before the manifest is written.
--prune also removes the files the release no longer has (never hidden ones,
never subdirectories). Serve the directory so that the FTP user finds the files
in --ftp-dir. The manifest is public and holds the FTP password in clear: give
the updater an FTP account that can only read. The password may come from
--ftp-password, --ftp-password-file or the environment variable
ORVENDAL_FTP_PASSWORD, which keep it out of the process list.

Example:
  ORVENDAL_FTP_PASSWORD=secret orvendal-publish --version 2.1
      --ftp-host ftp.example.com --ftp-user orvendal --ftp-dir release
      --ftp-out /srv/ftp/release --prune release-2.1/ /srv/www/UpdateInfo.txt)";

// Options that may be given more than once; any other given twice is a mistake.
const QStringList Repeatable = {QStringLiteral("exclude"), QStringLiteral("next-key"),
                                QStringLiteral("revoke-key"), QStringLiteral("patches-from")};

// Reads an option that takes one value. The parser itself accepts repeats and would hand back just
// the last through its own value(), so "--ftp-port 21 --ftp-port 2121" would pass unnoticed;
// counting values() catches it. A default does not add to the count, as the parser uses it only
// when the option is absent.
QString value(const QCommandLineParser &parser, const QString &name) {
    const QStringList values = parser.values(name);
    if (values.size() > 1 && !Repeatable.contains(name))
        throw UsageError{QStringLiteral("--%1 is given %2 times; give it once").arg(name).arg(values.size())};
    // Gives an empty string when the option is absent and has no default. Callers that must tell
    // absent from empty ask isSet() as well.
    return values.value(0);
}

// Picks the one source of the password: the file, then the command line, then the environment.
// What counts is whether an option was given, not whether its value is empty, so an empty
// --ftp-password means an empty password and does not fall back to the environment variable.
QString ftpPassword(const QCommandLineParser &parser) {
    const bool inLine = parser.isSet(QStringLiteral("ftp-password"));
    const bool inFile = parser.isSet(QStringLiteral("ftp-password-file"));
    // Two sources on the command line are refused rather than ranked. The environment variable is
    // not part of this check, so a command-line option overrides it without complaint.
    if (inLine && inFile)
        throw UsageError{QStringLiteral("--ftp-password and --ftp-password-file are both given; give one")};
    if (inFile)
        return passwordFromFile(QStringLiteral("ftp-password-file"),
                                value(parser, QStringLiteral("ftp-password-file")));
    if (inLine)
        return value(parser, QStringLiteral("ftp-password"));
    // An unset variable gives an empty string, so a publish without any password source goes on
    // with an empty password.
    return qEnvironmentVariable(PasswordVariable);
}

// Fills the manifest settings, checking each value on the way. The order matters: the host has to
// be read before the mode, whose default depends on it, and the version before the minimum
// version, which is compared with it. An option asked about with isSet() is left at the field's
// initial value when absent, because its check would refuse the empty text that value() returns.
ManifestSettings settingsFrom(const QCommandLineParser &parser) {
    ManifestSettings s;
    s.version = versionValue(QStringLiteral("version"), value(parser, QStringLiteral("version")));
    if (parser.isSet(QStringLiteral("ftp-host")))
        s.ftpHost = hostValue(QStringLiteral("ftp-host"), value(parser, QStringLiteral("ftp-host")));
    // Either way of fetching files makes updating in place the default. With --download-url alone
    // the mode is 0, and with neither option it is 1. An explicit --mode wins over both, so --mode
    // 1 together with --ftp-host gives 1.
    const bool inPlace = !s.ftpHost.isEmpty() || parser.isSet(QStringLiteral("download-url"));
    s.mode = parser.isSet(QStringLiteral("mode")) ? modeValue(value(parser, QStringLiteral("mode")))
                                                  : (inPlace ? 0 : 1);
    // Left unset when the option is absent, which the mode check below relies on to see that there
    // is no web address.
    if (parser.isSet(QStringLiteral("download-url")))
        s.downloadUrl =
            baseAddressValue(QStringLiteral("download-url"), value(parser, QStringLiteral("download-url")));
    // Only an explicit --mode 0 can get here without a server, since the default is 0 just when
    // one of the two options is given. An empty ftpHost means the option was absent, as
    // hostValue() refuses empty text.
    if (s.mode == 0 && s.ftpHost.isEmpty() && !s.downloadUrl)
        throw UsageError{QStringLiteral("--mode 0 updates in place and needs --ftp-host or --download-url")};
    // No isSet() is needed here: the option has the default "21", which goes through the same
    // check as a typed port.
    s.ftpPort = portValue(QStringLiteral("ftp-port"), value(parser, QStringLiteral("ftp-port")));
    s.ftpUser = value(parser, QStringLiteral("ftp-user"));
    s.ftpPassword = ftpPassword(parser);
    // The exact comparison works because choiceValue() returns the word as listed: "Active" comes
    // back as "active" and gives false. An absent option yields its default, "passive", and so
    // true.
    s.ftpPassive =
        choiceValue(QStringLiteral("ftp-mode"), value(parser, QStringLiteral("ftp-mode")),
                    {QStringLiteral("passive"), QStringLiteral("active")}) == QLatin1String("passive");
    s.ftpDir = value(parser, QStringLiteral("ftp-dir"));
    if (parser.isSet(QStringLiteral("open-url")))
        s.openUrl = pageValue(QStringLiteral("open-url"), value(parser, QStringLiteral("open-url")));
    // 0 is a valid rollout, so absence cannot be shown by a zero; the field is touched only when
    // the option is given.
    if (parser.isSet(QStringLiteral("rollout")))
        s.rollout = percentValue(QStringLiteral("rollout"), value(parser, QStringLiteral("rollout")));
    if (parser.isSet(QStringLiteral("minimum-version"))) {
        s.minimumVersion = dottedVersionValue(QStringLiteral("minimum-version"),
                                              value(parser, QStringLiteral("minimum-version")));
        // No installation, this release's own included, would ever be updated in place.
        const std::optional<DottedVersion> release = DottedVersion::parse(s.version);
        // The release's version may be free text, which versionValue() lets through. When it does
        // not parse as dotted numbers there is nothing to compare and the check is skipped. The
        // minimum has already passed dottedVersionValue(), so its parse holds a value to
        // dereference. A minimum equal to the release's version is accepted.
        if (release && *release < *DottedVersion::parse(*s.minimumVersion))
            throw UsageError{QStringLiteral("--minimum-version %1 is after --version %2: give the oldest "
                                            "installed version this release may update in place")
                                 .arg(*s.minimumVersion, s.version)};
    }
    return s;
}

// The statements live in the signature only: without --sign there is nowhere to put them.
SignatureStatements statementsFrom(const QCommandLineParser &parser) {
    SignatureStatements s;
    // The channel is missing from this list on purpose of its second use: it is also kept in the
    // request itself, so --channel without --sign is allowed. An option added to the signature's
    // statements alone belongs in this list.
    for (const char *option : {"expires", "product", "next-key", "revoke-key"}) {
        if (parser.isSet(QLatin1String(option)) && !parser.isSet(QStringLiteral("sign")))
            throw UsageError{QStringLiteral("--%1 is written into the signature; give --sign too")
                                 .arg(QLatin1String(option))};
    }
    if (parser.isSet(QStringLiteral("expires")))
        s.validSeconds = durationValue(value(parser, QStringLiteral("expires")));
    if (parser.isSet(QStringLiteral("product")))
        s.product = productValue(value(parser, QStringLiteral("product")));
    // values() is read directly because the option is repeatable; it gives an empty list when the
    // option is absent, so no isSet() is needed. The keys keep the order of the command line.
    for (const QString &key : parser.values(QStringLiteral("next-key")))
        s.nextKeys.append(publicKeyValue(QStringLiteral("next-key"), key));
    // requestFrom() looks for the signing key's id among these by exact text, so keyIdValue() has
    // to give ids in the same form as minisign::keyIdText().
    for (const QString &key : parser.values(QStringLiteral("revoke-key")))
        s.revokedKeyIds.append(keyIdValue(key));
    return s;
}

} // namespace

// Each entry holds a name, a help text, then a value name and a default where there is one. An
// entry without a value name is a plain switch, as prune, remove-gone and dry-run are. The names
// are looked up again as string literals in the functions above and below, so renaming one here
// means renaming it there; the parser only warns at run time about a name it does not know.
void addPublishOptions(QCommandLineParser &parser) {
    parser.setApplicationDescription(QString::fromUtf8(Description));
    // Defaults are given only to ftp-port and ftp-mode. The defaults that other help texts mention
    // come from code that sees the option absent, such as the mode in settingsFrom(). isSet()
    // stays false for an option that has just its default.
    parser.addOptions({
        {QStringLiteral("version"), QStringLiteral("The release's version text (required), e.g. 2.1."),
         QStringLiteral("TEXT")},
        {QStringLiteral("mode"),
         QStringLiteral("0 updates in place (by FTP, or over HTTP with --download-url), 1 offers the "
                        "download page. Default: 0 with --ftp-host or --download-url, else 1."),
         QStringLiteral("N")},
        {QStringLiteral("ftp-host"), QStringLiteral("Host name or address of the FTP server."),
         QStringLiteral("HOST")},
        {QStringLiteral("ftp-port"), QStringLiteral("Port of the FTP server, 1 to 65535. Default: 21."),
         QStringLiteral("PORT"), QStringLiteral("21")},
        {QStringLiteral("ftp-user"), QStringLiteral("FTP user name. Default: empty."),
         QStringLiteral("USER")},
        {QStringLiteral("ftp-password"),
         QStringLiteral("FTP password. Default: $ORVENDAL_FTP_PASSWORD, else empty."),
         QStringLiteral("PASSWORD")},
        {QStringLiteral("ftp-password-file"),
         QStringLiteral("Read the FTP password from the first line of FILE."), QStringLiteral("FILE")},
        {QStringLiteral("ftp-mode"),
         QStringLiteral("FTP transfer mode: active or passive (any letter case). Default: passive."),
         QStringLiteral("MODE"), QStringLiteral("passive")},
        {QStringLiteral("ftp-dir"),
         QStringLiteral("Directory on the FTP server that holds the files; a leading / starts at the "
                        "server's root. Default: the login directory."),
         QStringLiteral("DIR")},
        {QStringLiteral("open-url"),
         QStringLiteral("Download page (http:// or https://) offered instead of an update (mode 1) or "
                        "after a failed download. Default: left out, so the updater offers its own "
                        "server's address."),
         QStringLiteral("URL")},
        {QStringLiteral("download-url"),
         QStringLiteral("Web address (http:// or https://) the files are fetched from by updaters that "
                        "know it, each under its bare name: serve the --ftp-out directory there. Older "
                        "updaters keep to FTP, so give --ftp-host too while they are around."),
         QStringLiteral("URL")},
        {QStringLiteral("sign"),
         QStringLiteral("Sign the manifest with this minisign secret key into <manifest>.minisig; an "
                        "updater built with the public key installs nothing without it. A key with a "
                        "password takes it from $ORVENDAL_SIGN_PASSWORD, else asks on the terminal."),
         QStringLiteral("KEYFILE")},
        {QStringLiteral("expires"),
         QStringLiteral("With --sign: the manifest expires this long after signing (30d, 12h); updaters "
                        "refuse it after that, so publish again before then. Default: never."),
         QStringLiteral("TIME")},
        {QStringLiteral("product"),
         QStringLiteral("With --sign: the product the manifest is for; an updater built for another "
                        "product refuses it."),
         QStringLiteral("NAME")},
        {QStringLiteral("channel"),
         QStringLiteral("The release channel the manifest is for (1 to 32 of a-z, 0-9, - and _): a "
                        "directory OUT_MANIFEST gets UpdateInfo.NAME.txt, which installations with "
                        "[Update] Channel=NAME fetch; with --sign the signature names the channel, and "
                        "installations of another channel (or of none) refuse it. Default: the main "
                        "releases, UpdateInfo.txt."),
         QStringLiteral("NAME")},
        {QStringLiteral("rollout"),
         QStringLiteral("Hand the release out to N percent of installations (0 to 100): each one that "
                        "checks by itself takes it when the number it drew once (0 to 99) is below N; "
                        "raise N and publish again to bring in more. A user who presses Start takes it "
                        "whatever N. Default: every installation."),
         QStringLiteral("N")},
        {QStringLiteral("minimum-version"),
         QStringLiteral("The oldest installed version (numbers joined by dots) this release updates in "
                        "place; an older one, or one that records no version or another kind, is offered "
                        "the download page (--open-url) instead. Default: any."),
         QStringLiteral("VERSION")},
        {QStringLiteral("next-key"),
         QStringLiteral("With --sign: installations trust this public key (a .pub file or its RW... line) "
                        "from now on (repeatable)."),
         QStringLiteral("KEY")},
        {QStringLiteral("revoke-key"),
         QStringLiteral("With --sign: installations never trust this key again: its id (16 hexadecimal "
                        "digits) or its public key (repeatable)."),
         QStringLiteral("KEY")},
        {QStringLiteral("ftp-out"),
         QStringLiteral("Also bring DIR up to date with every file, flat under its bare name."),
         QStringLiteral("DIR")},
        {QStringLiteral("prune"),
         QStringLiteral("With --ftp-out: remove the files of DIR that the release no longer has.")},
        {QStringLiteral("patches-from"),
         QStringLiteral(
             "With --ftp-out: an earlier release (its directory, laid out as installed) that "
             "installations may still have (repeatable). Each of its files that changed gets a "
             "patch to the new one in the --ftp-out directory, offered in the manifest when it "
             "is less than half the new file; updaters that know patches fetch it instead of "
             "the whole file. Needs the zstd tool, which checks every patch, beside orvendal-publish "
             "or on the PATH (on Windows, zstd.exe from the zip)."),
         QStringLiteral("DIR")},
        {QStringLiteral("first-file"),
         QStringLiteral("List this file of the release first; the updater shows the first file's text in "
                        "its window, so release notes belong here. Default: the first text file in path "
                        "order."),
         QStringLiteral("PATH")},
        {QStringLiteral("exclude"),
         QStringLiteral("Leave out what matches GLOB (repeatable): a name at any level (\"*.pdb\"), or a "
                        "path from the release's top when it holds a / (\"docs/drafts\")."),
         QStringLiteral("GLOB")},
        {QStringLiteral("previous"),
         QStringLiteral("The published manifest (file or http(s) address) to compare with: the same "
                        "version with other files is refused. Default: OUT_MANIFEST when it exists."),
         QStringLiteral("MANIFEST")},
        {QStringLiteral("remove-gone"),
         QStringLiteral("List the files of the previous release (--previous, else OUT_MANIFEST) that this "
                        "one no longer has, so that installations remove them. An installation removes "
                        "only the previous release's own file (its digests must match), never Config.ini, "
                        "Update/ or a backup, and puts it back when the update rolls back.")},
        {QStringLiteral("dry-run"),
         QStringLiteral("Print the manifest and what would be copied, kept and removed; write nothing.")},
    });
    // These two calls only feed the help text; the parser does not enforce the number of
    // positional arguments, so requestFrom() counts them.
    parser.addPositionalArgument(QStringLiteral("RELEASE_DIR"), QStringLiteral("The new version's files."));
    parser.addPositionalArgument(QStringLiteral("OUT_MANIFEST"), QStringLiteral("The manifest to write."));
}

// Expects a parser that has already parsed the arguments. The checks run from cheap to costly:
// counts and required options first, then values and their combinations, and the key file at the
// end.
PublishRequest requestFrom(const QCommandLineParser &parser) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        throw UsageError{QStringLiteral("give the release directory and the manifest to write (%1 given)")
                             .arg(positional.size())};
    // Checked apart from the value, so that a forgotten option and an empty one get different
    // messages: an empty --version is refused later by versionValue().
    if (!parser.isSet(QStringLiteral("version")))
        throw UsageError{QStringLiteral("--version is required")};

    PublishRequest request;
    request.releaseDir = positional.at(0);
    request.manifest = positional.at(1);
    request.settings = settingsFrom(parser);
    request.ftpOut = value(parser, QStringLiteral("ftp-out"));
    // From here on an empty ftpOut means that no FTP directory is wanted. An option given with
    // empty text, as from an unset shell variable, would otherwise pass for one not given and the
    // copies would silently be skipped.
    if (parser.isSet(QStringLiteral("ftp-out")) && request.ftpOut.isEmpty())
        throw UsageError{QStringLiteral("--ftp-out is empty; name the directory the FTP server serves")};
    request.prune = parser.isSet(QStringLiteral("prune"));
    if (request.prune && request.ftpOut.isEmpty())
        throw UsageError{
            QStringLiteral("--prune removes files from the --ftp-out directory; give --ftp-out")};
    // One entry for each earlier release given. The list is read with values(), since value()
    // would return just the first.
    request.patchesFrom = parser.values(QStringLiteral("patches-from"));
    if (!request.patchesFrom.isEmpty() && request.ftpOut.isEmpty())
        throw UsageError{
            QStringLiteral("--patches-from writes patches into the --ftp-out directory; give --ftp-out")};
    request.firstFile = value(parser, QStringLiteral("first-file"));
    request.excludes = parser.values(QStringLiteral("exclude"));
    request.previous = value(parser, QStringLiteral("previous"));
    request.removeGone = parser.isSet(QStringLiteral("remove-gone"));
    request.dryRun = parser.isSet(QStringLiteral("dry-run"));
    request.statements = statementsFrom(parser);
    // Has to follow the assignment of the statements above, which would overwrite a channel stored
    // earlier. The request keeps its own copy as well, so the channel is known when nothing is
    // signed.
    if (parser.isSet(QStringLiteral("channel"))) {
        request.channel = channelValue(value(parser, QStringLiteral("channel")));
        request.statements.channel = request.channel; // signed with it, when signed
    }
    // Loaded after the other options are read, so a mistake in those is reported before the key
    // file is opened. Without --sign the request's signingKey is left as it was created.
    if (parser.isSet(QStringLiteral("sign"))) {
        request.signingKey = loadSigningKey(value(parser, QStringLiteral("sign")));
        const QString id = minisign::keyIdText(request.signingKey->keyId);
        // Checked only inside this branch because statementsFrom() has already refused
        // --revoke-key without --sign. Revoking some other key, such as one used for earlier
        // releases, passes.
        if (request.statements.revokedKeyIds.contains(id))
            throw UsageError{
                QStringLiteral("--revoke-key %1 is the key --sign signs with: installations would "
                               "take this release and refuse every later one signed with it")
                    .arg(id)};
    }
    return request;
}
