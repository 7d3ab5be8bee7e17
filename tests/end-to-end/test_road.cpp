// The whole update road through the real window, against a real web server and a real FTP
// server: download, installation with backup, verification with commit or rollback. The
// installation's decisions one by one are checked faster on a recording view (test_run_install).
#include "support/FormState.h"
#include "support/HoldingProcess.h"
#include "support/ModalAnswerer.h"
#include "support/PageRecorder.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include "config/CaptionEntries.h"
#include "ui/MessageBox.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using RoadTest = RunTest;

// The paths keep backslashes, so tests turn them into '/' before looking in the installation.
// QByteArrayLiteral takes its length from the literal; a plain const char * would end at the NUL
// byte and lose the rest. The order counts as well: list rows, expected RETR commands and the
// indexes into this list all follow it.
const QList<ReleaseFile> ThreeFiles = {
    {"Orvendal.exe", QByteArrayLiteral("new exe\r\n\x00\x01\xff binary")},
    {"plugins\\tool.dll", "new tool"},
    {"extras\\new\\added.dat", "a file that was not there before"},
};

// Leaves out extras/new/added.dat on purpose, so that one run has two files to replace and one to
// add, and a run that stops can be checked for leaving no "extras" behind.
void installOldFiles(const TempInstall &install) {
    install.write("Orvendal.exe", "old exe");
    install.write("plugins/tool.dll", "old tool");
}

// Covers the run from start to commit with a single Yes, then checks each trace it leaves: the
// files, the staging folder, the configuration, the window and the FTP commands.
TEST_F(RoadTest, AHappyRunReplacesAddsVerifiesAndCommits) {
    UpdateSite site;
    site.publish("2.5", ThreeFiles);
    installOldFiles(site.install);
    // The [Language] section has nothing to do with the update. It is there to show that writing
    // the version keeps the other settings, non-ASCII text included.
    site.install.writeConfig(site.http.url(), "[Language]\r\nName=简体中文\r\n");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});

    run(form);

    for (const ReleaseFile &f : ThreeFiles) {
        const QString path = QString(f.path).replace('\\', '/');
        EXPECT_EQ(site.install.read(path), f.bytes) << path.toStdString();
        EXPECT_FALSE(site.install.exists(path + ".bak")) << path.toStdString();
    }
    // Only files are listed, so an empty subfolder left in Update would pass here. The test of
    // files staged by path lists folders and hidden entries too.
    EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::Files), QStringList{});
    const QByteArray config = site.install.read("Config.ini");
    EXPECT_TRUE(config.contains("[Version]\r\nVersion=2.5\r\n"));
    EXPECT_TRUE(config.contains("Name=简体中文")) << "the other settings stay";
    for (int i = 0; i < TForm1State::listRows(form); ++i)
        EXPECT_EQ(TForm1State::listText(form, i, 2), QString("complete"));
    // Without this count the loop above would also pass on an empty list.
    EXPECT_EQ(TForm1State::listRows(form), 3);
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("100%"));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_FALSE(form.SpeedButton1->isEnabled());

    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen().at(0).text, TForm1State::text(form, Text::ShowMessageText3));
    // The memo shows the first row's staged copy; one login; binary transfers.
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("new exe"));
    EXPECT_EQ(site.ftp.commands("USER").size(), 1);
    // One RETR for each of the three files, over the single login checked above.
    EXPECT_EQ(site.ftp.commands("RETR").size(), 3);
    // This compares whole commands. An ASCII transfer may convert line ends, which would damage
    // the \r\n inside the first file.
    EXPECT_FALSE(site.ftp.commands().contains("TYPE A"));
    // Joining the commands turns this into a substring search, so the password is found wherever
    // it stands in a command; contains() on the list would match only a command equal to it.
    EXPECT_FALSE(site.ftp.commands().join('\n').contains(site.ftp.password()));
}

// Files whose names are unique in the release are staged flat, by name without folder:
// plugins\tool.dll is looked for as Update/tool.dll. A copy there is reused only if its content is
// right.
TEST_F(RoadTest, GoodStagedCopiesAreNotFetchedAgainAndBadOnesAreReplaced) {
    UpdateSite site;
    site.publish("2.6", ThreeFiles);
    installOldFiles(site.install);
    site.install.write("Update/tool.dll", "new tool");     // good: kept
    site.install.write("Update/added.dat", "half a file"); // bad: fetched again
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    run(form);
    // The whole list is compared, so this checks three things at once: the order, that the damaged
    // copy is fetched, and that tool.dll is not.
    EXPECT_EQ(site.ftp.commands("RETR"), (QStringList{"RETR Orvendal.exe", "RETR added.dat"}));
    EXPECT_EQ(site.install.read("extras/new/added.dat"), ThreeFiles[2].bytes);
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.6"));
}

// A product's files of one name in different folders (a licence per language, a package's
// every __init__.py) come from the FTP server by path and are staged apart; a good copy staged by
// an earlier run is found where it was staged, and nothing of the staging is left behind.
TEST_F(RoadTest, FilesOfOneNameInDifferentFoldersAreFetchedAndStagedByPath) {
    const QList<ReleaseFile> release = {
        {"Orvendal.exe", "new exe"},
        {"Languages\\zh\\copyright", "许可 (zh) 2.0"},
        {"Languages\\en\\copyright", "licence (en) 2.0"},
        {"pkg\\__init__.py", "# pkg 2.0"},
        {"pkg\\sub dir\\__init__.py", "# pkg.sub 2.0"},
        {"__init__.py", "# top 2.0"},
    };
    UpdateSite site;
    site.publish("2.7", release);
    // Checks the publisher's layout before the run, so that a fault in the setup is not taken for
    // one in the updater. The folder name with a space has to survive as well.
    ASSERT_TRUE(QFileInfo(site.ftp.rootDir() + "/by-path/pkg/sub dir/__init__.py").isFile());
    site.install.write("Orvendal.exe", "old exe");
    site.install.write("Languages/en/copyright", "licence (en) 1.0");
    site.install.write("pkg/__init__.py", "# pkg 1.0");
    // Fetched by an earlier run that stopped before the installation.
    site.install.write("Update/by-path/Languages/zh/copyright", "许可 (zh) 2.0");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});

    run(form);

    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption9));
    for (const ReleaseFile &f : release) {
        const QString path = QString(f.path).replace('\\', '/');
        EXPECT_EQ(site.install.read(path), f.bytes) << path.toStdString();
        EXPECT_FALSE(site.install.exists(path + ".bak")) << path.toStdString();
    }
    // The server was asked for each file where the publisher puts it, the staged one not at all.
    EXPECT_EQ(site.ftp.commands("RETR"),
              (QStringList{"RETR Orvendal.exe", "RETR copyright", "RETR __init__.py", "RETR __init__.py",
                           "RETR __init__.py"}));
    // RETR carries only the bare name, so the three __init__.py requests look the same. The folder
    // changes are what tell them apart.
    const QStringList cwd = site.ftp.commands("CWD");
    for (const char *folder :
         {"CWD by-path/Languages/en", "CWD by-path/pkg", "CWD by-path/pkg/sub dir", "CWD by-path"})
        EXPECT_TRUE(cwd.contains(folder)) << folder << " in " << cwd.join(", ").toStdString();
    EXPECT_FALSE(cwd.join(u' ').contains("zh")) << "the staged copy was fetched again";
    EXPECT_EQ(
        QDir(site.install.path("Update")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{})
        << "staged copies or their folders are left";
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=2.7"));
}

// The check of a download comes before the installation, so one bad file must leave the installed
// program as it was. Both modes take the same path and differ only in whether the window stays
// open at the end.
TEST_F(RoadTest, ADownloadThatFailsItsCheckStopsTheRun) {
    for (const QString mode : {"show", "hide"}) {
        UpdateSite site;
        site.publish("3.0", ThreeFiles);
        // Overwritten after publishing, so the release still describes "new tool" while the server
        // sends other bytes. The transfer itself succeeds and only the check can catch it.
        site.ftp.writeFile("tool.dll", "tampered on the server");
        installOldFiles(site.install);
        TForm1 form(site.install.dir(), {mode});
        ModalAnswerer answers;
        run(form);

        EXPECT_TRUE(answers.seen().isEmpty());
        EXPECT_EQ(site.install.read("Update/Orvendal.exe"), ThreeFiles[0].bytes)
            << "the good one stays staged";
        EXPECT_FALSE(site.install.exists("Update/tool.dll"));
        // added.dat is third in the release and is never asked for: the run stops at the first
        // file that fails.
        EXPECT_EQ(site.ftp.commands("RETR"), (QStringList{"RETR Orvendal.exe", "RETR tool.dll"}));
        EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("old exe"));
        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
        EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%"));
        EXPECT_TRUE(form.SpeedButton2->isEnabled());
        EXPECT_EQ(form.isVisible(), mode == "show") << "a silent run ends";
        EXPECT_EQ(TForm1State::listText(form, 0, 2), QString("download"));
    }
}

TEST_F(RoadTest, AServerFailureOffersTheDownloadPageAndEndsTheProgram) {
    // Each entry breaks one thing after a good release has been published. Two of them publish the
    // same version again with one FTP setting replaced; the other two act on the server or its
    // folder directly.
    const struct {
        const char *name;
        std::function<void(UpdateSite &)> breakIt;
    } failures[] = {
        {"server down", [](UpdateSite &site) { site.ftp.stop(); }},
        {"login refused",
         [](UpdateSite &site) {
             site.publish("4.0", ThreeFiles, {{"FtpPassword=", "wrong"}});
         }},
        {"missing remote file", [](UpdateSite &site) { QFile::remove(site.ftp.rootDir() + "/tool.dll"); }},
        {"missing directory",
         [](UpdateSite &site) {
             site.publish("4.0", ThreeFiles, {{"FtpDir=", "nope"}});
         }},
    };
    // What the user sees and does: the start mode, the answers given, whether the question appears
    // and whether the download page opens. With four failures this makes twelve runs, each on its
    // own site and form.
    const struct {
        QString mode;
        QList<ModalAnswerer::Answer> answers;
        bool asked;
        bool opened;
    } ways[] = {{"show", {ModalAnswerer::Yes}, true, true},
                {"show", {ModalAnswerer::No}, true, false},
                {"hide", {}, false, false}};
    for (const auto &failure : failures) {
        for (const auto &way : ways) {
            const std::string label = std::string(failure.name) + " / " + way.mode.toStdString();
            FtpServerOptions quick;
            // The refused login is met in three of the twelve runs, so its delay is cut to a tenth
            // of a second.
            quick.loginFailDelaySeconds = 0.1;
            UpdateSite site(quick);
            site.publish("4.0", ThreeFiles);
            failure.breakIt(site);
            installOldFiles(site.install);
            PageRecorder pages;
            TForm1 form(site.install.dir(), {way.mode});
            ModalAnswerer answers(way.answers);
            run(form);

            EXPECT_EQ(answers.seen().size(), way.asked ? 1 : 0) << label;
            if (way.asked) {
                EXPECT_EQ(answers.seen().at(0).text, TForm1State::text(form, Text::ShowMessageText5))
                    << label;
            }
            // The lists are compared whole, so a page opened twice, or opened after No or in a
            // silent run, fails too.
            EXPECT_EQ(pages.opened,
                      way.opened ? QList<QUrl>{QUrl(site.http.url("/download.html"))} : QList<QUrl>{})
                << label;
            EXPECT_FALSE(form.isVisible()) << label;
            EXPECT_EQ(TForm1State::manifest(form), nullptr) << label;
            EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("old exe")) << label;
            EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("old tool")) << label;
            EXPECT_FALSE(site.install.exists("extras")) << label;
            EXPECT_FALSE(site.install.read("Config.ini").contains("Version=")) << label;
        }
    }
}

TEST_F(RoadTest, AFileHeldOpenIsWaitedForAndNoStopsTheRun) {
    for (const bool yesAfterRelease : {true, false}) {
        UpdateSite site;
        site.publish("5.0", ThreeFiles);
        installOldFiles(site.install);
        // The held file is the second row. When the question about it comes up, Orvendal.exe has
        // already been replaced, which gives the No case something to put back.
        HoldingProcess holder(site.install.path("plugins/tool.dll"));

        TForm1 form(site.install.dir(), {});
        // The first answer is for the confirmation, the second for the file in use. In the Yes
        // round the file is let go while the question is up, so it must not be asked again:
        // exactly two boxes are expected.
        ModalAnswerer answers({ModalAnswerer::Yes, yesAfterRelease ? ModalAnswerer::Yes : ModalAnswerer::No});
        answers.onBox([&](const ModalAnswerer::Seen &seen) {
            // The text tells the question about the file from the confirmation, which comes
            // through the same callback. Releasing on the first box would free the file before the
            // installation ever met it.
            if (seen.text.startsWith("tool.dll") && yesAfterRelease) {
                holder.release();
            }
        });
        run(form);

        ASSERT_EQ(answers.seen().size(), 2);
        EXPECT_TRUE(answers.seen().at(1).text.startsWith("tool.dll" +
                                                         TForm1State::text(form, Text::ShowMessageText1)));
        if (yesAfterRelease) {
            EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("new tool"));
            EXPECT_TRUE(site.install.read("Config.ini").contains("Version=5.0"));
        } else {
            // The row already replaced is put back: no mix of two versions is left behind.
            EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("old exe"));
            EXPECT_FALSE(site.install.exists("Orvendal.exe.bak"));
            EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("old tool"));
            EXPECT_FALSE(site.install.exists("extras/new/added.dat"));
            // All three staged copies stay, even that of Orvendal.exe, which had been installed
            // and was put back. Good staged copies are not fetched again, so another Start can use
            // them.
            EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::Files).size(), 3);
            // The run has ended, and the window says so, ready for another Start.
            EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
            EXPECT_TRUE(form.SpeedButton2->isEnabled());
            EXPECT_FALSE(form.SpeedButton1->isEnabled());
            EXPECT_FALSE(site.install.read("Config.ini").contains("Version="));
            // Let go only after the checks, so the rollback has been done with the file still
            // held.
            holder.release();
        }
    }
}

// Three files are replaced and one is added in a new folder. Only b.dll is spoiled, yet all four
// must go back, including a.dll, which passed its own check.
TEST_F(RoadTest, AFailedVerificationPutsEveryOldFileBack) {
    const QList<ReleaseFile> four = {
        {"a.dll", "new a"}, {"b.dll", "new b"}, {"sub\\c.dll", "new c"}, {"added\\d.dll", "new d"}};
    UpdateSite site;
    site.publish("6.0", four);
    site.install.write("a.dll", "old a");
    site.install.write("b.dll", "old b");
    site.install.write("sub/c.dll", "old c");
    const QByteArray configBefore = site.install.read("Config.ini");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});
    // Another program changes the second file between the copy and the check.
    atProgress(form, "85%", [&] { site.install.write("b.dll", "changed behind our back"); });
    run(form);

    EXPECT_EQ(site.install.read("a.dll"), QByteArray("old a"));
    EXPECT_EQ(site.install.read("b.dll"), QByteArray("old b"));
    EXPECT_EQ(site.install.read("sub/c.dll"), QByteArray("old c"));
    EXPECT_FALSE(site.install.exists("added/d.dll"));
    for (const char *bak : {"a.dll.bak", "b.dll.bak", "sub/c.dll.bak"})
        EXPECT_FALSE(site.install.exists(bak)) << bak;
    EXPECT_EQ(site.install.read("Config.ini"), configBefore);
    // The list shows how each row's check went, not what is installed: row 0 stays "complete"
    // although the old a.dll is back.
    EXPECT_EQ(TForm1State::listText(form, 0, 2), QString("complete"));
    EXPECT_EQ(TForm1State::listText(form, 1, 2), QString("download"));
    EXPECT_FALSE(site.install.exists("Update/a.dll")) << "a row that passed loses its staged copy";
    EXPECT_TRUE(site.install.exists("Update/b.dll"));
    EXPECT_TRUE(site.install.exists("Update/d.dll"));
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("100%"));
    // Not the text of a finished update: the user must not take a rollback for success.
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption5));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
}

TEST_F(RoadTest, AConfigurationThatCannotBeWrittenIsReportedAfterTheCommit) {
    UpdateSite site;
    site.publish("6.3", ThreeFiles);
    installOldFiles(site.install);
    // The file can still be read, so the run gets its settings and goes on as usual; the failure
    // shows only when the new version is to be written.
    QFile::setPermissions(site.install.path("Config.ini"), QFile::ReadOwner);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes, ModalAnswerer::Ok});
    run(form);

    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_EQ(answers.seen().at(1).caption, applicationTitle());
    // In the window's language, with the file and what to do.
    EXPECT_EQ(answers.seen().at(1).text,
              fillIn(TForm1State::text(form, Text::ShowMessageText6), {site.install.path("Config.ini")}));
    // The comparison above would also hold if the caption had no place for the path, as both sides
    // would lack it. This makes sure the user really sees which file is meant.
    EXPECT_TRUE(answers.seen().at(1).text.contains(site.install.path("Config.ini")));
    // The new files are in and their backups gone; the run stops there, and the window says so,
    // ready for another Start.
    EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("new tool"));
    EXPECT_FALSE(site.install.exists("plugins/tool.dll.bak"));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption13));
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%"));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
}

// The question comes after the download, so No leaves the installed files alone but keeps the
// three staged copies.
TEST_F(RoadTest, NoToTheConfirmationEndsWithoutTouchingAnything) {
    UpdateSite site;
    site.publish("7.0", ThreeFiles);
    installOldFiles(site.install);
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::No});
    run(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_EQ(site.install.read("Orvendal.exe"), QByteArray("old exe"));
    EXPECT_FALSE(site.install.exists("Orvendal.exe.bak"));
    EXPECT_EQ(QDir(site.install.path("Update")).entryList(QDir::Files).size(), 3);
}

TEST_F(RoadTest, ASilentRunShowsItselfOnlyAfterYes) {
    UpdateSite site;
    site.publish("7.1", ThreeFiles);
    installOldFiles(site.install);
    TForm1 form(site.install.dir(), {"hide"});
    ModalAnswerer answers({ModalAnswerer::Yes});
    // Neither -1 nor "unset" can come from the window, so the checks below fail if the box never
    // appeared and the callback never ran.
    int heightWhenAsked = -1;
    QString notesWhenAsked = "unset";
    answers.onBox([&](const ModalAnswerer::Seen &) {
        heightWhenAsked = form.height();
        notesWhenAsked = form.Memo1->toPlainText();
    });
    run(form);
    EXPECT_EQ(heightWhenAsked, 0);
    EXPECT_EQ(notesWhenAsked, QString()) << "nobody sees the notes yet";
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("new exe")) << "the notes are there once it shows";
    EXPECT_EQ(form.size(), QSize(485, 403));
    const QRect screen = form.screen()->geometry();
    // Centred with integer division: on a 1920 x 1080 screen the window stands at (717, 338).
    EXPECT_EQ(form.pos(), QPoint((screen.width() - 485) / 2, (screen.height() - 403) / 2));
    // The label ends at 8 + 469 = 477 across and 385 + 14 = 399 down, inside the 485 x 403 window.
    // This shows that the layout is restored after the height of 0.
    EXPECT_EQ(form.StateLabel->geometry(), QRect(8, 385, 469, 14));
    EXPECT_FALSE(form.mask().isEmpty());
    EXPECT_TRUE(form.TrayIcon1->isVisible());
    EXPECT_TRUE(site.install.read("Config.ini").contains("Version=7.1"));
}

TEST_F(RoadTest, CancelDuringASlowTransferStopsItPromptly) {
    FtpServerOptions slow;
    // At 64 KiB a second the 2 MiB file takes about 32 seconds, so a run that ends within a second
    // of the click cannot have waited for the whole transfer.
    slow.throttleBytesPerSecond = 64 * 1024;
    UpdateSite site(slow);
    site.publish("8.0", {{"big.bin", QByteArray(2 * 1024 * 1024, 'b')}});
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers;
    QElapsedTimer clock;
    atProgress(form, "20%", [&] {
        // The delay lets the transfer get under way before the click. The clock starts just before
        // the click, so it measures from there to the return of run().
        QTimer::singleShot(400, form.SpeedButton1, [&] {
            clock.start();
            form.SpeedButton1->click();
        });
    });
    run(form);
    // The clock is valid only once started. If the click never happened, the elapsed time would
    // mean nothing, so the test stops here.
    ASSERT_TRUE(clock.isValid());
    EXPECT_LT(clock.elapsed(), 1000) << "the transfer stops at once, not at the end of the file";
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(answers.seen().isEmpty())
        << "the user asked to stop: no question about the server: "
        << (answers.seen().isEmpty() ? "" : answers.seen().at(0).text.toStdString());
    EXPECT_FALSE(site.install.exists("big.bin"));
}

TEST_F(RoadTest, StatusTextsDuringTheDownload) {
    UpdateSite site;
    // Well above 1 KiB, so this file gets a percentage, while the one-byte files beside it do not.
    const QByteArray big(300 * 1024, 'z');
    site.publish("9.0", {{"one.dll", "1"}, {"two.dll", big}, {"three.dll", "3"}});
    site.install.write("Update/one.dll", "1");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::No});
    QStringList texts;
    auto *timer = new QTimer(&form);
    // Reads the label on every tick and keeps a text only when it differs from the last one. A
    // text that comes and goes between two ticks is not seen, so the checks look for single lines
    // and not for the full sequence.
    QObject::connect(timer, &QTimer::timeout, &form, [&] {
        if (texts.isEmpty() || texts.last() != form.Label1->text())
            texts.append(form.Label1->text());
    });
    timer->start(1);
    run(form);
    const QString prefix = TForm1State::text(form, Text::StateCaption4);
    // The second file has a size, so its percentage follows it; rows already staged keep
    // their numbers (the first file is not fetched).
    EXPECT_TRUE(texts.contains(prefix + "2/3\uFF1Atwo.dll(100%)")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(prefix + "3/3\uFF1Athree.dll")) << texts.join('\n').toStdString();
    // A file under 1 KiB has no size to show: its line stays without a percentage.
    for (const QString &text : std::as_const(texts))
        EXPECT_FALSE(text.startsWith(prefix + "3/3\uFF1Athree.dll(")) << text.toStdString();
}

} // namespace
