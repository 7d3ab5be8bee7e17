// The updater killed at random moments of a real update, over its whole road: download,
// installation, verification, commit and clean-up. After every kill no file of the
// installation is lost or half-written, and nothing lies there that the update did not put
// there; the runs that follow finish the job and leave nothing behind.
//
// The moments come from a fixed seed, so a failure can be repeated. ORVENDAL_KILLS sets the
// number of kills and ORVENDAL_KILL_SEED the seed; scripts/kill-campaign runs a long campaign.
#include "support/UpdateSite.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <array>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace {

// Few and short pauses: most of a run is then its real work on files and on the network.
constexpr const char *PauseScale = "0.05";
constexpr int DefaultKills = 60;
constexpr unsigned DefaultSeed = 16;
// A finishing run is made after this many kills, so the road back is tried from many states.
constexpr int KillsPerFinishingRun = 10;
constexpr int RunLimitMs = 30000;
const QString Version = QStringLiteral("10.0");

struct Managed {
    QString path;        // with '/' between levels
    QByteArray oldBytes; // empty: not installed before the update
    QByteArray newBytes;
};

QByteArray pattern(char seed, int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 31 + (i >> 9));
    return bytes;
}

QString bareName(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The phases of the road by the progress the run shows on entering them.
enum class Phase { Planning, Download, Installation, Verification, Commit, Done, Count };
constexpr std::array<const char *, size_t(Phase::Count)> PhaseNames = {
    "planning", "download", "installation", "verification", "commit and clean-up", "after the end"};

Phase phaseOf(int percent) {
    if (percent < 20)
        return Phase::Planning;
    if (percent < 55)
        return Phase::Download;
    if (percent < 90)
        return Phase::Installation;
    if (percent < 95)
        return Phase::Verification;
    return percent < 100 ? Phase::Commit : Phase::Done;
}

// The updater's window in a process of its own (tests/driver), answering Yes to every question,
// with the progress it reports.
class Driver {
public:
    explicit Driver(const TempInstall &install) {
        m_process.setProgram(QStringLiteral(TEST_DRIVER));
        m_process.setArguments({PauseScale, install.dir(), "show", "run"});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // What the offscreen platform cannot do is said at every start; a thousand starts of it
        // would hide what matters.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
        m_process.setProcessEnvironment(environment);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            throw std::runtime_error("the driver did not start");
    }
    ~Driver() { kill(); }

    // Waits until the run has reached `phase` (or gone past it); false when it did not within
    // the limit or the process ended.
    bool waitFor(Phase phase, int ms = RunLimitMs) {
        QElapsedTimer clock;
        clock.start();
        while (m_phase < phase && clock.elapsed() < ms && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(50);
            readReports();
        }
        return m_phase >= phase;
    }

    // SIGKILL: no chance to clean up. Returns the phase the run was in.
    Phase kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        readReports();
        return m_phase;
    }

    // When the run entered each phase, in milliseconds after the process started; -1 if never.
    qint64 enteredAt(Phase phase) const { return m_enteredAt[size_t(phase)]; }

private:
    void readReports() {
        while (m_process.canReadLine()) {
            const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
            if (fields.size() != 2)
                continue;
            const Phase phase = phaseOf(fields[1].toInt());
            if (m_enteredAt[size_t(phase)] < 0)
                m_enteredAt[size_t(phase)] = fields[0].toLongLong();
            m_phase = phase;
        }
    }

    QProcess m_process;
    Phase m_phase = Phase::Planning;
    std::array<qint64, size_t(Phase::Count)> m_enteredAt = {-1, -1, -1, -1, -1, -1};
};

int environmentNumber(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

class KillCampaign : public ::testing::Test {
protected:
    const QList<Managed> files = {
        {"Orvendal.exe", pattern('a', 6 << 20), pattern('A', 6 << 20)},
        {"lib/core.dll", pattern('b', 4 << 20), pattern('B', 5 << 20)},
        {"lib/small.dll", "old small", "new small"},
        {"readme.txt", "old notes", "new notes"},
        {"plugins/new/extra.dll", {}, pattern('c', 3 << 20)},
        {"plugins/new/extra.cfg", {}, "setting=1"},
        {"data/table.dat", pattern('d', 300 << 10), pattern('D', 200 << 10)},
        {"data/same.dat", "unchanged", "unchanged"},
        {"help/index.txt", "old help", "new help, longer than before"},
    };
    UpdateSite site;

    void SetUp() override {
        QList<ReleaseFile> release;
        for (const Managed &f : files)
            release.append({QString(f.path).replace('/', '\\'), f.newBytes});
        site.publish(Version, release);
        installOld();
    }

    // The old version, as installed before any update: no backups, no staged copies.
    void installOld() {
        QDir(site.install.path("Update")).removeRecursively();
        for (const Managed &f : files) {
            for (const char *suffix : {"", ".bak", ".orvendal-new"})
                QFile::remove(site.install.path(f.path + suffix));
            if (!f.oldBytes.isEmpty())
                site.install.write(f.path, f.oldBytes);
        }
        site.install.writeConfig(site.http.url());
    }

    // "missing", "old", "new" or "other".
    QString state(const Managed &f, const QString &path) const {
        if (!QFileInfo(site.install.path(path)).isFile())
            return QStringLiteral("missing");
        const QByteArray bytes = site.install.read(path);
        return bytes == f.newBytes                            ? QStringLiteral("new")
               : bytes == f.oldBytes && !f.oldBytes.isEmpty() ? QStringLiteral("old")
                                                              : QStringLiteral("other");
    }

    bool allNew() const {
        for (const Managed &f : files) {
            if (state(f, f.path) != QLatin1String("new"))
                return false;
        }
        return true;
    }

    bool versionRecorded() const {
        return site.install.read("Config.ini").contains("Version=" + Version.toUtf8());
    }

    // Every file of the installation, relative to it.
    QStringList everyFile() const {
        QStringList found;
        QDirIterator it(site.install.dir(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(site.install.dir().size());
        return found;
    }

    // Every run here ends by a kill, which leaves the updater's lock behind; the next updater
    // takes over a lock whose owner is gone (the program's own tests show it).
    static inline const QString KilledUpdatersLock = QStringLiteral("orvendal-updater.lock");

    // What is wrong with the installation after a kill; empty when every file is old, new, or
    // old under ".bak", and everything else lying there is the update's own work in progress.
    QStringList problemsAfterKill() const {
        QStringList problems;
        // Config.ini is rewritten whole through a temporary of a fixed name, which the next
        // write replaces.
        // The journal of an installation under way is what the next start finishes it from.
        QSet<QString> known{"Config.ini", "Config.ini.orvendal-new", KilledUpdatersLock,
                            "Update/orvendal-installation.journal",
                            "Update/orvendal-installation.journal.orvendal-new"};
        for (const Managed &f : files) {
            const QString now = state(f, f.path);
            const QString backup = state(f, f.path + ".bak");
            if (now == QLatin1String("other"))
                problems << f.path + " is half-written";
            if (!f.oldBytes.isEmpty() && now == QLatin1String("missing") && backup != QLatin1String("old"))
                problems << f.path + " is lost";
            if (backup != QLatin1String("missing") && backup != QLatin1String("old"))
                problems << f.path + ".bak is " + backup;
            const QString staged = "Update/" + bareName(f.path);
            if (state(f, staged) != QLatin1String("missing") && state(f, staged) != QLatin1String("new"))
                problems << staged + " is part of a file";
            known << f.path << f.path + ".bak" << f.path + ".orvendal-new" << staged
                  << staged + ".orvendal-part";
        }
        for (const QString &file : everyFile()) {
            if (!known.contains(file))
                problems << file + " should not be there";
        }
        if (versionRecorded() && !allNew())
            problems << "Config.ini records the new version before every file is new";
        return problems;
    }

    // What is wrong once a run has finished: the installation must be wholly new, and nothing
    // of the update may be left.
    QStringList problemsAfterFinish() const {
        QStringList problems;
        if (!allNew())
            problems << "not every file is new";
        if (!versionRecorded())
            problems << "Config.ini does not record the new version";
        const QSet<QString> expected = [&] {
            QSet<QString> names{"Config.ini", KilledUpdatersLock};
            for (const Managed &f : files) {
                if (!f.newBytes.isEmpty() || !f.oldBytes.isEmpty())
                    names << f.path;
            }
            return names;
        }();
        for (const QString &file : everyFile()) {
            if (!expected.contains(file))
                problems << file + " is left over";
        }
        if (!QDir(site.install.path("Update"))
                 .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            problems << "Update/ is not empty";
        return problems;
    }

    std::string describe() const {
        std::string text;
        for (const Managed &f : files)
            text += "  " + f.path.toStdString() + ": " + state(f, f.path).toStdString() + ", backup " +
                    state(f, f.path + ".bak").toStdString() + "\n";
        for (const QString &file : everyFile())
            text += "  present: " + file.toStdString() + "\n";
        return text;
    }

    // A run left to its end, then closed by force as the window stays open. Its problems.
    QStringList finishingRun() {
        Driver driver(site.install);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < RunLimitMs && !(driver.waitFor(Phase::Done, 100) && versionRecorded()))
            continue;
        driver.kill();
        return problemsAfterFinish();
    }
};

TEST_F(KillCampaign, NoKillLosesAFileAndTheNextRunsFinishTheJob) {
    const int kills = environmentNumber("ORVENDAL_KILLS", DefaultKills);
    const unsigned seed = unsigned(environmentNumber("ORVENDAL_KILL_SEED", DefaultSeed));
    std::mt19937 random(seed);

    // How long each phase lasts on this machine, from an update that runs through.
    std::array<qint64, size_t(Phase::Count)> lasts{};
    {
        Driver driver(site.install);
        ASSERT_TRUE(driver.waitFor(Phase::Done)) << "the update did not run through";
        for (size_t p = size_t(Phase::Download); p < size_t(Phase::Done); ++p) {
            ASSERT_GE(driver.enteredAt(Phase(p)), 0) << PhaseNames[p] << " was never reported";
            lasts[p] = std::max<qint64>(1, driver.enteredAt(Phase(p + 1)) - driver.enteredAt(Phase(p)));
        }
        driver.kill();
        ASSERT_EQ(finishingRun(), QStringList()) << describe();
        installOld();
    }

    std::array<int, size_t(Phase::Count)> hits{};
    int badStates = 0;
    int finishingRuns = 0;
    const auto report = [&](const QStringList &problems, const std::string &when) {
        if (problems.isEmpty())
            return;
        ++badStates;
        ADD_FAILURE() << when << ": " << problems.join("; ").toStdString() << "\n" << describe();
        installOld();
    };
    for (int k = 0; k < kills; ++k) {
        // Download, installation, verification, commit and clean-up, each as often.
        const Phase target = Phase(1 + random() % 4);
        const qint64 offsetUs = qint64(random() % quint64(lasts[size_t(target)] * 1000));
        if (allNew() || (k > 0 && k % KillsPerFinishingRun == 0)) {
            // The road back from what the kills left, then a new start.
            ++finishingRuns;
            report(finishingRun(), "after the finishing run " + std::to_string(finishingRuns));
            installOld();
        } else if (target == Phase::Download) {
            installOld(); // nothing staged yet, so there is something to download
        }
        Driver driver(site.install);
        driver.waitFor(target);
        QThread::usleep(offsetUs);
        const Phase hit = driver.kill();
        ++hits[size_t(hit)];
        report(problemsAfterKill(), "kill " + std::to_string(k + 1) + " in " + PhaseNames[size_t(hit)]);
    }
    ++finishingRuns;
    report(finishingRun(), "after the last finishing run");

    std::cout << "kill campaign: seed " << seed << ", " << kills << " kills, " << finishingRuns
              << " finishing runs, " << badStates << " bad states\n  kills by phase:";
    for (size_t p = 0; p < hits.size(); ++p)
        std::cout << " " << PhaseNames[p] << " " << hits[p] << (p + 1 < hits.size() ? "," : "\n");
    EXPECT_EQ(badStates, 0);
}

} // namespace
