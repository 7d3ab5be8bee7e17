// orvendal-publish: turns a release directory into the manifest the updater fetches over
// HTTP and, when asked, the flat directory its FTP server serves.
#include "Options.h"
#include "Report.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Converts to the system's local encoding and adds the line end itself, so texts are passed
// without one.
void printLine(FILE *to, const QString &text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvendal-publish"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDAL_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    addPublishOptions(parser);
    // --version names the release being published, so the program's own version has another name.
    parser.addOption({QStringLiteral("tool-version"),
                      QStringLiteral("Print orvendal-publish's own version (that of the updater it "
                                     "publishes for) and exit.")});
    // parse() is used instead of process(), which would print its own message and exit; here the
    // program picks the wording and status 2. It also leaves --help and --tool-version to be
    // handled below.
    if (!parser.parse(QCoreApplication::arguments())) {
        // The full stop goes because " (see --help)" continues the sentence.
        QString error = parser.errorText();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        printLine(stderr, QStringLiteral("orvendal-publish: %1 (see --help)").arg(error));
        return 2;
    }
    // showHelp ends the process. Both this and --tool-version come before requestFrom, so they
    // work without the options a publication needs.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("tool-version"))) {
        printLine(stdout, QStringLiteral("orvendal-publish " ORVENDAL_VERSION));
        return 0;
    }

    try {
        const PublishRequest request = requestFrom(parser);
        const PublishResult result = publishRelease(request);
        // Both reports end in a line break already, so printLine would add an empty line.
        std::fputs((request.dryRun ? dryRunText(result) : publishedText(result)).toLocal8Bit().constData(),
                   stdout);
        return 0;
    } catch (const UsageError &e) {
        printLine(stderr, QStringLiteral("orvendal-publish: %1 (see --help)").arg(e.message));
        return 2;
    } catch (const PublishRefused &e) {
        // This message promises that nothing was written, so PublishRefused may only be thrown
        // before the first write. The PublishError text below makes no such promise.
        printLine(stderr,
                  QStringLiteral("orvendal-publish: refused: %1. Nothing was written.").arg(e.message()));
        return 1;
    } catch (const PublishError &e) {
        printLine(stderr, QStringLiteral("orvendal-publish: %1").arg(e.message()));
        return 1;
    }
}
