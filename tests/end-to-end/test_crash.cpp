// The updater killed during real updates, on every road an update takes: files by FTP and by
// HTTP, by patches, a release holding the updater's own program, a release that rolls back, and
// a signed release whose commit records the signature's time. Two campaigns on each road:
//
// - every file step: the program kills itself just before its first change to the installation's
//   files, then in a fresh installation just before its second, and so on until a run gets
//   through, so every step boundary of installation, verification and commit is hit in turn;
// - random moments: kills drawn from a fixed seed across download, installation, verification
//   and commit, each from whatever the kills before it left.
//
// After each kill the installation holds every file whole, old or new, and never a missing one.
// Then come the runs a product makes: silent ones (against a server that gives no manifest, and
// one answered No) leave one release, not two mixed, with no backups and the record of the
// release the files are; a visible run answered Yes finishes the update and leaves nothing
// behind; and on the signed road the older release, served again, is refused.
//
// ORVENDAL_KILLS sets the random kills on each road, ORVENDAL_KILL_SEED their seed, and
// ORVENDAL_CAMPAIGN_RELEASE=large a release of more and larger files; scripts/kill-campaign
// runs a long campaign.
#include "campaign/CampaignChecker.h"
#include "campaign/CampaignDriver.h"
#include "campaign/CampaignSite.h"

#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace {

using namespace campaign;

constexpr int DefaultKills = 8;
constexpr unsigned DefaultSeed = 16;
// A finishing sequence is made after this many kills, so the road back is tried from many states.
constexpr int KillsPerFinishing = 4;
constexpr int RunLimitMs = 60000;
// More steps than any road takes: a run that never gets through is a fault of its own.
constexpr int MostSteps = 5000;
// Bad states described in full; the rest by their faults only.
constexpr int DescribedInFull = 4;

int environmentNumber(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

ReleaseSize releaseSize() {
    return qgetenv("ORVENDAL_CAMPAIGN_RELEASE") == "large" ? ReleaseSize::Large : ReleaseSize::Small;
}

std::string phaseName(Phase phase) {
    return PhaseNames[size_t(phase)];
}

// One road's campaign: the runs that follow a kill, the checks, and the tally of what they found.
class Campaign {
public:
    Campaign(Site &site, std::string mode)
        : m_site(site)
        , m_checker(site)
        , m_mode(std::move(mode)) {}

    const Checker &checker() const { return m_checker; }

    // Counts a bad state when `problems` names any; true then.
    bool check(const QStringList &problems, const std::string &when) {
        if (problems.isEmpty())
            return false;
        ++m_badStates;
        const std::string faults = problems.join("; ").toStdString();
        m_bad.push_back(when + ": " + faults);
        if (m_badStates <= DescribedInFull)
            ADD_FAILURE() << m_site.road.name << ", " << m_mode << ", " << when << ": " << faults << "\n"
                          << m_checker.describe();
        else
            ADD_FAILURE() << m_site.road.name << ", " << m_mode << ", " << when << ": " << faults;
        return true;
    }

    // The runs a product makes after a kill, each checked: silent ones, then a visible one
    // answered Yes; on the signed road the older release replayed once every file is new.
    void finish(const std::string &after) {
        ++m_finishing;
        m_site.serveNothing();
        const bool ran = runToEnd({"hide"}, true, after + ", then a silent run without a manifest");
        m_site.serveNewRelease();
        if (!ran)
            return;
        check(m_checker.settled(), after + ", then a silent run without a manifest");
        if (!runToEnd({"hide"}, true, after + ", then a silent run answered No"))
            return;
        check(m_checker.settled(), after + ", then a silent run answered No");
        bool replayed = false;
        if (m_site.road.isSigned && m_checker.whollyNew()) {
            replayed = true;
            if (!replay(after + ", then silent runs"))
                return;
        }
        if (!runToEnd({"show", "run"}, false, after + ", then a visible run answered Yes"))
            return;
        check(m_checker.finished(), after + ", then a visible run answered Yes");
        if (m_site.road.isSigned && !replayed)
            replay(after + ", then the finishing runs");
    }

    // Runs the updater until it ends by itself; false, with the fault counted, when it cannot be
    // started or does not end.
    bool runToEnd(const QStringList &parameters, bool answerNo, const std::string &what) {
        Driver driver({.program = m_site.program(),
                       .installDir = m_site.install.dir(),
                       .parameters = parameters,
                       .answerNo = answerNo});
        if (!driver.started()) {
            check({"no updater can be started at " + m_site.program()}, what);
            return false;
        }
        if (!driver.waitForExit(RunLimitMs)) {
            driver.kill();
            check({"the run did not end"}, what);
            return false;
        }
        if (!driver.completed()) {
            check({"the run ended abnormally"}, what);
            return false;
        }
        return true;
    }

    int badStates() const { return m_badStates; }
    int finishingSequences() const { return m_finishing; }
    int replays() const { return m_replays; }

    // The bad states, one line each, for the campaign's report.
    void printBadStates() const {
        for (const std::string &line : m_bad)
            std::cout << "    bad: " << line << "\n";
    }

private:
    // The older release, signed a day before the installed one, served again: refused, nothing
    // changes. False when the run did not end.
    bool replay(const std::string &when) {
        const Checker::Snapshot before = m_checker.snapshot();
        m_site.serveOlderRelease();
        const bool ran = runToEnd({"show", "run"}, false, when + ", then the older signed release replayed");
        m_site.serveNewRelease();
        if (!ran)
            return false;
        ++m_replays;
        const QStringList changes = m_checker.changedSince(before);
        if (!changes.isEmpty())
            check({"the older signed release, replayed, was installed: " + changes.join(", ")},
                  when + ", then the older signed release replayed");
        return true;
    }

    Site &m_site;
    Checker m_checker;
    std::string m_mode;
    int m_badStates = 0;
    int m_finishing = 0;
    int m_replays = 0;
    std::vector<std::string> m_bad;
};

// "installation 1-12, verification 13-14, ..." for the steps in order.
std::string stepRanges(const std::vector<Phase> &phases) {
    std::string text;
    for (size_t i = 0; i < phases.size();) {
        size_t j = i;
        while (j + 1 < phases.size() && phases[j + 1] == phases[i])
            ++j;
        text += (text.empty() ? "" : ", ") + phaseName(phases[i]) + " " + std::to_string(i + 1) +
                (j > i ? "-" + std::to_string(j + 1) : "");
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

class Roads : public ::testing::TestWithParam<Road> {};

TEST_P(Roads, AKillBeforeEveryFileStepLosesNothing) {
    Site site(GetParam(), releaseSize());
    Campaign campaign(site, "every file step");
    const bool staged = site.road.stagedBeforehand;
    if (staged)
        site.stageDownloads();

    std::vector<Phase> phases; // the phase of each step, from the kill before it
    int steps = -1;
    for (int n = 1; n <= MostSteps; ++n) {
        site.installOld(staged);
        Driver driver({.program = site.program(), .installDir = site.install.dir(), .killAtFileStep = n});
        ASSERT_TRUE(driver.started());
        ASSERT_TRUE(driver.waitForExit(RunLimitMs))
            << "the run to be killed before step " << n << " did not end";
        if (driver.completed()) {
            // No step n: the run got through, and is the campaign's control.
            steps = n - 1;
            campaign.check(campaign.checker().finished(),
                           "the run with no step " + std::to_string(n) + " to kill");
            break;
        }
        ASSERT_TRUE(driver.killedAtStep()) << "the run to be killed before step " << n << " ended otherwise";
        phases.push_back(driver.phase());
        const std::string at =
            "killed before step " + std::to_string(n) + " (" + phaseName(driver.phase()) + ")";
        campaign.check(campaign.checker().atAnyMoment(), at);
        campaign.finish(at);
    }
    ASSERT_GE(steps, 0) << "no run got through " << MostSteps << " steps";
    EXPECT_GT(steps, 0) << "the update changed no file through the counted steps";

    std::cout << "kill campaign, road " << site.road.name << ", every file step"
              << (staged ? " (downloaded beforehand)" : "") << ": " << steps << " steps ("
              << stepRanges(phases) << "), " << steps << " kills, " << campaign.finishingSequences()
              << " finishing sequences, " << campaign.replays() << " replays, " << campaign.badStates()
              << " bad states\n";
    campaign.printBadStates();
    EXPECT_EQ(campaign.badStates(), 0);
}

TEST_P(Roads, AKillAtARandomMomentLosesNothing) {
    Site site(GetParam(), releaseSize());
    Campaign campaign(site, "random moments");
    const int kills = environmentNumber("ORVENDAL_KILLS", DefaultKills);
    const unsigned seed = unsigned(environmentNumber("ORVENDAL_KILL_SEED", DefaultSeed));
    std::seed_seq seeds{seed, unsigned(qHash(QByteArray(site.road.name)))};
    std::mt19937 random(seeds);

    // How long each phase lasts on this machine, from an update that runs through.
    std::array<qint64, size_t(Phase::Count)> lasts{};
    site.installOld(false);
    {
        Driver driver({.program = site.program(), .installDir = site.install.dir()});
        ASSERT_TRUE(driver.waitFor(Phase::Done, RunLimitMs)) << "the update did not run through";
        for (size_t p = size_t(Phase::Download); p < size_t(Phase::Done); ++p) {
            size_t next = p + 1;
            while (next < size_t(Phase::Done) && driver.enteredAt(Phase(next)) < 0)
                ++next;
            // A phase the road never enters (a commit, where it rolls back) is passed at once.
            lasts[p] = driver.enteredAt(Phase(p)) < 0
                           ? 1
                           : std::max<qint64>(1, driver.enteredAt(Phase(next)) - driver.enteredAt(Phase(p)));
        }
        ASSERT_TRUE(driver.waitForExit(RunLimitMs));
    }
    QStringList problems = campaign.checker().finished();
    for (const QString &path : site.patchedFiles()) {
        if (site.wholeDownloads(path) > 0)
            problems << path + " came whole although it has a patch";
    }
    campaign.check(problems, "an update that ran through");
    site.installOld(false);

    std::array<int, size_t(Phase::Count)> hits{};
    for (int k = 0; k < kills; ++k) {
        // Download, installation, verification, commit and clean-up, each as often.
        const Phase target = Phase(1 + random() % 4);
        const qint64 offsetUs = qint64(random() % quint64(lasts[size_t(target)] * 1000));
        if (campaign.checker().whollyNew() || (k > 0 && k % KillsPerFinishing == 0)) {
            // The road back from what the kills left, then a new start.
            campaign.finish("after kill " + std::to_string(k));
            site.installOld(false);
        } else if (target == Phase::Download) {
            site.installOld(false); // nothing staged yet, so there is something to download
        }
        Driver driver({.program = site.program(), .installDir = site.install.dir()});
        if (!driver.started()) {
            campaign.check({"no updater can be started at " + site.program()},
                           "kill " + std::to_string(k + 1));
            site.installOld(false);
            continue;
        }
        driver.waitFor(target, RunLimitMs);
        QThread::usleep(offsetUs);
        const Phase hit = driver.kill();
        ++hits[size_t(hit)];
        if (campaign.check(campaign.checker().atAnyMoment(),
                           "kill " + std::to_string(k + 1) + " in " + phaseName(hit)))
            site.installOld(false); // the next kills start from a sound installation
    }
    campaign.finish("after the last kill");

    std::cout << "kill campaign, road " << site.road.name << ", random moments: seed " << seed << ", "
              << kills << " kills, " << campaign.finishingSequences() << " finishing sequences, "
              << campaign.replays() << " replays, " << campaign.badStates()
              << " bad states\n  kills by phase:";
    for (size_t p = 0; p < hits.size(); ++p)
        std::cout << " " << PhaseNames[p] << " " << hits[p] << (p + 1 < hits.size() ? "," : "\n");
    campaign.printBadStates();
    EXPECT_EQ(campaign.badStates(), 0);
}

INSTANTIATE_TEST_SUITE_P(KillCampaign, Roads, ::testing::ValuesIn(roads()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
