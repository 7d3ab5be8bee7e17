// The publisher's progress: counted in bytes, so one large file shows how far it has got;
// plain lines for logs and pipes, a bar drawn with the terminal's own control strings on a
// terminal (the real program on a pseudo-terminal).
#include "publish/Progress.h"
#include "support/PublishTool.h"

#include <QElapsedTimer>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What a ProgressLines printed into a temporary file.
class LinesOutput {
public:
    // The interval is the least time between printed lines: with 0 the tests see each step, with
    // an hour they see none.
    explicit LinesOutput(qint64 intervalMs)
        : m_file(std::tmpfile())
        , m_lines(m_file, intervalMs) {}
    // This body runs before the members are destroyed, so m_lines briefly outlives its stream and
    // must not print from its own destructor. Closing a tmpfile stream also deletes the file.
    ~LinesOutput() { std::fclose(m_file); }
    ProgressLines &output() { return m_lines; }
    // Flushes what is buffered, then reads the file from its start. Each call rewinds first, so it
    // can be called again, as the failure messages below do, and returns the whole text each time.
    QString text() {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, m_file))
            bytes.append(buffer, qsizetype(got));
        return QString::fromLocal8Bit(bytes);
    }

private:
    // Must stay declared before m_lines: members are initialised in declaration order, and m_lines
    // is given this stream.
    FILE *m_file;
    ProgressLines m_lines;
};

// Follows a 3 GiB step made of a 2 GiB file and a 1 GiB file, and checks that the percentage moves
// while the first file is still unfinished.
TEST(PublishProgress, CountsBytesWithinALargeFile) {
    LinesOutput out(0);
    {
        // The cast to qint64 comes before the shift because 3 << 30 does not fit in an int. The
        // inner block ends the Progress object before its output is read.
        Progress progress("hashing", qint64(3) << 30, 2, out.output());
        progress.addBytes(qint64(1) << 30); // a third of the first, 2 GiB, file
        progress.addBytes(qint64(1) << 30);
        progress.fileDone();
        progress.addBytes(qint64(1) << 30);
        progress.fileDone();
    }
    const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);
    // One of three GiB is 33.3%, shown as 33, and no file counts as done yet because fileDone has
    // not been called.
    EXPECT_TRUE(lines.contains("orvendal-publish: hashing 33% (1.0 GiB of 3.0 GiB, 0 of 2 files)"))
        << out.text().toStdString();
    // Two of three GiB is 66.7% and is shown as 66, so the percentage is cut off and not rounded.
    // This line appears once fileDone has counted the first file.
    EXPECT_TRUE(lines.contains("orvendal-publish: hashing 66% (2.0 GiB of 3.0 GiB, 1 of 2 files)"))
        << out.text().toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "orvendal-publish: hashing 100% (3.0 GiB of 3.0 GiB, 2 of 2 files)");
}

TEST(PublishProgress, AShortStepPrintsNoLines) {
    // An hour in milliseconds, 3,600,000. The step ends long before a line is due, and even the
    // final 100% must then stay unprinted.
    LinesOutput out(60 * 60 * 1000);
    {
        Progress progress("copying", 1000, 1, out.output());
        progress.addBytes(1000);
        progress.fileDone();
    }
    EXPECT_EQ(out.text(), QString());
}

TEST(PublishProgress, SaysOneFileAndOneByte) {
    // The singular depends on the totals being 1. In the second case both totals are 0, which must
    // read as 100% and not lead to a division by zero.
    EXPECT_EQ(progressText({"copying", 1, 1, 1, 1}), QString("100% (1 byte of 1 byte, 1 of 1 file)"));
    EXPECT_EQ(progressText({"copying", 0, 0, 0, 0}), QString("100% (0 bytes of 0 bytes, 0 of 0 files)"));
}

// The real publisher with stderr on a pseudo-terminal of 100 columns; returns what it drew.
QByteArray publishOnATerminal(const QStringList &arguments, const QString &term, int &exitCode) {
    int master = -1;
    int slave = -1;
    // The size is set on the pseudo-terminal itself, and COLUMNS is removed from the environment
    // below so that an inherited value cannot contradict it.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // On failure exitCode keeps the caller's -1, so the caller's check for 0 fails and prints the
    // returned text as the reason.
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return "<no pseudo-terminal>";
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TERM", term);
    env.remove("COLUMNS");
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, where only async-signal-safe calls such as dup2 are
    // allowed. Only stderr moves to the terminal; standard output stays with QProcess.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(ORVENDAL_PUBLISH), arguments);
    QByteArray drawn;
    // The master is non-blocking, so read returns -1 when nothing is waiting and the loop ends
    // instead of hanging.
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            drawn.append(buffer, qsizetype(got));
    };
    QElapsedTimer waited;
    waited.start();
    // The terminal's buffer is small, so it is emptied about every 20 ms; a child facing a full
    // buffer would block and not finish. The loop gives up after 60 seconds.
    while (!process.waitForFinished(20) && waited.elapsed() < 60000)
        drain();
    // Picks up what the child drew between the last pass of the loop and its exit, and so must
    // precede closing the master.
    drain();
    ::close(slave);
    ::close(master);
    exitCode = process.exitCode();
    return drawn;
}

TEST(PublishProgress, DrawsABarOnATerminalWithItsOwnControlStrings) {
    Workspace ws;
    // Changes.txt sorts before big.bin, so the manifest starts with a short text and no
    // --first-file is needed.
    ws.add("Changes.txt", "notes");
    ws.add("big.bin", QByteArray(3 << 20, 'b'));
    int exitCode = -1;
    const QByteArray drawn = publishOnATerminal(
        {"--version", "2", "--ftp-out", ws.ftpOut(), ws.release(), ws.manifest()}, "xterm", exitCode);
    ASSERT_EQ(exitCode, 0) << drawn.toStdString();
    // xterm's entry: carriage return to the line's start, ESC [ K to clear the rest.
    EXPECT_TRUE(drawn.contains("\rhashing  [")) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains("\rcopying  [")) << drawn.toStdString();
    // The total is 3 MiB plus the 5 bytes of the notes, which still prints as 3.0 MiB. The
    // clearing string must follow the text, or the end of a longer earlier drawing would stay
    // visible.
    EXPECT_TRUE(drawn.contains("] 100% (3.0 MiB of 3.0 MiB, 2 of 2 files)\x1b[K")) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains("[########################################]")) << "a full bar";
    // Each carriage return starts a new drawing, so a line is split there and each piece measured
    // by itself. The clearing string takes no column and is removed first. The text is plain
    // ASCII, so bytes equal columns.
    for (const QByteArray &line : drawn.split('\n'))
        for (const QByteArray &drawing : line.split('\r'))
            EXPECT_LT(QByteArray(drawing).replace("\x1b[K", "").size(), 100) << "fits the 100 columns";
}

TEST(PublishProgress, PadsTheLineWhereTheTerminalCannotClearIt) {
    Workspace ws;
    ws.add("a.txt", "a");
    int exitCode = -1;
    // The dumb terminal can return to the line's start but not clear it.
    const QByteArray drawn =
        publishOnATerminal({"--version", "2", ws.release(), ws.manifest()}, "dumb", exitCode);
    ASSERT_EQ(exitCode, 0) << drawn.toStdString();
    // With no clearing string in the terminal's entry, no escape character may appear at all.
    EXPECT_FALSE(drawn.contains('\x1b')) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains("\rhashing  [")) << drawn.toStdString();
    // A terminal normally turns a newline into carriage return and newline on output, so both
    // endings are accepted. Ten spaces before the end show that the rest of the line was
    // overwritten with blanks.
    EXPECT_TRUE(drawn.contains(QByteArray(" ").repeated(10) + "\r\n") ||
                drawn.contains(QByteArray(" ").repeated(10) + "\n"))
        << "padded to the width: " << drawn.toStdString();
}

TEST(PublishProgress, APipeGetsNoBar) {
    Workspace ws;
    ws.add("big.bin", QByteArray(3 << 20, 'b'));
    // big.bin is named as the first file so that no note about choosing another one can reach
    // stderr, which has to be completely empty here.
    const PublishRun run =
        publish({"--version", "2", "--first-file", "big.bin", ws.release(), ws.manifest()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString()) << "a short publication prints no progress lines";
}

} // namespace
