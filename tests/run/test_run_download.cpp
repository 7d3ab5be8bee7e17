// The download phase on a source held in memory: what it fetches, what it accepts, what it
// shows of each file, and how it ends when a file is wrong, the source fails or the user
// cancels part-way. Real files in a throw-away installation, no server, no pause.
#include "support/RunFixture.h"

#include "platform/Errors.h"
#include "run/sources/FileSource.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace {

// A file source whose files are byte arrays. It delivers a file in pieces of 1 KiB, reporting
// each, and notes what it was asked.
class MemorySource : public FileSource {
public:
    QHash<QString, QByteArray> files;
    // The sizes are told only as each file arrives, as a web server without promises does.
    bool sizesUpFront = true;
    // "open", or the name of a file whose fetch fails.
    QString failing;
    // Called as each piece has arrived, before it is reported.
    std::function<void()> onPiece;

    QStringList fetched;
    int opened = 0;
    int closed = 0;
    bool closedWhileFetching = false;

    void open() override {
        ++opened;
        if (failing == QLatin1String("open"))
            throw NetworkError(QStringLiteral("refused"));
    }
    qint64 size(const FileRow &row) override {
        return sizesUpFront && files.contains(row.name) ? files.value(row.name).size() : -1;
    }
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override {
        fetched.append(row.name);
        if (failing == row.name || !files.contains(row.name))
            throw NetworkError(QStringLiteral("no such file"));
        // Like the real sources, never more than the file may hold is written.
        const QByteArray bytes = files.value(row.name).left(maxBytes);
        const bool cutOff = files.value(row.name).size() > maxBytes;
        if (!sizesUpFront)
            reportSize(bytes.size());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw NetworkError(QStringLiteral("cannot write"));
        m_fetching = true;
        for (qsizetype at = 0; at < bytes.size(); at += 1024) {
            file.write(bytes.mid(at, 1024));
            if (onPiece)
                onPiece();
            reportWork(std::min<qint64>(at + 1024, bytes.size()));
            if (stopRequested()) {
                m_fetching = false;
                throw NetworkError(QStringLiteral("stopped"));
            }
        }
        m_fetching = false;
        if (cutOff)
            throw FileTooLargeError(QStringLiteral("longer than promised"));
    }
    QString describe() const override { return QStringLiteral("memory"); }
    void close() override {
        ++closed;
        closedWhileFetching = closedWhileFetching || m_fetching;
    }

private:
    bool m_fetching = false;
};

class Downloading : public RunFixture {
protected:
    MemorySource source;

    // Planning makes the update directory before the download begins.
    void SetUp() override {
        RunFixture::SetUp();
        QDir().mkpath(install.path("Update"));
    }

    // A row for each file, its MD5 text that of `bytes`.
    void addRow(const QString &name, const QByteArray &bytes, FileStatus status = FileStatus::Ready) {
        run.context().files.append({name, md5Text(bytes), status, QString()});
    }
    QString fileLine(int number, int count, const QString &name) const {
        return run.text(Text::StateCaption4) + QString::number(number) + u'/' + QString::number(count) +
               u'\uFF1A' + name;
    }
};

TEST_F(Downloading, FetchesTheReadyFilesShowingEachOneThenAsksToInstall) {
    const QByteArray a(4096, 'a');
    addRow("a.dll", a);
    addRow("b.dll", "b", FileStatus::Download); // staged by an earlier run
    source.files = {{"a.dll", a}, {"b.dll", "b"}};

    run.DownloadFiles(plan, source); // the question to install is answered No

    EXPECT_EQ(source.fetched, QStringList{"a.dll"});
    EXPECT_EQ(source.opened, 1);
    EXPECT_GE(source.closed, 1);
    EXPECT_EQ(install.read("Update/a.dll"), a);
    EXPECT_FALSE(install.exists("Update/a.dll.orvendal-part"));
    EXPECT_EQ(run.context().files.row(0).status, FileStatus::Download);
    EXPECT_EQ(view.percents(), (QList<qint32>{20, 20, 35, 50, 0}));
    const QString line = fileLine(1, 2, "a.dll");
    EXPECT_TRUE(view.statuses.contains(line));
    for (const char *percent : {"(25%)", "(50%)", "(75%)", "(100%)"})
        EXPECT_TRUE(view.statuses.contains(line + percent)) << percent;
    EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText3)});
    // The file's line was shown last with all of it there.
    QString last;
    for (const QString &status : std::as_const(view.statuses)) {
        if (status.startsWith(line))
            last = status;
    }
    EXPECT_EQ(last, line + "(100%)");
}

// A large release is not held up by the pacing: the loop's pauses over 1,000 rows add up to the
// bound, spread over them, and the fixed pauses around it stay as designed.
TEST_F(Downloading, TheRowPausesOfALargeReleaseAddUpToTheBound) {
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        const QByteArray bytes = QByteArray::number(i);
        addRow(QStringLiteral("f%1.dll").arg(i), bytes);
        source.files.insert(QStringLiteral("f%1.dll").arg(i), bytes);
    }

    run.DownloadFiles(plan, source); // the question to install is answered No

    EXPECT_EQ(source.fetched.size(), n);
    ASSERT_EQ(view.progress.size(), n + 3);
    EXPECT_EQ(view.progress.first(), (QPair<qint32, int>{20, 500}));
    qint64 rowPauses = 0;
    for (const auto &[percent, pause] : view.progress.mid(1, n)) {
        EXPECT_EQ(percent, 20);
        EXPECT_EQ(pause, Pacing::LoopBoundMs / n);
        rowPauses += pause;
    }
    EXPECT_EQ(rowPauses, Pacing::LoopBoundMs);
    EXPECT_EQ(view.progress.at(n + 1), (QPair<qint32, int>{50, 500}));
    EXPECT_EQ(view.progress.last(), (QPair<qint32, int>{0, 0}));
}

TEST_F(Downloading, ASizeToldOnlyAsTheFileArrivesStillShowsItsProgress) {
    source.sizesUpFront = false;
    const QByteArray a(2048, 'a');
    addRow("a.dll", a);
    source.files = {{"a.dll", a}};

    run.DownloadFiles(plan, source);

    // Half way after its first KiB: the size was learnt as the file arrived.
    EXPECT_TRUE(view.statuses.contains(fileLine(1, 1, "a.dll") + "(50%)"));
    EXPECT_TRUE(view.statuses.contains(fileLine(1, 1, "a.dll") + "(100%)"));
}

TEST_F(Downloading, AFileThatDoesNotMatchItsRowStopsTheRunAndIsNotKept) {
    addRow("a.dll", "a");
    addRow("b.dll", "b");
    addRow("c.dll", "c");
    source.files = {{"a.dll", "a"}, {"b.dll", "tampered"}, {"c.dll", "c"}};

    run.DownloadFiles(plan, source);

    EXPECT_EQ(source.fetched, (QStringList{"a.dll", "b.dll"}));
    EXPECT_TRUE(install.exists("Update/a.dll"));
    EXPECT_FALSE(install.exists("Update/b.dll"));
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption2));
    EXPECT_EQ(view.percents().mid(view.percents().size() - 2), (QList<qint32>{50, 0}));
    EXPECT_FALSE(view.running);
    EXPECT_FALSE(view.quitRequested);
}

TEST_F(Downloading, AFileLargerThanItsPromiseIsRefusedAsAWrongFileAndNothingOfItIsKept) {
    // Told up front, the file is never asked for; told only as it arrives, it is cut off at the
    // promise. Either way the run stops as for a file with wrong bytes, with no question.
    for (const bool sizesUpFront : {true, false}) {
        SCOPED_TRACE(sizesUpFront ? "size told up front" : "size told as it arrives");
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        MemorySource source;
        source.sizesUpFront = sizesUpFront;
        const QByteArray promised(2048, 'a');
        FileRow row{"a.dll", md5Text(promised), FileStatus::Ready, QString()};
        row.size = promised.size();
        run.context().files.append(row);
        source.files = {{"a.dll", promised + QByteArray(100000, 'x')}};

        run.DownloadFiles(plan, source);

        EXPECT_EQ(source.fetched.isEmpty(), sizesUpFront);
        EXPECT_TRUE(view.questions.isEmpty());
        EXPECT_EQ(view.status(), run.text(Text::MessageCaption2));
        EXPECT_FALSE(view.quitRequested);
        EXPECT_FALSE(install.exists("Update/a.dll"));
        EXPECT_FALSE(install.exists("Update/a.dll.orvendal-part"));
    }
}

TEST_F(Downloading, ASourceThatFailsOffersTheDownloadPageThenEndsTheProgram) {
    for (const QString failing : {"open", "b.dll"}) {
        SCOPED_TRACE(failing.toStdString());
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        MemorySource source;
        source.failing = failing;
        source.files = {{"a.dll", "a"}, {"b.dll", "b"}};
        run.context().files.append({"a.dll", md5Text("a"), FileStatus::Ready, QString()});
        run.context().files.append({"b.dll", md5Text("b"), FileStatus::Ready, QString()});

        run.DownloadFiles(plan, source);

        EXPECT_EQ(view.questions, QStringList{run.text(Text::ShowMessageText5)});
        EXPECT_GE(source.closed, 1);
        EXPECT_TRUE(view.closed && view.quitRequested);
        EXPECT_EQ(run.context().UpdateInfo, nullptr);
        EXPECT_FALSE(install.exists("Update/b.dll"));
        EXPECT_FALSE(install.exists("Update/b.dll.orvendal-part"));
    }
}

// Cancel, and however the window is closed (the window manager's Alt+F4 or Close, a session
// ending: its close event cancels the run as the close button does): the transfer stops at once,
// and no question is asked that nobody could see.
struct StopPartWay {
    const char *name;
    void (UpdateRun::*stop)();
    bool endsTheProgram; // Cancel ends it here; a closed window is ending it anyway
};

void PrintTo(const StopPartWay &c, std::ostream *out) {
    *out << c.name;
}

class DownloadingStopped : public Downloading, public ::testing::WithParamInterface<StopPartWay> {};

TEST_P(DownloadingStopped, ClosesTheSourceAtOnceAndEndsWithoutAQuestion) {
    const QByteArray a(8192, 'a');
    addRow("a.dll", a);
    source.files = {{"a.dll", a}};
    int pieces = 0;
    source.onPiece = [&] {
        if (++pieces == 2)
            (run.*GetParam().stop)();
    };

    run.DownloadFiles(plan, source);

    EXPECT_EQ(pieces, 2);
    EXPECT_TRUE(source.closedWhileFetching);
    EXPECT_TRUE(view.questions.isEmpty());
    if (GetParam().endsTheProgram) {
        EXPECT_TRUE(view.closed && view.quitRequested);
    }
    EXPECT_FALSE(install.exists("Update/a.dll"));
}

INSTANTIATE_TEST_SUITE_P(Stops, DownloadingStopped,
                         ::testing::Values(StopPartWay{"Cancel", &UpdateRun::SpeedButton1Click, true},
                                           StopPartWay{"TheWindowClosed", &UpdateRun::FormClose, false}),
                         [](const ::testing::TestParamInfo<StopPartWay> &info) { return info.param.name; });

TEST_F(Downloading, TheWindowClosedAfterTheLastFileEndsWithoutAskingToInstall) {
    const QByteArray a(4096, 'a');
    addRow("a.dll", a);
    source.files = {{"a.dll", a}};
    view.duringPause = [this](qint32 percent) {
        if (percent == 50)
            run.FormClose();
    };

    run.DownloadFiles(plan, source);

    EXPECT_TRUE(view.questions.isEmpty()) << view.questions.join(u'\n').toStdString();
    EXPECT_EQ(install.read("Update/a.dll"), a) << "the download stays for the next run";
    EXPECT_FALSE(view.running);
}

} // namespace
