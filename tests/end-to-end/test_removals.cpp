// A release that removes files the previous one had, through the real window against real
// servers: only the previous release's own files go, a rollback puts them back, and a
// manifest that asks to remove what the updater keeps for itself is refused.
#include "support/ModalAnswerer.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include "manifest/ManifestKeys.h"

#include <gtest/gtest.h>

namespace {

using Removals = RunTest;

// Version 2 of a product: tool.dll changed; old.dll, docs/old.txt and settings.cfg gone.
const QList<ReleaseFile> VersionTwo = {{"tool.dll", "tool 2"}};

QMap<QString, QString> removing(const QList<std::pair<QString, QByteArray>> &files) {
    QMap<QString, QString> keys{{ManifestKey::RemoveCount, QString::number(files.size())}};
    for (qsizetype i = 0; i < files.size(); ++i) {
        keys.insert(ManifestKey::remove(i), files[i].first);
        keys.insert(ManifestKey::removeMd5(i), md5Text(files[i].second));
    }
    return keys;
}

void installVersionOne(const TempInstall &install) {
    install.write("tool.dll", "tool 1");
    install.write("old.dll", "old 1");
    install.write("docs/old.txt", "old notes");
    // Listed for removal, but the user changed it since: not the release's to remove.
    install.write("settings.cfg", "the user's own settings");
}

const QList<std::pair<QString, QByteArray>> Gone = {
    {"old.dll", "old 1"}, {"docs\\old.txt", "old notes"}, {"settings.cfg", "settings as shipped"}};

TEST_F(Removals, OnlyThePreviousReleasesOwnFilesGoAndNoBackupStays) {
    UpdateSite site({}, true);
    site.publish("2.0", VersionTwo, removing(Gone));
    installVersionOne(site.install);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 2"));
    EXPECT_FALSE(site.install.exists("old.dll"));
    EXPECT_FALSE(site.install.exists("docs/old.txt"));
    EXPECT_EQ(site.install.read("settings.cfg"), QByteArray("the user's own settings"));
    for (const char *bak : {"tool.dll.bak", "old.dll.bak", "docs/old.txt.bak", "settings.cfg.bak"})
        EXPECT_FALSE(site.install.exists(bak)) << bak;
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.0"));
    const QString record = QString::fromUtf8(site.install.read("Update/update.log"));
    EXPECT_TRUE(record.contains("removed (kept as .bak until the update is committed): old.dll"));
    EXPECT_TRUE(record.contains("kept (not the file the previous release installed): settings.cfg"));
    EXPECT_TRUE(record.contains("outcome: updated to 2.0")) << record.toStdString();
}

TEST_F(Removals, AReleaseThatOnlyRemovesIsInstalledToo) {
    UpdateSite site;
    site.publish("2.1", {{"tool.dll", "tool 1"}}, removing({{"old.dll", "old 1"}}));
    installVersionOne(site.install);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);

    EXPECT_FALSE(site.install.exists("old.dll"));
    EXPECT_FALSE(site.install.exists("old.dll.bak"));
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.1"));
    ASSERT_EQ(answers.seen().size(), 1) << "the installation question is asked, as for any change";
}

TEST_F(Removals, ARollbackPutsTheRemovedFilesBack) {
    UpdateSite site;
    site.publish("2.2", VersionTwo, removing(Gone));
    installVersionOne(site.install);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    // Another program changes the new file between the copy and the check.
    atProgress(form, "85%", [&] { site.install.write("tool.dll", "changed behind our back"); });
    run(form);

    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 1"));
    EXPECT_EQ(site.install.read("old.dll"), QByteArray("old 1"));
    EXPECT_EQ(site.install.read("docs/old.txt"), QByteArray("old notes"));
    EXPECT_FALSE(site.install.exists("old.dll.bak"));
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version=2.2"));
}

struct Refused {
    const char *name;
    QString path;
};

void PrintTo(const Refused &c, std::ostream *out) {
    *out << c.name;
}

class RefusedRemovals : public RunTest, public ::testing::WithParamInterface<Refused> {};

// What the updater keeps for itself, and paths out of the installation: the whole manifest is
// refused, and nothing is changed.
TEST_P(RefusedRemovals, StopTheRunBeforeAnythingChanges) {
    UpdateSite site({}, true);
    installVersionOne(site.install);
    const QByteArray config = site.install.read("Config.ini");
    site.publish("2.3", VersionTwo, removing({{GetParam().path, config}}));
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers(QList<ModalAnswerer::Answer>{});
    run(form);

    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 1"));
    EXPECT_EQ(site.install.read("old.dll"), QByteArray("old 1"));
    EXPECT_TRUE(site.install.read("Config.ini").startsWith(config));
    const QString record = QString::fromUtf8(site.install.read("Update/update.log"));
    EXPECT_TRUE(record.contains("outcome: refused: Remove0=")) << record.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedRemovals,
                         ::testing::Values(Refused{"TheSettings", "Config.ini"},
                                           Refused{"TheRecord", "Update\\update.log"},
                                           Refused{"ABackup", "tool.dll.bak"},
                                           Refused{"OutOfTheInstallation", "..\\x.dll"},
                                           Refused{"Absolute", "/etc/passwd"}),
                         [](const ::testing::TestParamInfo<Refused> &info) { return info.param.name; });

} // namespace
