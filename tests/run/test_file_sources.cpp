// The file sources behind their interface: one the product has never seen (files from a folder)
// serves a whole update; the stop token reaches a source's wait whoever trips it; the factory
// gives each source the run's network settings; the leftovers of every source are dropped.
#include "support/RunFixture.h"

#include "platform/Errors.h"
#include "run/sources/FileSources.h"
#include "run/sources/FtpFileSource.h"

#include <QDir>
#include <QFile>

namespace {

// Files from a folder on this machine, in pieces of 1 KiB, asking the stop token between them.
class FolderSource : public FileSource {
public:
    explicit FolderSource(const QString &folder)
        : m_folder(folder) {}

    // Called after each piece, before the stop token is asked.
    std::function<void()> onPiece;
    QStringList discarded;
    // The size is told before the fetch; else only the bytes as they arrive.
    bool sizesUpFront = true;

    void open() override {}
    qint64 size(const FileRow &row) override {
        return sizesUpFront ? QFileInfo(m_folder + row.name).size() : -1;
    }
    void fetch(const FileRow &row, const QString &path, qint64 maxBytes) override {
        QFile in(m_folder + row.name);
        QFile out(path);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            throw NetworkError(QStringLiteral("cannot copy ") + row.name);
        qint64 done = 0;
        while (!in.atEnd()) {
            const QByteArray piece = in.read(1024);
            if (done + piece.size() > maxBytes) {
                out.write(piece.left(maxBytes - done));
                throw FileTooLargeError(QStringLiteral("longer than it may be"));
            }
            out.write(piece);
            done += piece.size();
            reportWork(done);
            if (onPiece)
                onPiece();
            if (stopRequested())
                throw NetworkError(QStringLiteral("stopped"));
        }
    }
    void discard(const QString &path) override {
        discarded.append(QFileInfo(path).fileName());
        FileSource::discard(path);
    }
    QString describe() const override { return QStringLiteral("the folder ") + m_folder; }
    void close() override {}

private:
    QString m_folder;
};

class FileSources : public RunFixture {
protected:
    QString folder() const { return install.path("served") + u'/'; }
    void serve(const QString &name, const QByteArray &bytes) const { install.write("served/" + name, bytes); }
    void addRow(const QString &directory, const QString &name, const QByteArray &bytes, qint64 size = -1) {
        FileRow row{name, md5Text(bytes), FileStatus::Ready, directory};
        row.size = size;
        run.context().files.append(row);
    }
    void SetUp() override {
        RunFixture::SetUp();
        QDir().mkpath(install.path("Update"));
        plan.NewVersion = "5.0";
    }
};

TEST_F(FileSources, ASourceTheProductNeverSawServesAWholeUpdate) {
    install.write("bin/tool.dll", "old tool");
    serve("tool.dll", QByteArray(3000, 't'));
    serve("new.txt", "new");
    addRow("bin/", "tool.dll", QByteArray(3000, 't'));
    addRow("", "new.txt", "new");
    FolderSource source(folder());
    view.answers = {RunView::Answer::Yes};

    run.DownloadFiles(plan, source);

    EXPECT_EQ(install.read("bin/tool.dll"), QByteArray(3000, 't'));
    EXPECT_EQ(install.read("new.txt"), QByteArray("new"));
    EXPECT_TRUE(install.read("Config.ini").contains("Version=5.0"));
    EXPECT_TRUE(QDir(install.path("Update")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(view.status(), run.text(Text::StateCaption9));
}

TEST_F(FileSources, AFileCutOffAtItsPromiseIsDiscardedByItsSource) {
    serve("a.dll", QByteArray(4096, 'a'));
    addRow("", "a.dll", QByteArray(2048, 'a'), 2048);
    FolderSource source(folder());
    // The file turns out larger than promised only as it arrives.
    source.sizesUpFront = false;

    run.DownloadFiles(plan, source);

    EXPECT_EQ(source.discarded, QStringList{"a.dll.orvendal-part"});
    EXPECT_FALSE(install.exists("Update/a.dll"));
    EXPECT_FALSE(install.exists("Update/a.dll.orvendal-part"));
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_EQ(view.status(), run.text(Text::MessageCaption2));
}

// Cancel, Esc and the window's close all trip the one token the source's wait asks.
TEST_F(FileSources, EveryWayOfStoppingReachesTheSourcesWait) {
    const struct {
        const char *name;
        void (UpdateRun::*stop)();
    } cases[] = {
        {"Cancel or Esc", &UpdateRun::SpeedButton1Click},
        {"the window closed", &UpdateRun::FormClose},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView view;
        UpdateRun run(view);
        run.takeParameters({});
        run.setUpInstallation(install.dir());
        serve("big.dll", QByteArray(8192, 'b'));
        FileRow row{"big.dll", md5Text(QByteArray(8192, 'b')), FileStatus::Ready, QString()};
        run.context().files.append(row);
        FolderSource source(folder());
        int pieces = 0;
        source.onPiece = [&] {
            if (++pieces == 2)
                (run.*c.stop)();
        };

        run.DownloadFiles(plan, source);

        EXPECT_EQ(pieces, 2) << "the fetch went on after the stop";
        EXPECT_TRUE(view.questions.isEmpty()) << "a stopped run asks nothing";
        // A stop during a transfer ends the program, as any failure of the download does.
        EXPECT_TRUE(view.closed && view.quitRequested);
        EXPECT_FALSE(install.exists("Update/big.dll"));
    }
}

TEST(FileSourceFactory, EverySourceKeepsTheRunsNetworkSettings) {
    platform::NetworkSettings network{
        QStringLiteral("http://127.0.0.1:3128"), {2048, 7}, QStringLiteral("/c.pem")};
    FileSourceSettings settings;
    settings.ftpHost = QStringLiteral("127.0.0.1");
    const std::unique_ptr<FileSource> ftp = makeFileSource(settings, network);
    const auto *ftpSource = dynamic_cast<const FtpFileSource *>(ftp.get());
    ASSERT_NE(ftpSource, nullptr);
    EXPECT_EQ(ftpSource->session().Network.proxy, network.proxy);
    EXPECT_EQ(ftpSource->session().Network.lowSpeed.bytesPerSecond, 2048);
    EXPECT_EQ(ftpSource->session().Network.lowSpeed.seconds, 7);
    settings.downloadUrl = QStringLiteral("http://127.0.0.1:1/files/");
    const std::unique_ptr<FileSource> http = makeFileSource(settings, network);
    // The record says which proxy carries it: the one the settings name.
    EXPECT_TRUE(http->describe().contains("127.0.0.1:3128")) << http->describe().toStdString();
}

TEST(FileSourceFactory, WhatFetchesLeftIsDroppedAndNothingElse) {
    TempInstall install;
    const QStringList left = {"a.dll.orvendal-part", "a.dll.orvendal-part.info",
                              "b.dll.orvendal-part.info.orvendal-new"};
    const QStringList kept = {"a.dll", "update.log", "notes.orvendal-partial"};
    for (const QString &name : left + kept)
        install.write("Update/" + name, "x");
    dropPartialFetches(install.path("Update") + u'/');
    for (const QString &name : left)
        EXPECT_FALSE(install.exists("Update/" + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(install.exists("Update/" + name)) << name.toStdString();
}

} // namespace
