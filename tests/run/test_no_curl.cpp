// A machine without libcurl (this program's dlopen() refuses it, see support/NoCurl.c): the run
// says what is missing and what to install, instead of blaming a busy server, also when the
// server is there and serving an update.
#include "support/RecordingView.h"
#include "support/UpdateSite.h"

#include "platform/CurlLibrary.h"
#include "run/UpdateRun.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString runRecord(const TempInstall &install) {
    QFile file(install.path("Update/update.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(NoCurl, TheRunSaysLibcurlIsMissingAndWhatToInstall) {
    ASSERT_FALSE(platform::curlLibraryPresent()) << "libcurl was loaded: this test needs NoCurl.c linked in";
    for (const QStringList &params : {QStringList{"show", "run"}, QStringList{"hide"}}) {
        UpdateSite site({}, true);
        site.publish("2.0", {{"Changes.txt", "2.0 notes"}});
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters(params);
        run.setUpInstallation(site.install.dir());
        ASSERT_TRUE(run.claimInstallation());

        run.SpeedButton2Click();

        const QString record = runRecord(site.install);
        EXPECT_TRUE(record.contains("failed: libcurl (libcurl.so.4) is not installed; install libcurl4"))
            << params.join(' ').toStdString() << "\n"
            << record.toStdString();
        EXPECT_FALSE(site.install.exists("Changes.txt"));
        if (params.first() == "hide") {
            EXPECT_TRUE(view.closed); // a silent run ends quietly, as without a server
        } else {
            EXPECT_EQ(view.status(), run.text(Text::MessageCaption8));
            EXPECT_TRUE(view.status().contains("libcurl4")) << view.status().toStdString();
            EXPECT_FALSE(view.closed);
        }
    }
}

} // namespace
