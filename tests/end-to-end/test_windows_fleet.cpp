// The real orvendal-updater.exe of the Windows build under Wine in an installation of a fleet:
// silent runs (hide) with Config.ini's [Update] Unattended=1, as the Task Scheduler starts them,
// against nginx (and the FTP server for the FTP road) on this side. What each run asked is read
// from nginx's log, and how it ended from the installation's record.
//
// Built only beside a Windows build (ORVENDAL_WINDOWS_BUILD), sharing test_windows_program's
// Wine prefix.
#include "support/NginxServer.h"
#include "support/SigningKey.h"
#include "support/WineUpdaterTest.h"

#include "config/IniFile.h"
#include "manifest/ManifestPath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString Kept = QStringLiteral("Update/") + InstallationFile::KeptManifest + QLatin1Char('/');
const QString Agent =
    QStringLiteral("Mozilla/3.0 (compatible; Indy Library) orvendal-updater/" ORVENDAL_VERSION);

QList<ReleaseFile> release(const QString &version) {
    return {{"Changes.txt", "Version " + version.toUtf8() + "\r\n"},
            {"plugins\\tool.dll", "tool " + version.toUtf8() + QByteArray(4000, 'x')}};
}

// A maker's web server with signed releases, and an installation of version 1.0 of it that
// records its runs and updates unattended.
struct Shop {
    NginxServer nginx{{.gzip = true}};
    SigningKey key;
    qint64 signedAt = 1800000000;

    explicit Shop(const TempInstall &install) {
        // Version 1.0, as installed(install, {}) knows it.
        install.write("Changes.txt", "Version 1.0\r\n");
        install.write("plugins/tool.dll", "tool 1.0");
    }
    // Config.ini: this server, its key, Unattended=1 and `more`.
    void configure(const TempInstall &install, const QByteArray &more = {}) const {
        install.writeConfig(nginx.url(""), "PublicKey=" + key.publicKey() + "\r\nUnattended=1\r\n" + more);
    }

    // Publishes a release for `channel` (empty: the main releases) with its manifest's extra
    // keys, its files' times put an hour back: a file written just now is not asked about.
    void publish(const QString &version, const QString &channel = {},
                 const QMap<QString, QString> &extraKeys = {}, const QString &comment = {}) {
        const QList<ReleaseFile> files = release(version);
        const QString folder = channel.isEmpty() ? QStringLiteral("release/") : "release/" + channel + '/';
        QMap<QString, QString> keys{{"DownloadUrl=", nginx.url('/' + folder)}};
        keys.insert(extraKeys);
        for (int i = 0; i < files.size(); ++i) {
            keys.insert(QStringLiteral("File%1Size=").arg(i), QString::number(files[i].bytes.size()));
            keys.insert(QStringLiteral("File%1SHA256=").arg(i),
                        QString::fromLatin1(
                            QCryptographicHash::hash(files[i].bytes, QCryptographicHash::Sha256).toHex()));
            nginx.writeFile(folder + servedNames(files).at(i), files[i].bytes);
        }
        const QString name = manifestName(channel);
        nginx.writeFile(name, QStringEncoder("GBK").encode(releaseManifest(version, files, keys)));
        QString trusted = QStringLiteral("timestamp:%1\tfile:%2").arg(++signedAt).arg(name);
        if (!channel.isEmpty())
            trusted += "\tchannel:" + channel;
        if (!comment.isEmpty())
            trusted += "\t" + comment;
        key.sign(nginx.rootDir() + '/' + name, trusted);
        const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        nginx.setModified(name, hourAgo);
        nginx.setModified(name + ".minisig", hourAgo);
    }
    static QString manifestName(const QString &channel) {
        return channel.isEmpty() ? QStringLiteral("UpdateInfo.txt")
                                 : QStringLiteral("UpdateInfo.%1.txt").arg(channel);
    }
    QByteArray served(const QString &name) const {
        QFile file(nginx.rootDir() + '/' + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QStringList paths(qsizetype from = 0) const {
        QStringList list;
        for (const NginxServer::Request &r : nginx.requests().mid(from))
            list << r.line.section(u' ', 1, 1);
        return list;
    }
};

// Whether the installation holds the files of `version`; empty: those it had before any run.
bool installed(const TempInstall &install, const QString &version) {
    if (version.isEmpty())
        return install.read("Changes.txt") == "Version 1.0\r\n" &&
               install.read("plugins/tool.dll") == "tool 1.0";
    const QList<ReleaseFile> files = release(version);
    return install.read("Changes.txt") == files[0].bytes &&
           install.read("plugins/tool.dll") == files[1].bytes;
}

// The record's lines so far, without their times.
QStringList recorded(const TempInstall &install) {
    QStringList lines;
    if (!install.exists("Update/update.log"))
        return lines;
    for (const QString &line :
         QString::fromUtf8(install.read("Update/update.log")).split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(u' ') + 1);
    return lines;
}

// An unattended run of the Windows updater to its end, watched on the display all along.
struct Unattended {
    bool ended = false;
    int exitCode = -1;
    QStringList windowsShown; // titles of any window the run's process showed
    QString record;           // the installation's record of its runs afterwards

    // For a failure's message.
    std::string told() const {
        return QStringLiteral("windows shown: \"%1\"; the record:\n%2")
            .arg(windowsShown.join(QStringLiteral("\", \"")), record)
            .toStdString();
    }
};

class WindowsFleet : public WineUpdaterTest {
protected:
    Unattended runUnattended(const TempInstall &install, int ms = EndWaitMs * 2) {
        WineProcess &updater = startUpdater(install, {"hide"});
        Unattended run;
        const QDeadlineTimer deadline(ms);
        while (!updater.waitForEnd(100) && !deadline.hasExpired()) {
            for (const VirtualDisplay::Window &w : display.shownWindows(updater.pid())) {
                if (!run.windowsShown.contains(w.title))
                    run.windowsShown << w.title;
            }
        }
        run.ended = updater.waitForEnd(0);
        run.exitCode = updater.exitCode();
        run.record = recorded(install).join(u'\n');
        return run;
    }
};

// The check that finds nothing new is two 304 replies (the manifest and its signature), and the
// kept pair is taken, checked again; a changed manifest is then fetched whole, compressed.
TEST_F(WindowsFleet, ACheckThatFindsNothingNewIsTwoNotModifiedRepliesAndTheKeptPairTaken) {
    Shop shop(site.install);
    shop.configure(site.install);
    shop.publish("3.0");
    Unattended run = runUnattended(site.install);
    ASSERT_TRUE(run.ended) << run.told();
    ASSERT_TRUE(installed(site.install, "3.0")) << run.told();
    const QList<NginxServer::Request> first = shop.nginx.requests();
    ASSERT_GE(first.size(), 2);
    EXPECT_EQ(first[0].status, 200);
    EXPECT_FALSE(first[0].etag.isEmpty());

    const qsizetype sofar = shop.nginx.requests().size();
    const qsizetype linesBefore = recorded(site.install).size();
    run = runUnattended(site.install);
    ASSERT_TRUE(run.ended) << run.told();
    const QList<NginxServer::Request> second = shop.nginx.requests().mid(sofar);
    ASSERT_EQ(shop.paths(sofar), (QStringList{"/UpdateInfo.txt", "/UpdateInfo.txt.minisig"}));
    EXPECT_EQ(second[0].status, 304);
    EXPECT_EQ(second[0].ifNoneMatch, first[0].etag);
    EXPECT_EQ(second[1].status, 304);
    EXPECT_EQ(second[1].ifNoneMatch, first[1].etag);
    const QStringList lines = recorded(site.install).mid(linesBefore);
    EXPECT_EQ(lines.filter("manifest not changed on the server: the kept copy taken").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("signature not changed on the server: the kept copy taken").size(), 1);
    EXPECT_EQ(lines.filter("signature: valid, signed at 1800000001").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lastOutcome(site.install), QString("nothing to do: every file of version 3.0 is current"));

    shop.publish("4.0");
    const qsizetype beforeNew = shop.nginx.requests().size();
    run = runUnattended(site.install);
    ASSERT_TRUE(run.ended) << run.told();
    EXPECT_TRUE(installed(site.install, "4.0")) << run.told();
    const QList<NginxServer::Request> changed = shop.nginx.requests().mid(beforeNew);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed[0].line.section(u' ', 1, 1), "/UpdateInfo.txt");
    EXPECT_EQ(changed[0].status, 200);
    EXPECT_EQ(changed[0].ifNoneMatch, first[0].etag) << "asked about the kept copy";
    EXPECT_TRUE(changed[0].acceptEncoding.contains("gzip")) << changed[0].acceptEncoding.toStdString();
    EXPECT_LT(changed[0].bytes, shop.served("UpdateInfo.txt").size()) << "sent compressed";
    EXPECT_EQ(site.install.read(Kept + "manifest"), shop.served("UpdateInfo.txt")) << "the new pair is kept";
    EXPECT_EQ(site.install.read(Kept + "signature"), shop.served("UpdateInfo.txt.minisig"));
    EXPECT_EQ(lastOutcome(site.install), QString("updated to 4.0"));
}

// Installs without asking and never shows a window, ends by itself and records how it ended;
// a file another Windows program holds is waited for (InUseWait) and the run then ends without
// installing, every file as it was.
TEST_F(WindowsFleet, AnUnattendedRunByFtpInstallsWithoutAWindowOrWaitsForAHeldFileAndChangesNothing) {
    const struct {
        const char *name;
        bool held;
    } cases[] = {{"nothing held", false}, {"tool.dll held by another Windows program", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite fleet({}, true);
        const TempInstall &install = fleet.install;
        install.writeConfig(fleet.http.url(), "Unattended=1\r\nInUseWait=2\r\n");
        install.write("a.dll", "old a");
        install.write("tool.dll", "old tool");
        fleet.publish("2.0", {{"a.dll", "new a"}, {"tool.dll", "new tool"}});
        const QByteArray configBefore = install.read("Config.ini");
        std::optional<WindowsHolder> holder;
        if (c.held) {
            holder.emplace(install.path("tool.dll"), WindowsHolder::OthersMayRead, display.environment());
            ASSERT_TRUE(holder->held()) << "the helper could not hold the file";
        }

        const Unattended run = runUnattended(install);
        const QString &record = run.record;
        ASSERT_TRUE(run.ended) << "the run must end by itself; " << run.told();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.windowsShown.isEmpty()) << run.told();
        EXPECT_TRUE(record.contains("unattended run, parameters \"hide\"")) << record.toStdString();
        EXPECT_TRUE(record.contains("installing without asking")) << record.toStdString();
        EXPECT_FALSE(install.exists("Update/orvendal-installation.journal")) << "nothing left to recover";
        EXPECT_FALSE(install.exists("a.dll.bak") || install.exists("tool.dll.bak"));
        if (c.held) {
            EXPECT_TRUE(record.contains("waiting up to")) << record.toStdString();
            EXPECT_TRUE(lastOutcome(install).startsWith("not installed: tool.dll was still in use"))
                << lastOutcome(install).toStdString();
            EXPECT_TRUE(lastOutcome(install).contains("the previous files are back"));
            EXPECT_EQ(install.read("a.dll"), QByteArray("old a"));
            EXPECT_EQ(install.read("Config.ini"), configBefore);
            ASSERT_TRUE(holder->release());
            EXPECT_EQ(install.read("tool.dll"), QByteArray("old tool"));
        } else {
            EXPECT_EQ(lastOutcome(install), QString("updated to 2.0"));
            EXPECT_EQ(install.read("a.dll"), QByteArray("new a"));
            EXPECT_EQ(install.read("tool.dll"), QByteArray("new tool"));
            EXPECT_TRUE(install.read("Config.ini").contains("[Version]\r\nVersion=2.0\r\n"));
            EXPECT_EQ(fleet.ftp.commands("RETR").size(), 2);
        }
    }
}

// CheckInterval: the run after a completed check, within the interval, ends without a request
// and without a word in the record.
TEST_F(WindowsFleet, ASecondRunWithinTheCheckIntervalAsksTheServerNothing) {
    Shop shop(site.install);
    shop.configure(site.install, "CheckInterval=24\r\n");
    shop.publish("3.0");
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    const Unattended first = runUnattended(site.install);
    ASSERT_TRUE(first.ended) << first.told();
    ASSERT_TRUE(installed(site.install, "3.0")) << first.told();
    const qint64 lastCheck =
        IniFile(site.install.path("Config.ini")).readString("Update", "LastCheck", QString()).toLongLong();
    EXPECT_GE(lastCheck, started);
    EXPECT_LE(lastCheck, QDateTime::currentSecsSinceEpoch());

    shop.publish("4.0");
    const qsizetype asked = shop.nginx.requests().size();
    const QByteArray configBefore = site.install.read("Config.ini");
    const QByteArray recordBefore = site.install.read("Update/update.log");
    const Unattended second = runUnattended(site.install);
    ASSERT_TRUE(second.ended) << "a run within the interval ends by itself; " << second.told();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(shop.paths(asked), QStringList()) << "asked within the interval";
    EXPECT_TRUE(installed(site.install, "3.0"));
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    EXPECT_EQ(site.install.read("Update/update.log"), recordBefore);
}

// Who takes a release in a silent run: the channel the installation names (its own signed
// manifest), a share of the installations by the number each drew and keeps, and those recent
// enough to be updated in place. The main release (2.0) and a beta (2.1) are both served.
TEST_F(WindowsFleet, ASilentRunTakesItsChannelItsShareAndNoReleaseItIsTooOldFor) {
    const struct {
        const char *name;
        QByteArray config;             // after Unattended=1
        QMap<QString, QString> keys;   // of the main release's manifest
        QString installs;              // the version taken; empty: none
        QStringList paths;             // what the run asked the server for
        QString outcome;               // how the record says the run ended (its start)
        std::optional<int> keptNumber; // the installation's number afterwards; -1: any drawn
    } cases[] = {
        {"the beta channel",
         "Channel=beta\r\n",
         {},
         "2.1",
         {"/UpdateInfo.beta.txt", "/UpdateInfo.beta.txt.minisig", "/release/beta/Changes.txt",
          "/release/beta/tool.dll"},
         "updated to 2.1",
         std::nullopt},
        {"the kept number above the share",
         "RolloutNumber=73\r\n",
         {{"Rollout=", "50"}},
         {},
         {"/UpdateInfo.txt", "/UpdateInfo.txt.minisig"},
         "held back: version 2.0 is handed out to 50 % of installations (Rollout=50), and this "
         "installation's number, 73, is not below it",
         73},
        {"a share of none, the number drawn and kept",
         "",
         {{"Rollout=", "0"}},
         {},
         {"/UpdateInfo.txt", "/UpdateInfo.txt.minisig"},
         "held back: version 2.0 is handed out to 0 % of installations (Rollout=0)",
         -1},
        {"installed before the minimum version",
         "[Version]\r\nVersion=1.0\r\n",
         {{"MinimumVersion=", "1.5"}},
         {},
         {"/UpdateInfo.txt", "/UpdateInfo.txt.minisig"},
         "the download page was offered: the installed version 1.0 is older than MinimumVersion=1.5",
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall install(true);
        Shop shop(install);
        shop.configure(install, c.config);
        shop.publish("2.1", "beta");
        shop.publish("2.0", {}, c.keys);

        const Unattended run = runUnattended(install);
        const QString &record = run.record;
        ASSERT_TRUE(run.ended) << run.told();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.windowsShown.isEmpty()) << run.told();
        EXPECT_EQ(shop.paths(), c.paths) << record.toStdString();
        EXPECT_TRUE(lastOutcome(install).startsWith(c.outcome)) << lastOutcome(install).toStdString();
        EXPECT_TRUE(installed(install, c.installs)) << record.toStdString();
        const QString number = IniFile(install.path("Config.ini")).readString("Update", "RolloutNumber", {});
        if (!c.keptNumber) {
            EXPECT_TRUE(number.isEmpty()) << number.toStdString();
        } else if (*c.keptNumber >= 0) {
            EXPECT_EQ(number, QString::number(*c.keptNumber));
        } else {
            bool isNumber = false;
            const int drawn = number.toInt(&isNumber);
            EXPECT_TRUE(isNumber && drawn >= 0 && drawn < 100) << number.toStdString();
            EXPECT_TRUE(
                lastOutcome(install).contains(QStringLiteral("number, %1, is not below it").arg(number)))
                << lastOutcome(install).toStdString();
        }
    }
}

// Every request names the updater, its version and the product where the installation names
// one: the manifest, its signature and each file alike.
TEST_F(WindowsFleet, EveryRequestNamesTheUpdaterItsVersionAndTheProduct) {
    const struct {
        const char *name;
        QByteArray product;
        QString agent;
    } cases[] = {{"a product", "Acme Writer", Agent + " (Acme Writer)"}, {"no product", {}, Agent}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall install(true);
        Shop shop(install);
        shop.configure(install, c.product.isEmpty() ? QByteArray() : "Product=" + c.product + "\r\n");
        shop.publish("2.0", {}, {},
                     c.product.isEmpty() ? QString() : "product:" + QString::fromUtf8(c.product));

        const Unattended run = runUnattended(install);
        ASSERT_TRUE(run.ended) << run.told();
        EXPECT_TRUE(installed(install, "2.0")) << run.told();
        EXPECT_EQ(shop.paths(), (QStringList{"/UpdateInfo.txt", "/UpdateInfo.txt.minisig",
                                             "/release/Changes.txt", "/release/tool.dll"}));
        for (const NginxServer::Request &r : shop.nginx.requests())
            EXPECT_EQ(r.userAgent, c.agent) << r.line.toStdString();
    }
}

} // namespace
