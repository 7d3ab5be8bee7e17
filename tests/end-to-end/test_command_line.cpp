// The two words that only print, as a maker or a packager tries them in a terminal.
#include "support/TempInstall.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

constexpr int EndWaitMs = 30000;

// --help and --version print and end, with a display or without, before any window or run.
TEST(HelpAndVersion, PrintOnStandardOutputAndEndWithoutAWindow) {
    VirtualDisplay display;
    const struct {
        const char *word;
        QStringList printed;
    } words[] = {
        {"--help",
         {"^Usage: orvendal-updater ", "--wait-for-pid=PID", "--wait-seconds=N", "--then-start=PROGRAM"}},
        {"--version", {"^orvendal-updater \\d+\\.\\d+\\.\\d+\\n$"}},
    };
    for (const auto &w : words) {
        for (const QProcessEnvironment &env : {environmentWithoutDisplay(), display.environment()}) {
            SCOPED_TRACE(std::string(w.word) +
                         (env.contains("DISPLAY") ? " with a display" : " without one"));
            TempInstall install;
            QProcess process;
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(install.dir());
            process.start(builtUpdater(), {QString::fromLatin1(w.word)});
            ASSERT_TRUE(process.waitForFinished(EndWaitMs));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            for (const QString &pattern : w.printed)
                EXPECT_TRUE(out.contains(QRegularExpression(pattern))) << out.toStdString();
            EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), QString());
        }
    }
}

} // namespace
