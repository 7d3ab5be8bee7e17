// Servers that misbehave: Cancel and close reach every wait on the network (a server that never
// greets, one that refuses SIZE and then sends a byte a second, one that drips the manifest, one
// that never answers QUIT), and a transfer that fails part-way leaves nothing half-written.
#include "support/ModalAnswerer.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using StoppingTest = RunTest;

// Far below what the misbehaving servers would otherwise cost (a connect time-out of 30 s,
// a file at a byte a second, a manifest at a byte every 5 s, an answer to QUIT never), and far
// above what stopping takes.
constexpr qint64 PromptMs = 2000;

const ReleaseFile Tool{"tool.dll", QByteArray(4096, 't')};

// Publishes one file for an update served by `fault` instead of the site's own FTP server.
void publishOn(UpdateSite &site, const FaultFtpServer &fault) {
    fault.writeFile(Tool.path, Tool.bytes);
    site.publish("9.0", {Tool}, {{"FtpPort=", QString::number(fault.port())}});
}

// Presses a button `delayMs` after `when` has become true, noting the moment.
void pressWhen(TForm1 &form, std::function<bool()> when, int delayMs, std::function<void()> press,
               QElapsedTimer &clock) {
    auto *poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, when, delayMs, press, &clock] {
        if (!when())
            return;
        poll->stop();
        QTimer::singleShot(delayMs, &form, [press, &clock] {
            clock.start();
            press();
        });
    });
    poll->start(5);
}

struct StopCase {
    const char *name;
    QStringList faults;
    bool closeInstead; // the close button of the caption strip instead of Cancel
    // When to press: while connecting, or while a file arrives.
    bool duringTransfer;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class StopsPromptly : public StoppingTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsPromptly, DuringAnFtpWait) {
    const StopCase &c = GetParam();
    UpdateSite site;
    FaultFtpServer fault(c.faults);
    publishOn(site, fault);
    site.install.write("tool.dll", "old tool");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers;
    QElapsedTimer clock;
    pressWhen(
        form,
        [&] {
            return c.duringTransfer ? form.Label1->text().contains(Tool.path)
                                    : form.NowProgressBarLabel->text() == QLatin1String("20%");
        },
        300,
        [&] {
            if (c.closeInstead)
                form.FormStateImageMouseUp(form.FormStateImage, Qt::LeftButton, Qt::NoButton, 60, 5);
            else
                form.SpeedButton1->click();
        },
        clock);
    run(form);

    ASSERT_TRUE(clock.isValid()) << "the stop was never pressed";
    EXPECT_LT(clock.elapsed(), PromptMs) << "the run went on waiting for the server";
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(answers.seen().isEmpty()) << "the user asked to stop: no question about the server";
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("old tool"));
    EXPECT_FALSE(site.install.exists("Update/tool.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Stopping, StopsPromptly,
    ::testing::Values(
        StopCase{"CancelWhileTheServerNeverGreets", {"silent"}, false, false},
        StopCase{"CloseWhileTheServerNeverGreets", {"silent"}, true, false},
        StopCase{"CancelWhileAFileOfUnknownSizeTrickles", {"refuse-size", "trickle=1"}, false, true},
        StopCase{"CancelWhileAFileOfKnownSizeTrickles", {"trickle=1"}, false, true},
        StopCase{"CloseWhileAFileOfUnknownSizeTrickles", {"refuse-size", "trickle=1"}, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A transfer cut off or refused leaves the update directory as it was: no part of a file under
// its name, and no temporary file either.
TEST_F(StoppingTest, AFailedTransferLeavesNoPartOfTheFile) {
    for (const QString fault : {"drop-half", "retr-550"}) {
        UpdateSite site;
        FaultFtpServer server({fault});
        publishOn(site, server);
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::No}); // the download page? No
        run(form);
        EXPECT_EQ(answers.seen().size(), 1) << fault.toStdString() << ": the failure road asks";
        EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::Files | QDir::Hidden), QStringList())
            << fault.toStdString();
    }
}

TEST_F(StoppingTest, ClosingDuringADrippingManifestEndsTheFetchAtOnce) {
    UpdateSite site;
    site.publish("9.1", {Tool});
    site.http.setRoute("/UpdateInfo.txt", HttpRoute{.dripSeconds = 5});
    TForm1 form(site.install.dir(), {});
    QElapsedTimer clock;
    QTimer::singleShot(500, &form, [&] {
        clock.start();
        form.FormStateImageMouseUp(form.FormStateImage, Qt::LeftButton, Qt::NoButton, 60, 5);
    });
    run(form);
    ASSERT_TRUE(clock.isValid());
    EXPECT_LT(clock.elapsed(), PromptMs) << "the fetch went on after the window closed";
    EXPECT_FALSE(site.install.exists("Update"));
}

TEST_F(StoppingTest, AServerThatNeverAnswersQuitHoldsTheRunNoMoreThanAMoment) {
    UpdateSite site;
    FaultFtpServer fault({"no-quit"});
    publishOn(site, fault);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::No}); // the installation question ends the run
    QElapsedTimer clock;
    QElapsedTimer longestGap;
    qint64 longest = 0;
    // While the session ends, the window must keep processing its events.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (longestGap.isValid())
            longest = std::max(longest, longestGap.restart());
        else
            longestGap.start();
    });
    tick.start(20);
    clock.start();
    run(form);
    ASSERT_EQ(answers.seen().size(), 1) << "the download did not end with the question";
    EXPECT_LT(clock.elapsed(), 2 * PromptMs);
    EXPECT_LT(longest, 1500) << "the window stood still while the session ended";
    EXPECT_TRUE(fault.commands().contains("QUIT")) << "the server is still told goodbye";
}

} // namespace
