// Who takes a release: a share of the installations that check by themselves (Rollout=), those
// recent enough to be updated in place (MinimumVersion=), and those of the channel the
// manifest is for. Decided on a recording view, in a throw-away installation.
#include "platform/TextFile.h"
#include "support/RunFixture.h"

#include "manifest/DottedVersion.h"
#include "manifest/ReleaseChannel.h"
#include "platform/Errors.h"
#include "run/phases/Planning.h"
#include "run/phases/Rollout.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// 10,000 installations, each drawing its number once as the updater does, each with a generator
// of its own (a machine's own randomness; seeded here, so the count is the same at every run).
// Every share is met within one percentage point, none and all exactly, every number from 0 to
// 99 is drawn, and an installation that takes a share takes every larger one.
TEST(Rollout, TenThousandInstallationsTakeEachShareWithinOnePercentagePoint) {
    constexpr int Installations = 10000;
    QList<int> numbers;
    QSet<int> seen;
    for (int i = 0; i < Installations; ++i) {
        QRandomGenerator own(quint32(20261214 + i));
        const int number = Rollout::draw(own);
        ASSERT_GE(number, 0);
        ASSERT_LT(number, 100);
        numbers.append(number);
        seen.insert(number);
    }
    EXPECT_EQ(seen.size(), 100);
    for (const int percent : {0, 1, 5, 10, 25, 50, 90, 99, 100}) {
        SCOPED_TRACE(percent);
        int taking = 0;
        for (const int number : numbers) {
            const bool takes = Rollout::takes(number, percent);
            taking += takes ? 1 : 0;
            if (takes && percent < 100) {
                EXPECT_TRUE(Rollout::takes(number, percent + 1)) << "never dropped by a larger share";
            }
        }
        if (percent == 0 || percent == 100)
            EXPECT_EQ(taking, percent * Installations / 100);
        else
            EXPECT_NEAR(100.0 * taking / Installations, percent, 1.0);
    }
}

const QList<ReleaseFile> Release = {{"Orvendal.exe", "new exe"}};

using RolloutRun = RunFixture;

// What a run does with a release handed out to a share, by how it was started and the number
// the installation holds. The number is drawn once and kept; one that is no number is drawn
// again; a release without Rollout= draws nothing and leaves Config.ini as it was.
TEST_F(RolloutRun, TakesTheReleaseOnlyInTheInstallationsTurnWhenStartedByItself) {
    struct Case {
        const char *name;
        QStringList params;
        const char *rollout; // the manifest's Rollout= (nullptr: none)
        const char *kept;    // [Update] RolloutNumber before the run (nullptr: none)
        bool byItself;
        bool admitted;
    };
    const Case cases[] = {
        {"silent, below the share", {"hide"}, "10", "9", true, true},
        {"silent, at the share", {"hide"}, "10", "10", true, false},
        {"started with run, above the share", {"show", "run"}, "50", "73", true, false},
        {"the user's Start, above the share", {"show", "run"}, "50", "73", false, true},
        {"the user's Start at none", {}, "0", "0", false, true},
        {"none, whatever the number", {"hide"}, "0", "0", true, false},
        {"all", {"hide"}, "100", "99", true, true},
        {"no Rollout= at all", {"hide"}, nullptr, nullptr, true, true},
        {"a share past 100 is not understood", {"hide"}, "150", "0", true, false},
        {"a kept number out of range is drawn again", {"hide"}, "100", "100", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        install.writeConfig(QString(),
                            c.kept ? QByteArray("RolloutNumber=") + c.kept + "\r\n" : QByteArray());
        const QByteArray configBefore = install.read("Config.ini");
        launch(c.params);
        view = RecordingView();
        setManifest(releaseManifest("2.0", Release,
                                    c.rollout ? QMap<QString, QString>{{"Rollout=", c.rollout}}
                                              : QMap<QString, QString>{}));
        const bool admitted = Rollout(run.context()).admits(*run.context().UpdateInfo, c.byItself);
        EXPECT_EQ(admitted, c.admitted);
        if (!c.admitted) {
            const bool silent = c.params.value(0) == "hide";
            EXPECT_EQ(view.closed, silent) << "a silent run held back ends";
            if (!silent) {
                EXPECT_EQ(view.status(), run.text(Text::MessageCaption14));
                EXPECT_FALSE(view.running) << "Start is ready to take it";
            }
            EXPECT_TRUE(view.questions.isEmpty());
        }
        // Drawn only for a release handed out to a share that is not everyone.
        if (!c.rollout || !c.byItself || QByteArray(c.rollout) == "100") {
            EXPECT_EQ(install.read("Config.ini"), configBefore);
        } else if (c.kept && QByteArray(c.kept).toInt() < 100) {
            EXPECT_EQ(install.read("Config.ini"), configBefore) << "the kept number stays";
        }
    }
}

TEST_F(RolloutRun, TheNumberIsDrawnOnceAndKeptBesideTheOtherSettings) {
    install.writeConfig(QString(), "Proxy=http://127.0.0.1:1\r\n[Language]\r\nName=English\r\n");
    launch({"hide"});
    const Installation &installation = run.context().installation;
    ASSERT_FALSE(installation.rolloutNumber());
    QList<std::optional<int>> numbers;
    for (int check = 0; check < 3; ++check) {
        setManifest(releaseManifest("2.0", Release, {{"Rollout=", "50"}}));
        Rollout(run.context()).admits(*run.context().UpdateInfo, true);
        numbers.append(installation.rolloutNumber());
    }
    ASSERT_TRUE(numbers[0]);
    EXPECT_EQ(numbers[1], numbers[0]);
    EXPECT_EQ(numbers[2], numbers[0]);
    const QByteArray config = install.read("Config.ini");
    EXPECT_TRUE(config.contains("RolloutNumber=" + QByteArray::number(*numbers[0]) + "\r\n"))
        << config.toStdString();
    EXPECT_TRUE(config.contains("Proxy=http://127.0.0.1:1\r\n"));
    EXPECT_TRUE(config.contains("[Language]\r\nName=English\r\n"));
}

// A number that cannot be kept would be drawn afresh at every check and take the release sooner
// or later: the run is held back, and says where.
TEST_F(RolloutRun, ANumberThatCannotBeKeptHoldsTheReleaseBack) {
    launch({"show", "run"});
    const QByteArray before = install.read("Config.ini");
    QFile::setPermissions(install.path("Config.ini"), QFile::ReadOwner);
    setManifest(releaseManifest("2.0", Release, {{"Rollout=", "99"}}));
    const bool admitted = Rollout(run.context()).admits(*run.context().UpdateInfo, true);
    QFile::setPermissions(install.path("Config.ini"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(admitted);
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption14));
    EXPECT_EQ(install.read("Config.ini"), before);
    EXPECT_FALSE(run.context().installation.rolloutNumber());
}

// The installed version against the release's MinimumVersion=, compared as makers write versions:
// dotted numbers, numerically. What cannot be compared is not updated in place.
TEST_F(RolloutRun, AnInstallationOlderThanTheMinimumVersionIsOfferedTheDownloadPage) {
    struct Case {
        const char *installed; // [Version] Version (nullptr: none recorded)
        const char *minimum;   // MinimumVersion= (nullptr: none)
        bool inPlace;
    };
    const Case cases[] = {
        {"1.9", "2.0", false},      {"2.0", "2.0", true},
        {"2.0.0", "2", true},       {"2.10", "2.9", true},
        {"2.9", "2.10", false},     {"10.0", "9.5", true},
        {"02.1", "2.01", true},     {"1.99999999999999999999", "2", false},
        {nullptr, "2.0", false},    {"2.1-beta", "2.0", false},
        {"3.0", "latest", false},   {nullptr, nullptr, true},
        {"garbage", nullptr, true}, {" 2.0", "2.0", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed ? c.installed : "(none)") + " / " +
                     (c.minimum ? c.minimum : "(none)"));
        install.writeConfig();
        if (c.installed) {
            QFile config(install.path("Config.ini"));
            ASSERT_TRUE(config.open(QIODevice::Append));
            config.write(QByteArray("[Version]\r\nVersion=") + c.installed + "\r\n");
        }
        install.write("Orvendal.exe", "old exe");
        launch({});
        QMap<QString, QString> keys{{"Mode=", "0"}};
        if (c.minimum)
            keys.insert("MinimumVersion=", c.minimum);
        setManifest(releaseManifest("3.0", Release, keys));
        Planning planning(run.context());
        const std::optional<Plan> planned = planning.plan();
        ASSERT_TRUE(planned);
        EXPECT_EQ(planning.nextStep(*planned),
                  c.inPlace ? Planning::Next::Download : Planning::Next::DownloadPage);
    }
}

TEST(DottedVersions, CompareNumberByNumberAndRefuseAnythingElse) {
    for (const char *text : {"", "v2", "2.", ".2", "2..1", "2.1-beta", "2,1", "1 2", "+2", "-1"})
        EXPECT_FALSE(DottedVersion::parse(text)) << text;
    const auto order = [](const char *a, const char *b) {
        return DottedVersion::parse(a)->compare(*DottedVersion::parse(b));
    };
    EXPECT_EQ(order("1.2", "1.2.0.0"), 0);
    EXPECT_LT(order("1.9", "1.10"), 0);
    EXPECT_GT(order("100000000000000000000", "99999999999999999999"), 0);
    EXPECT_LT(order("0.00", "0.1"), 0);
}

// A channel's name is part of an address and a file name: only names that mean the same in
// both are taken, and a name that is none is an error that names Config.ini and the rule.
TEST_F(RolloutRun, AChannelNamesTheManifestFetchedOrIsAnErrorThatSaysWhatToWrite) {
    const std::pair<const char *, const char *> good[] = {
        {"", "/UpdateInfo.txt"},
        {"beta", "/UpdateInfo.beta.txt"},
        {"  beta ", "/UpdateInfo.beta.txt"},
        {"rc-2_x", "/UpdateInfo.rc-2_x.txt"},
        {"0", "/UpdateInfo.0.txt"},
    };
    for (const auto &[name, file] : good) {
        install.writeConfig("http://127.0.0.1:1", QByteArray("Channel=") + name + "\r\n");
        launch({});
        EXPECT_EQ(run.context().installation.manifestUrl(), QString("http://127.0.0.1:1") + file) << name;
    }
    for (const char *name : {"Beta", "../x", "a/b", "a b", "-x", "_x", "beta.txt", "a%2F", "ß",
                             "abcdefghijklmnopqrstuvwxyz0123456"}) {
        // An 8-bit Config.ini is in the system's code page.
        const QByteArray written = platform::encodeSystem8Bit(QString::fromUtf8(name));
        if (platform::decodeSystem8Bit(written) != QString::fromUtf8(name))
            continue; // this system's code page has no such letter
        install.writeConfig("http://127.0.0.1:1", "Channel=" + written + "\r\n");
        launch({});
        try {
            run.context().installation.manifestUrl();
            ADD_FAILURE() << "taken: " << name;
        } catch (const AppError &e) {
            EXPECT_TRUE(e.message().contains(install.path("Config.ini"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(channel::NameRule)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(name))) << e.message().toStdString();
        }
    }
}

} // namespace
