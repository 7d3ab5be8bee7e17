// The updater killed at many moments of a real update: no file of the installation may ever be
// lost, and the next run must finish the job.
#include "support/UpdateSite.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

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

void startDriver(QProcess &driver, const TempInstall &install) {
    driver.setProgram(QStringLiteral(TEST_DRIVER));
    driver.setArguments({"0.2", install.dir(), "show", "run"});
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start();
    ASSERT_TRUE(driver.waitForStarted(5000));
}

// Every file is there as its old bytes or its new bytes, or its old bytes wait under ".bak".
void expectNothingLost(const TempInstall &install, const QList<Managed> &files, int delay) {
    for (const Managed &f : files) {
        const std::optional<QByteArray> now =
            install.exists(f.path) ? std::optional(install.read(f.path)) : std::nullopt;
        const std::optional<QByteArray> backup =
            install.exists(f.path + ".bak") ? std::optional(install.read(f.path + ".bak")) : std::nullopt;
        if (now) {
            EXPECT_TRUE(*now == f.newBytes || (!f.oldBytes.isEmpty() && *now == f.oldBytes))
                << f.path.toStdString() << " is half-written after a kill at " << delay << " ms";
        }
        if (!f.oldBytes.isEmpty()) {
            EXPECT_TRUE(now || backup == f.oldBytes)
                << f.path.toStdString() << " is lost after a kill at " << delay << " ms";
        }
    }
}

std::string describe(const TempInstall &install, const QList<Managed> &files) {
    std::string text;
    for (const Managed &f : files) {
        const auto state = [&](const QString &path) -> std::string {
            if (!install.exists(path))
                return "missing";
            const QByteArray bytes = install.read(path);
            return bytes == f.newBytes ? "new" : bytes == f.oldBytes ? "old" : "other";
        };
        text += f.path.toStdString() + ": " + state(f.path) + ", backup " + state(f.path + ".bak") + "\n";
    }
    return text + install.read("Config.ini").toStdString();
}

bool updated(const TempInstall &install, const QList<Managed> &files) {
    for (const Managed &f : files) {
        if (!install.exists(f.path) || install.read(f.path) != f.newBytes || install.exists(f.path + ".bak"))
            return false;
    }
    return true;
}

TEST(Crash, AKillAtAnyMomentLosesNoFileAndTheNextRunFinishes) {
    const QList<Managed> files = {
        {"Orvendal.exe", pattern('a', 6 << 20), pattern('A', 6 << 20)},
        {"lib/core.dll", pattern('b', 4 << 20), pattern('B', 5 << 20)},
        {"lib/small.dll", "old small", "new small"},
        {"readme.txt", "old notes", "new notes"},
        {"plugins/new/extra.dll", {}, pattern('c', 3 << 20)},
    };
    UpdateSite site;
    QList<ReleaseFile> release;
    for (const Managed &f : files)
        release.append({QString(f.path).replace('/', '\\'), f.newBytes});
    site.publish("10.0", release);
    const auto installOld = [&] {
        for (const Managed &f : files) {
            QFile::remove(site.install.path(f.path + ".bak"));
            QFile::remove(site.install.path(f.path));
            if (!f.oldBytes.isEmpty())
                site.install.write(f.path, f.oldBytes);
        }
    };
    installOld();

    // From the automatic start (500 ms) through download, installation and verification.
    for (int delay = 650; delay <= 2600; delay += 130) {
        if (updated(site.install, files))
            installOld();
        QProcess driver;
        startDriver(driver, site.install);
        QThread::msleep(delay);
        driver.kill(); // SIGKILL: no chance to clean up
        driver.waitForFinished(5000);
        expectNothingLost(site.install, files, delay);
        if (::testing::Test::HasFailure())
            return;
    }

    // The window stays open after a run, so each run is given time and then closed by force.
    const auto runUntilUpdated = [&] {
        QProcess driver;
        startDriver(driver, site.install);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && driver.state() == QProcess::Running &&
               !(updated(site.install, files) && site.install.read("Config.ini").contains("Version=10.0")))
            driver.waitForFinished(100);
        driver.kill(); // SIGKILL: no chance to clean up
        driver.waitForFinished(5000);
    };
    runUntilUpdated();
    EXPECT_TRUE(updated(site.install, files)) << describe(site.install, files);
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=10.0"));
}

} // namespace
