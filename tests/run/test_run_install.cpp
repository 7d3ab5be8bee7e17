// Installation and verification decisions, checked directly on a run with a recording view:
// the progress points, each answer to each question, backups, what a failed check puts back
// and what a commit leaves. Real files, no window, no server, no pause.
#include "platform/FileSystem.h"
#include "support/HoldingProcess.h"
#include "support/RunFixture.h"

#include <QDir>
#include <QProcess>
#include <QThread>

namespace {

using Installing = RunFixture;

// A release whose files are downloaded already: one table row per file, staged, with its old
// copy (if any) installed.
struct Prepared {
    QString path; // with '/' between levels
    QByteArray oldBytes;
    QByteArray newBytes;
};

void prepare(UpdateRun &run, const QList<Prepared> &files) {
    for (const Prepared &p : files) {
        const qsizetype cut = p.path.lastIndexOf(u'/') + 1;
        run.context().files.append(
            {p.path.mid(cut), md5Text(p.newBytes), FileStatus::Download, p.path.left(cut)});
    }
}

class InstallingFiles : public Installing {
protected:
    void prepareRelease(const QList<Prepared> &files) {
        for (const Prepared &p : files) {
            if (!p.oldBytes.isNull())
                install.write(p.path, p.oldBytes);
            stage(p.path.mid(p.path.lastIndexOf(u'/') + 1), p.newBytes);
        }
        prepare(run, files);
        plan.NewVersion = "3.0";
    }
    bool holds(const QString &path, const QByteArray &bytes) const {
        return install.exists(path) && install.read(path) == bytes;
    }
    // Every file as it was before the run (a new one absent), and no backup left.
    void expectAllOld(const QList<Prepared> &files) const {
        for (const Prepared &p : files) {
            if (p.oldBytes.isNull())
                EXPECT_FALSE(install.exists(p.path)) << p.path.toStdString();
            else
                EXPECT_TRUE(holds(p.path, p.oldBytes)) << p.path.toStdString();
            EXPECT_FALSE(install.exists(p.path + ".bak")) << p.path.toStdString();
        }
    }
};

const QList<Prepared> FourFiles = {
    {"a.dll", "old a", "new a"},
    {"b.dll", "old b", "new b"},
    {"sub/c.dll", "old c", "new c"},
    {"added/d.dll", QByteArray(), "new d"},
};

TEST_F(InstallingFiles, TheProgressPointsFollowTheNumberOfRows) {
    const struct {
        int rows;
        QList<qint32> perRow;
    } cases[] = {
        {1, {60}}, {3, {60, 66, 72}}, {7, {60, 62, 64, 66, 68, 70, 72}}, {21, QList<qint32>(21, 60)}};
    for (const auto &c : cases) {
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        QList<Prepared> files;
        for (int i = 0; i < c.rows; ++i)
            files.append({QStringLiteral("f%1.dll").arg(i), "old", QByteArray::number(i)});
        for (const Prepared &p : files)
            stage(p.path, p.newBytes);
        prepare(run, files);
        view.answers = {RunView::Answer::Yes};

        run.InstallFiles(plan);

        QList<QPair<qint32, int>> wanted{{55, 500}, {60, 500}};
        for (const qint32 percent : c.perRow)
            wanted.append({percent, 200});
        wanted.append({{85, 500}, {90, 500}, {95, 500}, {100, 0}});
        EXPECT_EQ(view.progress, wanted) << c.rows << " rows";
    }
}

// A large release is not held up by the pacing: the installation loop's pauses over 1,000 rows
// add up to the bound, and the fixed pauses around it stay as designed. The files are new, so
// the test does not spend its time on a thousand backups flushed to the disk.
TEST_F(InstallingFiles, TheRowPausesOfALargeReleaseAddUpToTheBound) {
    const int n = 1000;
    QList<Prepared> files;
    for (int i = 0; i < n; ++i)
        files.append(
            {QStringLiteral("d%1/f%2.dll").arg(i / 100).arg(i), QByteArray(), QByteArray::number(i)});
    prepareRelease(files);
    view.answers = {RunView::Answer::Yes};

    run.InstallFiles(plan);

    EXPECT_TRUE(holds("d9/f999.dll", "999"));
    ASSERT_EQ(view.progress.size(), n + 6);
    EXPECT_EQ(view.progress.mid(0, 2), (QList<QPair<qint32, int>>{{55, 500}, {60, 500}}));
    qint64 rowPauses = 0;
    for (const auto &[percent, pause] : view.progress.mid(2, n)) {
        EXPECT_EQ(percent, 60);
        rowPauses += pause;
    }
    EXPECT_EQ(rowPauses, Pacing::LoopBoundMs);
    EXPECT_EQ(view.progress.mid(n + 2),
              (QList<QPair<qint32, int>>{{85, 500}, {90, 500}, {95, 500}, {100, 0}}));
}

TEST_F(InstallingFiles, EveryRowCheckedCommitsTheUpdate) {
    prepareRelease(FourFiles);
    view.answers = {RunView::Answer::Yes};
    // The commit's pause: nothing can be cancelled any more.
    bool cancellableDuringCommit = true;
    view.duringPause = [&](qint32 percent) {
        if (percent == 95)
            cancellableDuringCommit = !view.uncancellable || view.running;
    };
    run.InstallFiles(plan);

    EXPECT_FALSE(cancellableDuringCommit) << "Cancel stays enabled while nothing looks at it";
    EXPECT_FALSE(view.uncancellable) << "Start is ready again after the commit";
    for (const Prepared &p : FourFiles) {
        EXPECT_TRUE(holds(p.path, p.newBytes)) << p.path.toStdString();
        EXPECT_FALSE(install.exists(p.path + ".bak")) << p.path.toStdString();
    }
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::Files), QStringList{});
    EXPECT_TRUE(install.read("Config.ini").contains("[Version]\r\nVersion=3.0"));
    for (int i = 0; i < run.context().files.rowCount(); ++i)
        EXPECT_EQ(run.context().files.row(i).status, FileStatus::Complete);
    EXPECT_EQ(view.status(), run.text(Text::StateCaption9));
    EXPECT_FALSE(view.running);
    EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText3)});
    EXPECT_EQ(view.notes, QString("new a")) << "the first row's staged copy, as the notes were empty";
}

// Nobody follows an unattended run: it installs without asking and without a single pause, and a
// silent run without the setting keeps the designed ones.
TEST_F(InstallingFiles, AnUnattendedRunPausesNotAtAll) {
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "silent");
        install.writeConfig({}, unattended ? "Unattended=1\r\n" : "");
        view = RecordingView();
        view.answers = {RunView::Answer::Yes};
        launch({"hide"});
        run.context().files.clear();
        prepareRelease(FourFiles);
        run.InstallFiles(plan);

        for (const Prepared &p : FourFiles)
            EXPECT_TRUE(holds(p.path, p.newBytes)) << p.path.toStdString();
        ASSERT_FALSE(view.progress.isEmpty());
        int paused = 0;
        for (const auto &[percent, pause] : std::as_const(view.progress))
            paused += pause;
        if (unattended)
            EXPECT_EQ(paused, 0);
        else
            EXPECT_GT(paused, 0);
    }
}

// A file changed behind the run's back fails its check: every file the run replaced or added
// is taken out, the backups go back, and the status says the update failed.
TEST_F(InstallingFiles, AFailedCheckPutsTheOldVersionBack) {
    prepareRelease(FourFiles);
    view.answers = {RunView::Answer::Yes};
    view.duringPause = [this](qint32 percent) {
        if (percent == 85)
            install.write("b.dll", "changed behind our back");
    };
    const QByteArray configBefore = install.read("Config.ini");
    run.InstallFiles(plan);

    expectAllOld(FourFiles);
    EXPECT_EQ(install.read("Config.ini"), configBefore);
    EXPECT_EQ(run.context().files.row(0).status, FileStatus::Complete);
    EXPECT_EQ(run.context().files.row(1).status, FileStatus::Download);
    EXPECT_FALSE(install.exists("Update/a.dll")) << "a row that passed loses its staged copy";
    EXPECT_TRUE(install.exists("Update/b.dll"));
    EXPECT_TRUE(install.exists("Update/d.dll"));
    EXPECT_EQ(view.statuses.mid(view.statuses.size() - 2),
              (QStringList{run.text(Text::StateCaption8), run.text(Text::MessageCaption5)}));
    EXPECT_EQ(view.percents().last(), 100);
    EXPECT_FALSE(view.running);
}

// Verification compares the SHA-256 too, where the manifest gives one: a file whose MD5 text
// agrees but whose SHA-256 does not is taken out again.
TEST_F(InstallingFiles, AFileWhoseSha256DisagreesFailsTheCheck) {
    prepareRelease({{"a.dll", "old a", "new a"}, {"b.dll", "old b", "new b"}});
    FileRow row = run.context().files.row(1);
    run.context().files.remove(1);
    row.sha256 = QString(64, u'0');
    run.context().files.append(row);
    view.answers = {RunView::Answer::Yes};
    run.InstallFiles(plan);
    EXPECT_TRUE(holds("a.dll", "old a"));
    EXPECT_TRUE(holds("b.dll", "old b"));
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption5));
}

// What stands in the way of a backup keeps the old file where it is (KeptOld); what was in the
// way of a new file (a dangling link) was there before: a rollback leaves both alone.
TEST_F(InstallingFiles, ARollbackTakesOutOnlyWhatTheRunPutIn) {
    prepareRelease(
        {{"a.dll", "old a", "new a"}, {"b.dll", "old b", "new b"}, {"link.dat", QByteArray(), "new"}});
    QDir().mkpath(install.path("a.dll.bak"));
    QFile::remove(install.path("link.dat"));
    ASSERT_TRUE(QFile::link(install.path("nowhere"), install.path("link.dat")));
    if (!QFileInfo(install.path("link.dat")).isSymLink())
        GTEST_SKIP() << "no symbolic link can be made here (Windows makes a shortcut file instead)";
    view.answers = {RunView::Answer::Yes};
    run.InstallFiles(plan);

    EXPECT_TRUE(holds("a.dll", "old a"));
    EXPECT_TRUE(holds("b.dll", "old b"));
    EXPECT_FALSE(install.exists("b.dll.bak"));
    EXPECT_TRUE(QFileInfo(install.path("link.dat")).isSymLink());
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption5));
    EXPECT_FALSE(install.read("Config.ini").contains("Version="));
}

TEST_F(InstallingFiles, ABackupLeftWithoutItsFileIsRestoredNotDeleted) {
    prepareRelease({{"a.dll", QByteArray(), "new a"}, {"b.dll", "old b", "new b"}});
    install.write("a.dll.bak", "old a"); // a run stopped between the rename and the copy
    view.answers = {RunView::Answer::Yes};
    view.duringPause = [this](qint32 percent) {
        if (percent == 85)
            install.write("b.dll", "changed behind our back");
    };
    run.InstallFiles(plan);
    EXPECT_TRUE(holds("a.dll", "old a"));
    EXPECT_TRUE(holds("b.dll", "old b"));
}

// The confirmation: No closes the window and changes nothing; in a silent run the window is
// shown only after Yes.
TEST_F(InstallingFiles, TheConfirmationDecidesAndASilentRunShowsItselfOnlyAfterYes) {
    for (const bool yes : {false, true}) {
        for (const bool silent : {false, true}) {
            RecordingView view;
            UpdateRun run(view);
            run.takeParameters(silent ? QStringList{"hide"} : QStringList{});
            run.setUpInstallation(install.dir());
            install.write("a.dll", "old a");
            stage("a.dll", "new a");
            run.context().files.append({"a.dll", md5Text("new a"), FileStatus::Download, ""});
            view.answers = {yes ? RunView::Answer::Yes : RunView::Answer::No};

            run.InstallFiles(plan);

            const std::string what = std::string(yes ? "yes" : "no") + (silent ? ", silent" : "");
            EXPECT_EQ(view.closed, !yes) << what;
            EXPECT_EQ(view.revealed, yes && silent) << what;
            EXPECT_EQ(install.read("a.dll"), QByteArray(yes ? "new a" : "old a")) << what;
            if (!yes) {
                EXPECT_EQ(view.status(), run.text(Text::MessageCaption2)) << what;
                EXPECT_TRUE(install.exists("Update/a.dll")) << what;
            }
        }
    }
}

// Another program holds the second file open: Yes after it let go goes on; No (or Cancel while
// waiting) puts back the first file, already replaced, so no mix of two versions is left.
TEST_F(InstallingFiles, AFileInUseIsWaitedForAndNoPutsTheEarlierRowsBack) {
    enum class Then { YesAfterRelease, No, Cancel };
    for (const Then then : {Then::YesAfterRelease, Then::No, Then::Cancel}) {
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        const QList<Prepared> files = {{"a.dll", "old a", "new a"}, {"b.dll", "old b", "new b"}};
        for (const Prepared &p : files) {
            QFile::remove(install.path(p.path + ".bak"));
            install.write(p.path, p.oldBytes);
            stage(p.path, p.newBytes);
        }
        prepare(run, files);
        HoldingProcess holder(install.path("b.dll"));
        const qint64 holderId = holder.processId();
        // Where the system tells who holds a file (Linux, Windows' Restart Manager; Wine has none).
        const bool named = platform::processHolding(install.path("b.dll")).has_value();
        view.running = true; // as Start left it
        view.answers = {RunView::Answer::Yes, then == Then::No ? RunView::Answer::No : RunView::Answer::Yes};
        view.whenAsked = [&](const QString &question) {
            if (!question.startsWith("b.dll"))
                return;
            if (then == Then::YesAfterRelease) {
                holder.release();
            } else if (then == Then::Cancel) {
                run.SpeedButton1Click();
            }
        };

        run.InstallFiles(plan);
        holder.release();

        ASSERT_GE(view.questions.size(), 2);
        // The question names the program that holds the file, so the user knows what to close.
        EXPECT_EQ(view.questions.at(1),
                  "b.dll" + run.text(Text::ShowMessageText1) +
                      (named ? "\n" + fillIn(run.text(Text::ShowMessageText8),
                                             {HoldingProcess::programName(), QString::number(holderId)})
                             : QString()));
        if (then == Then::YesAfterRelease) {
            EXPECT_TRUE(holds("a.dll", "new a"));
            EXPECT_TRUE(holds("b.dll", "new b"));
            continue;
        }
        EXPECT_TRUE(holds("a.dll", "old a")) << int(then);
        EXPECT_FALSE(install.exists("a.dll.bak")) << int(then);
        EXPECT_TRUE(holds("b.dll", "old b")) << int(then);
        EXPECT_TRUE(install.exists("Update/a.dll") && install.exists("Update/b.dll")) << int(then);
        // No asks nothing more; either way the run has ended, and the window says so and is
        // ready for another Start.
        EXPECT_EQ(view.status(), run.text(Text::MessageCaption2)) << int(then);
        EXPECT_FALSE(view.running) << int(then);
    }
}

TEST_F(InstallingFiles, CancelBetweenRowsPutsTheOldFilesBack) {
    prepareRelease(FourFiles);
    view.answers = {RunView::Answer::Yes};
    // Four rows install at 60, 65, 70 and 75: two rows are in when the third one's pause runs.
    view.duringPause = [this](qint32 percent) {
        if (percent == 70)
            run.SpeedButton1Click();
    };
    run.InstallFiles(plan);
    expectAllOld(FourFiles);
    EXPECT_EQ(QDir(install.path("Update")).entryList(QDir::Files).size(), 4) << "staged copies stay";
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption2));
    EXPECT_FALSE(view.running);
}

} // namespace
