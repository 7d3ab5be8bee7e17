// The start of a text file, as the text pane shows it.
#include "platform/CodePages.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifndef _WIN32
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath("notes.txt");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

TEST(TextFileStart, EachEncodingIsCutAtTheLimit) {
    const QString text = QString(3000, u'x') + QStringLiteral("中文") + QString(3000, u'y');
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE with its mark", "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(text)},
        {"UTF-16 BE with its mark", "\xFE\xFF" + QStringEncoder(QStringEncoder::Utf16BE).encode(text)},
        {"8-bit", text.toLatin1().replace("??", "ab")},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = writeFile(dir, c.bytes);
        const QString whole = platform::readTextFileStart(path, 1 << 20);
        EXPECT_EQ(platform::readTextFileStart(path, 3001), whole.left(3001)) << c.name;
        EXPECT_EQ(platform::readTextFileStart(path, 10), QString(10, u'x')) << c.name;
    }
    EXPECT_EQ(platform::readTextFileStart(writeFile(dir, "\xEF\xBB\xBF" + text.toUtf8()), 1 << 20), text);
}

TEST(TextFileStart, NotesAreReadInTheEncodingTheirBytesHave) {
    // What makers' editors write: the notes must read the same on any desktop's locale.
    const QString notes = QStringLiteral("更新说明：修正了“打印”\r\nVersion 2.1 — fixes");
    // The system's own converter: the toolkit knows no GBK by name on Windows.
    const QByteArray gbk = platform::Cp936().encode(notes).value();
    const struct {
        const char *name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"UTF-8 without a mark", notes.toUtf8(), notes},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + notes.toUtf8(), notes},
        {"UTF-16 LE with its mark", "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(notes),
         notes},
        {"UTF-16 BE with its mark", "\xFE\xFF" + QStringEncoder(QStringEncoder::Utf16BE).encode(notes),
         notes},
        {"code page 936", gbk, notes},
        // A character GBK lacks, which GB18030 writes in four bytes (GB18030 is GBK for the rest).
        {"GB18030", gbk + "\x95\x32\x82\x36", notes + QStringLiteral("\U00020000")},
        {"ASCII", "plain notes\r\n", QStringLiteral("plain notes\r\n")},
        // Valid UTF-8 but for its last, unfinished character: the file is not UTF-8.
        {"code page 936 that reads as UTF-8 but for its end", "ab\xE4\xB8", QStringLiteral("ab涓")},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
#ifdef Q_OS_WIN
        // Windows reads GB18030 as code page 54936; Wine has no such code page.
        if (QByteArray(c.name) == "GB18030" && !IsValidCodePage(54936))
            continue;
#endif
        EXPECT_EQ(platform::readTextFileStart(writeFile(dir, c.bytes), 1 << 20), c.expected) << c.name;
    }

    // The start of long UTF-8 notes may end inside a character: still UTF-8.
    const QString longNotes = QString(40, u'中');
    EXPECT_EQ(platform::readTextFileStart(writeFile(dir, longNotes.toUtf8()), 10), QString(10, u'中'));
}

TEST(TextFileStart, HalfACharacterAtTheLimitIsLeftOut) {
    QTemporaryDir dir;
    // U+1F600 takes two UTF-16 units; a limit between them keeps neither.
    const QString path = writeFile(dir, "\xEF\xBB\xBF" + QStringLiteral("a\U0001F600b").toUtf8());
    EXPECT_EQ(platform::readTextFileStart(path, 2), QString("a"));
    EXPECT_EQ(platform::readTextFileStart(path, 3), QStringLiteral("a\U0001F600"));
}

TEST(TextFileStart, AMissingFileOrADirectoryThrows) {
    QTemporaryDir dir;
    EXPECT_THROW(platform::readTextFileStart(dir.filePath("missing"), 10), FileOpenError);
    EXPECT_THROW(platform::readTextFileStart(dir.path(), 10), FileOpenError);
}

#ifndef _WIN32
// Named pipes in a folder are POSIX's: Windows has none, so no file there can be endless.
// A file that never ends (a pipe whose writer keeps it open): only the start is read, so the
// read returns while the writer still holds the pipe open. A read of the whole file would wait
// for the writer's end instead.
TEST(TextFileStart, ReadsOnlyTheStartOfAFileThatNeverEnds) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("endless");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN); // the writer learns of the reader's end by EPIPE

    std::mutex mutex;
    std::condition_variable readerDone;
    bool done = false;
    std::atomic<bool> writerClosed = false;
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        const QByteArray block(64 * 1024, 'x');
        for (int i = 0; i < 8; ++i) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0)
                break; // the reader is gone
        }
        // Keeps the pipe open until the reader has returned; gives up after a while so a
        // reader that waits for the end does not hang the test.
        std::unique_lock lock(mutex);
        readerDone.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
        writerClosed = true;
        ::close(fd);
    });

    const QString text = platform::readTextFileStart(fifo, 1000);
    const bool returnedWhileOpen = !writerClosed;
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    readerDone.notify_one();
    writer.join();
    EXPECT_TRUE(returnedWhileOpen) << "the whole file was read";
    EXPECT_EQ(text, QString(1000, u'x'));
}
#endif

} // namespace
