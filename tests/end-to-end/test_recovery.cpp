// An update killed just before each of its file steps in turn, through the real program; then
// a silent start whose server cannot be reached. Whatever step the kill came at, that start
// finishes or undoes the installation before anything else: every file whole and of one
// version, no backup or journal left, and Config.ini recording the version the files are.
#include "config/IniFile.h"
#include "manifest/ManifestKeys.h"
#include "manifest/ManifestPath.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

constexpr int StepLimit = 400; // far beyond any road here: a sweep that runs past it is stuck
constexpr int RunLimitMs = 30000;

struct Managed {
    QString path;
    QByteArray oldBytes; // empty: not installed before
    QByteArray newBytes; // empty: the release removes it
};

struct Road {
    const char *name;
    QList<Managed> files;
    // An entry in the way of one of the new files, so the update cannot put it in place and
    // rolls back.
    QString blocked = {};
};

// The release's removals, for the files whose new version is none.
QMap<QString, QString> removalsOf(const QList<Managed> &files) {
    QMap<QString, QString> keys;
    int n = 0;
    for (const Managed &f : files) {
        if (!f.newBytes.isEmpty())
            continue;
        keys.insert(ManifestKey::remove(n), QString(f.path).replace(u'/', u'\\'));
        keys.insert(ManifestKey::removeMd5(n), md5Text(f.oldBytes));
        ++n;
    }
    if (n > 0)
        keys.insert(ManifestKey::RemoveCount, QString::number(n));
    return keys;
}

void PrintTo(const Road &road, std::ostream *out) {
    *out << road.name;
}

const QList<Managed> Release = {
    {"Orvendal.exe", "old program", "new program, a little longer"},
    {"lib/core.dll", "old core", "new core"},
    {"readme.txt", "old notes", "new notes"},
    {"plugins/extra.dll", {}, "a plugin the new version adds"},
};

const std::vector<Road> Roads = {
    {"ThatCommits", Release},
    {"ThatRollsBack", Release + QList<Managed>{{"blocked/tool.dll", {}, "cannot be put in place"}},
     "blocked"},
    {"ThatRemovesFiles", Release + QList<Managed>{{"old.dll", "a file the new version does without", {}},
                                                  {"docs/old.txt", "old notes", {}}}},
    // Files of one name are staged by path: the start must find each staged copy there.
    {"WithFilesOfOneName", Release + QList<Managed>{{"lang/en/copyright", "old licence en", "new licence en"},
                                                    {"lang/zh/copyright", {}, "new licence zh"},
                                                    {"copyright", "old licence", "new licence, longer"}}},
};

class Recovery : public ::testing::TestWithParam<Road> {
protected:
    UpdateSite site{{}, true};

    void SetUp() override {
        QList<ReleaseFile> release;
        for (const Managed &f : GetParam().files) {
            if (!f.newBytes.isEmpty())
                release.append({QString(f.path).replace(u'/', u'\\'), f.newBytes});
        }
        site.publish(QStringLiteral("2.0"), release, removalsOf(GetParam().files));
    }

    void installOld() const {
        QDirIterator it(site.install.dir(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QLatin1String("/Languages/")))
                QFile::remove(file);
        }
        for (const Managed &f : GetParam().files) {
            if (!f.oldBytes.isEmpty())
                site.install.write(f.path, f.oldBytes);
        }
        if (!GetParam().blocked.isEmpty())
            site.install.write(GetParam().blocked, "not a directory");
        site.install.writeConfig(site.http.url(), "[Version]\r\nVersion=1.0\r\n");
    }

    // Runs the update answering Yes, killed by itself before its step `n`. True when the kill
    // came; false when the run got to its end first.
    bool updateKilledAt(int n) const {
        QProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVENDAL_KILL_AT_FILE_STEP"), QString::number(n));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.start(QStringLiteral(TEST_DRIVER), {QStringLiteral("0.02"), site.install.dir(),
                                                   QStringLiteral("show"), QStringLiteral("run")});
        QElapsedTimer clock;
        clock.start();
        // A visible run stays open at its end; its last progress is 100.
        QByteArray reports;
        while (clock.elapsed() < RunLimitMs && driver.state() != QProcess::NotRunning) {
            driver.waitForReadyRead(50);
            reports += driver.readAllStandardOutput();
            if (reports.endsWith(" 100\n"))
                break;
        }
        const bool killed =
            driver.state() == QProcess::NotRunning && driver.exitStatus() == QProcess::CrashExit;
        driver.kill();
        driver.waitForFinished(5000);
        return killed;
    }

    QString state(const Managed &f, const QString &path) const {
        if (!QFileInfo(site.install.path(path)).isFile())
            return f.newBytes.isEmpty() && path == f.path ? QStringLiteral("new") : QStringLiteral("missing");
        const QByteArray bytes = site.install.read(path);
        return bytes == f.newBytes                            ? QStringLiteral("new")
               : bytes == f.oldBytes && !f.oldBytes.isEmpty() ? QStringLiteral("old")
                                                              : QStringLiteral("other");
    }

    // What is wrong after the start that must have finished the job.
    QStringList problems() const {
        QStringList found;
        QSet<QString> versions;
        for (const Managed &f : GetParam().files) {
            const QString now = state(f, f.path);
            // A file the installation never had, and cannot have, says nothing of the version.
            const bool cannotBePlaced =
                !GetParam().blocked.isEmpty() && f.path.startsWith(GetParam().blocked + u'/');
            if (now == QLatin1String("other"))
                found << f.path + " is half-written";
            else if (now == QLatin1String("missing") && !f.oldBytes.isEmpty())
                found << f.path + " is missing";
            else if (!cannotBePlaced)
                // A file the old version did not have is of the old version when it is missing.
                versions << (now == QLatin1String("missing") ? QStringLiteral("old") : now);
            for (const char *leftover : {".bak", ".orvendal-new"}) {
                if (site.install.exists(f.path + leftover))
                    found << f.path + leftover + " is left";
            }
        }
        if (versions.size() > 1)
            found << "the files are of two versions";
        // A finished update leaves nothing staged: no copy, no folder of copies staged by path.
        if (versions == QSet<QString>{QStringLiteral("new")}) {
            QDirIterator it(site.install.path("Update"),
                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString left = QDir(site.install.path("Update")).relativeFilePath(it.next());
                // The record, and the manifest kept on purpose for the next check to ask about.
                const bool kept = left == QLatin1String("update.log") ||
                                  left.section(u'/', 0, 0) == InstallationFile::KeptManifest;
                if (!kept)
                    found << "Update/" + left + " is left";
            }
        }
        if (site.install.exists(QStringLiteral("Update/orvendal-installation.journal")))
            found << "the journal is left";
        const QString recorded =
            IniFile(site.install.path("Config.ini")).readString("Version", "Version", QString());
        const QString filesAre = versions.contains(QStringLiteral("new")) ? "2.0" : "1.0";
        if (versions.size() == 1 && recorded != filesAre)
            found << "Config.ini records " + recorded + " for files of " + filesAre;
        return found;
    }
};

TEST_P(Recovery, AStartFinishesOrUndoesAnUpdateKilledAtAnyFileStep) {
    std::map<QString, int> outcomes;
    int steps = 0;
    for (int n = 1; n <= StepLimit; ++n) {
        installOld();
        if (!updateKilledAt(n)) {
            steps = n - 1;
            break;
        }
        // The server is out of reach now: the start must repair the installation on its own.
        IniFile(site.install.path("Config.ini")).writeString("Update", "Server", closedLocalServer());
        QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
        quiet.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        quiet.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
        UpdaterProcess start(site.install, {QStringLiteral("hide")}, quiet);
        ASSERT_TRUE(start.waitForEnd(RunLimitMs))
            << "the silent start after a kill at step " << n << " did not end";
        const QStringList wrong = problems();
        EXPECT_TRUE(wrong.isEmpty()) << "killed before step " << n << ": " << wrong.join("; ").toStdString();
        const QString record = QString::fromUtf8(site.install.read("Update/update.log"));
        ++outcomes[record.contains(QLatin1String("was completed")) ? QStringLiteral("completed")
                   : record.contains(QLatin1String("was undone"))  ? QStringLiteral("undone")
                                                                   : QStringLiteral("nothing to recover")];
    }
    ASSERT_GT(steps, 0) << "the update never ran to its end within " << StepLimit << " steps";
    std::cout << GetParam().name << ": " << steps << " file steps;";
    for (const auto &[outcome, count] : outcomes)
        std::cout << " " << outcome.toStdString() << " " << count;
    std::cout << "\n";
    if (GetParam().blocked.isEmpty()) {
        EXPECT_GT(outcomes[QStringLiteral("completed")], 0) << "no kill came after every file was new";
    }
    EXPECT_GT(outcomes[QStringLiteral("undone")], 0) << "no kill came part-way through the installation";
}

INSTANTIATE_TEST_SUITE_P(Roads, Recovery, ::testing::ValuesIn(Roads),
                         [](const ::testing::TestParamInfo<Road> &info) { return info.param.name; });

} // namespace
