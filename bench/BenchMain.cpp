// The benchmark driver, and the measured work it runs in child processes of its own: each
// figure's peak memory is then the peak of a process that did that work and nothing else.
//
//   orvendal-bench run --data DIR --ftp-port N --ftp-dir NAME --ftp-files N --ftp-server TEXT
//                      --startup PATH --minimal PATH [--display :N]
//                      [--lines md5,ftp,plan,pause,startup]
//   orvendal-bench md5 INSTALL_DIR FILE          GetFileMD5 in a shown window
//   orvendal-bench ftp PORT DIR COUNT DEST_DIR   the window's FTP session, as the download runs it
//   orvendal-bench plan INSTALL_DIR MANIFEST     CheckUpdateInfo over a manifest, pauses at 1 ms
//   orvendal-bench pause INSTALL_DIR MS          one SetProgress pause of MS milliseconds
//
// The data (a 1 GiB file, the FTP server and its files) are prepared by scripts/bench.
#include "FirstPaint.h"
#include "TForm1.h"
#include "manifest/ManifestWriter.h"
#include "platform/FtpSession.h"
#include "support/FormState.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures the updater's work against reference programs and prints the results as Markdown
// tables. main picks a mode: run is the driver, the others do one piece of work and print "key
// value" lines on standard output. runAll starts this same executable, or md5sum, curl and the
// start-up programs, through runChild, which collects those lines with wall time and peak memory.
// Each section then takes medians and appends Row entries. stderrLog is shared state that runAll
// sets before the first child starts, and the keys the work functions print must match the ones
// runAll looks up.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User plus system time of this process so far. It is a running total, so a caller takes the
// difference of two readings, as workPause does.
double cpuSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The resident set right now, to tell what a window costs from what the work adds to it.
long currentRssKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident set in pages, so it is scaled by the page size:
    // with 4096-byte pages, 5000 pages become 5000 * 4 = 20000 KiB. A file that cannot be opened
    // or has too few fields gives -1.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

[[noreturn]] void die(const std::string &message) {
    std::fprintf(stderr, "orvendal-bench: %s\n", message.c_str());
    std::exit(1);
}

// The headless platform says on every window what it cannot do (masks, raising, tray icons);
// expected here, and noise in a benchmark's output.
void quietHeadlessNotes(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Only these two known notes are dropped. Everything else still reaches standard error, which
    // for a child is the log that runChild shows on failure.
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.contains(QLatin1String("systemTrayWindowChanged")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// A shown updater window over the given installation, its first frame painted, as a run
// finds it.
std::unique_ptr<TForm1> shownWindow(const QString &installDir) {
    auto form = std::make_unique<TForm1>(installDir, QStringList());
    form->show();
    // Handles the events that show() queued, the first paint among them, so that this work is over
    // before a caller starts its clock.
    QCoreApplication::processEvents();
    return form;
}

// ---- the measured work, each in a process of its own ------------------------------------

int workMd5(const QStringList &args) {
    // Timed around the call alone: building the window is not hashing. md5sum's own start
    // takes about a millisecond, so its whole run stands for its hashing.
    const auto form = shownWindow(args.at(0));
    // Read after the window is up and before the clock starts, so the window's own memory can be
    // told from what hashing adds, and reading /proc does not count as hashing time.
    const long before = currentRssKiB();
    const Clock::time_point start = Clock::now();
    const QString text = TForm1State::run(*form).GetFileMD5(args.at(1));
    const double seconds = secondsSince(start);
    std::printf("seconds %.6f\nrss-before-kib %ld\nmd5 %s\n", seconds, before, qPrintable(text));
    return 0;
}

int workFtp(const QStringList &args) {
    // The calls the download makes: one login, one change of directory, then for each file its
    // size and the file itself, with a progress handler as the window has one.
    platform::FtpSession session;
    session.Host = QStringLiteral("127.0.0.1");
    session.Port = args.at(0).toInt();
    session.Username = QStringLiteral("anonymous");
    session.Password = QStringLiteral("bench@127.0.0.1");
    session.Passive = true;
    qint64 lastCount = 0;
    // The handler keeps only the latest count. If it is still 0 at the end, no progress was
    // reported and the exit status is 1, which makes runChild in the driver stop the benchmark.
    session.OnWork = [&lastCount](qint64 count) { lastCount = count; };
    const int count = args.at(2).toInt();
    const QString dest = args.at(3) + QLatin1Char('/');
    qint64 sizes = 0;
    session.connect();
    session.changeDir(args.at(1));
    for (int i = 1; i <= count; ++i) {
        // Numbers are padded to two digits: 7 gives file07.bin and 50 gives file50.bin. The curl
        // addresses in runAll are built the same way, and both must match the names on the server.
        const QString name = QStringLiteral("file%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        // A negative size counts as 0, so it cannot cancel out the size of another file. The
        // driver compares this sum with the bytes found on disk, so an unknown size shows up there
        // as a mismatch.
        sizes += std::max<qint64>(0, session.size(name));
        session.get(name, dest + name);
    }
    session.disconnect();
    std::printf("bytes %lld\n", static_cast<long long>(sizes));
    return lastCount > 0 ? 0 : 1;
}

int workPlan(const QStringList &args) {
    const auto form = shownWindow(args.at(0));
    // Shrinks the pacing pauses before CheckUpdateInfo runs; at full length they would outweigh
    // the planning that is being timed.
    TForm1::setPauseScale(0);

    // The reference: reading the same manifest once, as the look-ups' text is made from it.
    Clock::time_point start = Clock::now();
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly))
        die("cannot read the manifest");
    // Decoding is part of the reference time, since planning starts from the decoded text and not
    // from the raw bytes.
    const QString text = QStringDecoder("GBK").decode(file.readAll());
    const double readSeconds = secondsSince(start);

    // The text is put into the form before the clock is restarted, so planSeconds covers
    // CheckUpdateInfo alone.
    TForm1State::setManifest(*form, text);
    start = Clock::now();
    TForm1State::run(*form).CheckUpdateInfo();
    const double planSeconds = secondsSince(start);
    // The row count and the progress text are not measurements: runAll uses them to check that
    // planning really went through the whole manifest.
    std::printf("seconds %.6f\nread-seconds %.6f\nrows %d\nprogress %s\n", planSeconds, readSeconds,
                form->ListView1->topLevelItemCount(), qPrintable(form->NowProgressBarLabel->text()));
    return 0;
}

int workPause(const QStringList &args) {
    const auto form = shownWindow(args.at(0));
    // Scale 1 keeps the pause at its real length, unlike in workPlan, because here the wait itself
    // is what is measured.
    TForm1::setPauseScale(1);
    // Processor time and wall time are taken around the same call. The driver divides one by the
    // other, so a pause that spins gives a share near 1 and one that sleeps a share near 0.
    const double cpuBefore = cpuSecondsOfSelf();
    const Clock::time_point start = Clock::now();
    TForm1State::run(*form).SetProgress(50, args.at(1).toInt());
    const double wall = secondsSince(start);
    const double cpu = cpuSecondsOfSelf() - cpuBefore;
    std::printf("seconds %.6f\ncpu-seconds %.6f\n", wall, cpu);
    return 0;
}

// ---- running children ----------------------------------------------------------------------

struct ChildRun {
    double seconds = 0;            // from just before the process was started until it had ended
    long maxRssKiB = 0;            // the peak resident set of that process alone
    QMap<QString, QString> values; // "key value" lines it printed
    long long startNs = 0;         // the monotonic clock just before it was started
};

// Path of the log that takes the children's standard error. runChild opens it for every child and
// reads it back on failure, so it has to be set before the first call.
QString stderrLog;

// Starts a program, collects its standard output until it closes, then reaps it for its exit
// status and resource usage. Any failure ends the whole benchmark through die, so a caller gets a
// result only from a child that exited with 0.
ChildRun runChild(const QStringList &command) {
    std::vector<std::string> storage;
    // All strings are stored before any pointer to them is taken: a growing vector moves its
    // strings, and pointers taken earlier could then dangle.
    for (const QString &a : command)
        storage.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    // The argument array has to end with a null pointer, which is how the spawned program's
    // argument count is found.
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that adddup2 makes as its
    // standard output does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Children's complaints go to a log that is shown when something fails.
    const std::string log = stderrLog.toStdString();
    // Appending keeps the messages of earlier children, so the log grows through the run and its
    // newest part is at the end.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);

    ChildRun run;
    // Two clock readings with different uses: startNs is on the system-wide monotonic clock, so a
    // time printed by another process can be compared with it, while start only serves the
    // duration measured here.
    run.startNs = FirstPaintReporter::monotonicNs();
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // The p variant searches PATH, which is how md5sum and curl are found by bare name. The error
    // comes back as the return value and not in errno, hence strerror(spawned) below.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its writing end before reading. While it stays open the pipe never
    // reports its end, and the loop below would wait forever after the child has gone.
    close(out[1]);
    if (spawned != 0)
        die("cannot start " + storage[0] + ": " + std::strerror(spawned));

    QByteArray output;
    char buffer[4096];
    for (;;) {
        // Output is drained before the child is waited for. The other way round, a child that
        // fills the pipe would block on writing while the parent blocks on waiting. A read
        // interrupted by a signal is repeated; 0 means the child's end is closed.
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of the reaped child along with its status, where RUSAGE_CHILDREN
    // would mix in the earlier children. An interrupted wait is repeated.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = secondsSince(start);
    run.maxRssKiB = usage.ru_maxrss;
    // Death by a signal counts as failure just like a nonzero exit status. The last 4000 bytes of
    // the log are shown, which is where the failed child's own messages stand.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile logFile(stderrLog);
        logFile.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s\n", logFile.readAll().right(4000).constData());
        die(storage[0] + " " + (storage.size() > 1 ? storage[1] : std::string()) + " failed");
    }
    // Splits at the first space and skips lines that have none or start with one. "md5 AB12" gives
    // key md5 and value AB12. A line of md5sum, "<hash>  <path>", gives the hash as the key, which
    // the MD5 section relies on. A repeated key keeps its last value.
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            run.values.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return run;
}

// Takes a copy because it sorts. The list must not be empty. An odd count gives the middle value,
// {3, 1, 2} gives 2; an even count gives the mean of the middle two, {4, 1, 2, 3} gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How far apart the runs were, as a share of their median.
double spread(const std::vector<double> &values) {
    // For runs of 1.9, 2.0 and 2.2 s this gives (2.2 - 1.9) / 2.0 = 0.15, shown as 15.0 %. One
    // slow run is enough to raise it, although it barely moves the median.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double m = median(values);
    return m > 0 ? (*hi - *lo) / m : 0;
}

// Runs ours and the reference in turn, the order swapped every round so neither always
// finds the caches and the processor in the other's wake. A first round only warms up: each
// side is told whether its run counts.
void alternate(int rounds, const std::function<void(bool counted)> &ours,
               const std::function<void(bool counted)> &reference) {
    // Runs rounds + 1 times: with 5, round 0 warms up and rounds 1 to 5 count. Even rounds start
    // with ours, so ours also comes first in the warm-up; the FTP section needs that, as its
    // reference compares against bytes that ours has set.
    for (int i = 0; i <= rounds; ++i) {
        const bool counted = i > 0;
        if (i % 2 == 0) {
            ours(counted);
            reference(counted);
        } else {
            reference(counted);
            ours(counted);
        }
    }
}

QString mib(double kib) {
    return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString ms(double seconds) {
    // Short times keep two decimals, longer ones none: 0.01234 s becomes 12.34 ms, and 0.5 s
    // becomes 500 ms.
    return QString::number(seconds * 1000.0, 'f', seconds < 0.1 ? 2 : 0) + QStringLiteral(" ms");
}

QString s(double seconds) {
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

QString pct(double share) {
    // Shares under one percent get a second decimal so that small values stay readable: 0.005
    // becomes 0.50 % and 0.034 becomes 3.4 %.
    return QString::number(share * 100.0, 'f', share < 0.01 ? 2 : 1) + QStringLiteral(" %");
}

struct Row {
    // One table line, already formatted as text. runAll fills it by position, so the order of
    // these fields, the braces in runAll and the columns in printTable have to change together.
    QString line, ours, reference, ratio, memory, target, met, runs;
};

void printTable(const QList<Row> &rows) {
    std::printf("\n| line | ours | reference | ratio | peak memory (ours / reference) | target | met | "
                "runs (spread of ours) |\n|---|---|---|---|---|---|---|---|\n");
    for (const Row &r : rows)
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(r.line), qPrintable(r.ours),
                    qPrintable(r.reference), qPrintable(r.ratio), qPrintable(r.memory), qPrintable(r.target),
                    qPrintable(r.met), qPrintable(r.runs));
    // Flushed so that a finished section is visible at once even when standard output goes to a
    // file or a pipe, where it would otherwise sit in the buffer while the next section runs.
    std::fflush(stdout);
}

QString runsText(const std::vector<double> &values) {
    // The count is that of the measured runs, without the warm-up: five runs with a spread of 0.15
    // read "5 (15.0 %)".
    return QStringLiteral("%1 (%2)").arg(values.size()).arg(pct(spread(values)));
}

// Progress goes to standard error, which leaves standard output to the tables.
void say(const QString &text) {
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        die("cannot write " + path.toStdString());
}

// Deletes the directory with everything in it and creates it again, so it may only be given
// directories that belong to the benchmark.
void emptyDir(const QString &path) {
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

int runAll(const QMap<QString, QString> &options) {
    // Every one of these options is required, even when --lines selects a section that does not
    // use it.
    for (const char *key : {"data", "ftp-port", "ftp-dir", "ftp-files", "ftp-server", "startup", "minimal"})
        if (!options.contains(QString::fromLatin1(key)))
            die(std::string("missing --") + key);
    const QString data = options.value(QStringLiteral("data"));
    // The children are this same executable, started by its full path in another mode.
    const QString self = QCoreApplication::applicationFilePath();
    stderrLog = data + QStringLiteral("/children.log");

    // An installation the window starts from: English texts, a server where nothing listens.
    const QString install = data + QStringLiteral("/install/");
    writeFile(install + QStringLiteral("Config.ini"),
              "[Update]\r\nServer=http://127.0.0.1:1\r\n[Language]\r\nName=English\r\n");
    QDir().mkpath(install + QStringLiteral("Languages"));
    QFile::copy(QStringLiteral(ORVENDAL_SOURCE_DIR "/Languages/English.lng"),
                install + QStringLiteral("Languages/English.lng"));

    // --lines md5,ftp,plan,pause,startup runs only some of them.
    const QStringList lines = options.value(QStringLiteral("lines")).split(u',', Qt::SkipEmptyParts);
    const auto wanted = [&lines](const QString &line) { return lines.isEmpty() || lines.contains(line); };
    QList<Row> rows;

    // ---- MD5 text of a 1 GiB file, and the memory it takes ----
    if (wanted(QStringLiteral("md5"))) {
        const QString big = data + QStringLiteral("/big.bin");
        const double gib = double(QFileInfo(big).size()) / double(1 << 30);
        say(QStringLiteral("MD5 of %1 GiB: GetFileMD5 against md5sum").arg(gib));
        std::vector<double> ours, ref;
        double oursRss = 0, refRss = 0, rssBefore = 0;
        QString oursText, refText;
        alternate(
            5,
            [&](bool counted) {
                const ChildRun r = runChild({self, QStringLiteral("md5"), install, big});
                if (counted)
                    ours.push_back(r.values.value(QStringLiteral("seconds")).toDouble());
                // The peak is the highest over all runs, the warm-up included, because the memory
                // target is a limit and not a typical value.
                oursRss = std::max<double>(oursRss, r.maxRssKiB);
                rssBefore = r.values.value(QStringLiteral("rss-before-kib")).toDouble();
                oursText = r.values.value(QStringLiteral("md5"));
            },
            [&](bool counted) {
                const ChildRun r = runChild({QStringLiteral("md5sum"), big});
                if (counted)
                    ref.push_back(r.seconds);
                refRss = std::max<double>(refRss, r.maxRssKiB);
                // The hash is the key of md5sum's single output line, as runChild splits at the
                // first space.
                refText = r.values.isEmpty() ? QString() : r.values.firstKey();
            });
        // The updater's text takes the upper digit of each byte: every other hex digit of md5sum's.
        QString expected;
        for (qsizetype i = 0; i < refText.size(); i += 2)
            expected += refText.at(i).toUpper();
        // A speed figure means nothing if the result is wrong, so the texts are compared before
        // any row is made.
        if (oursText != expected)
            die("the MD5 texts disagree: " + oursText.toStdString() + " / " + refText.toStdString());
        const double o = median(ours), r = median(ref);
        // Speed is the reference time over ours, so larger is better: 1.9 s for md5sum against 2.0
        // s gives 0.95, which meets the 0.90 target.
        const double ratio = r / o;
        rows.append({QStringLiteral("MD5 text of a %1 GiB file").arg(gib),
                     QStringLiteral("GetFileMD5 %1 (%2 MiB/s)").arg(s(o)).arg(gib * 1024 / o, 0, 'f', 0),
                     QStringLiteral("md5sum %1 (%2 MiB/s)").arg(s(r)).arg(gib * 1024 / r, 0, 'f', 0),
                     QStringLiteral("speed %1").arg(ratio, 0, 'f', 2), mib(oursRss) + " / " + mib(refRss),
                     QStringLiteral("speed >= 0.90"), ratio >= 0.9 ? "yes" : "no", runsText(ours)});
        rows.append({QStringLiteral("peak memory hashing a %1 GiB file").arg(gib),
                     QStringLiteral("GetFileMD5 %1 (the window before hashing: %2)")
                         .arg(mib(oursRss), mib(rssBefore)),
                     QStringLiteral("md5sum %1").arg(mib(refRss)),
                     QStringLiteral("%1 of the limit").arg(pct(oursRss / (64.0 * 1024))), mib(oursRss),
                     QStringLiteral("< 64 MiB"), oursRss < 64.0 * 1024 ? "yes" : "no", runsText(ours)});
        // Prints only the two rows just added; the full table follows when all sections are done.
        printTable(rows.mid(rows.size() - 2));
    }

    // ---- FTP download of 50 files from the local server ----
    if (wanted(QStringLiteral("ftp"))) {
        const int port = options.value(QStringLiteral("ftp-port")).toInt();
        const QString dir = options.value(QStringLiteral("ftp-dir"));
        const int count = options.value(QStringLiteral("ftp-files")).toInt();
        const QString oursDir = data + QStringLiteral("/download-ours");
        const QString refDir = data + QStringLiteral("/download-curl");
        say(QStringLiteral("FTP download of %1 files from %2: FtpSession against curl")
                .arg(count)
                .arg(options.value(QStringLiteral("ftp-server"))));
        // Set up to do the same work as the session: one process for all files, a single change of
        // directory, and each file saved under its remote name.
        QStringList curl = {QStringLiteral("curl"),
                            QStringLiteral("--silent"),
                            QStringLiteral("--show-error"),
                            QStringLiteral("--fail"),
                            QStringLiteral("--ipv4"),
                            QStringLiteral("--ftp-method"),
                            QStringLiteral("singlecwd"),
                            QStringLiteral("--output-dir"),
                            refDir,
                            QStringLiteral("--remote-name-all")};
        for (int i = 1; i <= count; ++i)
            curl << QStringLiteral("ftp://127.0.0.1:%1/%2/file%3.bin")
                        .arg(port)
                        .arg(dir)
                        .arg(i, 2, 10, QLatin1Char('0'));
        std::vector<double> ours, ref;
        double oursRss = 0, refRss = 0;
        qint64 bytes = 0;
        const auto downloaded = [](const QString &path) {
            qint64 total = 0;
            for (QDirIterator it(path, QDir::Files); it.hasNext();)
                total += QFileInfo(it.next()).size();
            return total;
        };
        alternate(
            11,
            [&](bool counted) {
                // Emptied before each run so leftovers cannot count as downloaded. Neither this
                // nor the cleanup below is timed, since r.seconds is taken inside runChild.
                emptyDir(oursDir);
                const ChildRun r = runChild({self, QStringLiteral("ftp"), QString::number(port), dir,
                                             QString::number(count), oursDir});
                if (counted)
                    ours.push_back(r.seconds);
                oursRss = std::max<double>(oursRss, r.maxRssKiB);
                bytes = downloaded(oursDir);
                // The child's figure is the sum of the sizes the server announced and the other is
                // what lies on disk, so a cut-off file is caught here.
                if (bytes != r.values.value(QStringLiteral("bytes")).toLongLong())
                    die("the FTP session fetched fewer bytes than the server announced");
                emptyDir(oursDir);
            },
            [&](bool counted) {
                emptyDir(refDir);
                const ChildRun r = runChild(curl);
                if (counted)
                    ref.push_back(r.seconds);
                refRss = std::max<double>(refRss, r.maxRssKiB);
                if (downloaded(refDir) != bytes)
                    die("curl fetched a different number of bytes");
                emptyDir(refDir);
            });
        const double o = median(ours), r = median(ref);
        const double size = double(bytes) / (1 << 20);
        const double ratio = r / o;
        rows.append({QStringLiteral("FTP download of %1 MiB in %2 files (%3)")
                         .arg(size, 0, 'f', 0)
                         .arg(count)
                         .arg(options.value(QStringLiteral("ftp-server"))),
                     QStringLiteral("FtpSession %1 (%2 MiB/s)").arg(ms(o)).arg(size / o, 0, 'f', 0),
                     QStringLiteral("curl %1 (%2 MiB/s)").arg(ms(r)).arg(size / r, 0, 'f', 0),
                     QStringLiteral("speed %1").arg(ratio, 0, 'f', 2), mib(oursRss) + " / " + mib(refRss),
                     QStringLiteral("speed >= 0.90"), ratio >= 0.9 ? "yes" : "no", runsText(ours)});
        printTable(rows.mid(rows.size() - 1));
    }

    // ---- planning of a 10,000-file manifest ----
    if (wanted(QStringLiteral("plan"))) {
        const int files = 10000;
        say(QStringLiteral("planning of a %1-file manifest: CheckUpdateInfo against reading it once")
                .arg(files));
        ManifestSettings settings;
        settings.version = QStringLiteral("2.0");
        settings.mode = 2; // planning only: nothing is fetched or offered afterwards
        settings.ftpHost = QStringLiteral("127.0.0.1");
        for (int i = 0; i < files; ++i) {
            const QByteArray id = QByteArray::number(i);
            // File 107 becomes data\pack07\file00107.dat with 16 upper-case hex digits, the same
            // length as GetFileMD5's text. The installation written above holds none of these
            // paths, so every entry should end up as a row.
            settings.files.append(
                {QStringLiteral("data\\pack%1\\file%2.dat")
                     .arg(i % 100, 2, 10, QLatin1Char('0'))
                     .arg(i, 5, 10, QLatin1Char('0')),
                 QString::fromLatin1(
                     QCryptographicHash::hash(id, QCryptographicHash::Md5).toHex().toUpper().left(16))});
        }
        // Checked before writing, so a generator that no longer fits the manifest's rules fails
        // here with a reason and not later as an odd timing.
        if (const std::optional<QString> problem = manifestProblem(settings))
            die("the generated manifest is refused: " + problem->toStdString());
        const QString manifest = data + QStringLiteral("/UpdateInfo.txt");
        writeFile(manifest, manifestBytes(settings));
        std::vector<double> ours, ref;
        double rss = 0;
        // Eight runs with the first left out as a warm-up. alternate is not needed, because each
        // child measures both planning and its reference, reading the manifest.
        for (int i = 0; i <= 7; ++i) {
            const ChildRun r = runChild({self, QStringLiteral("plan"), install, manifest});
            // Also checked in the warm-up run. A run that stopped early would look fast, so the
            // row count and the final progress text both have to fit.
            if (r.values.value(QStringLiteral("rows")).toInt() != files ||
                r.values.value(QStringLiteral("progress")) != QStringLiteral("15%"))
                die("planning did not list every file");
            if (i == 0)
                continue;
            ours.push_back(r.values.value(QStringLiteral("seconds")).toDouble());
            ref.push_back(r.values.value(QStringLiteral("read-seconds")).toDouble());
            rss = std::max<double>(rss, r.maxRssKiB);
        }
        const double o = median(ours), r = median(ref);
        rows.append({QStringLiteral("planning of a %1-file manifest (%2 KiB), pauses at 1 ms")
                         .arg(QLocale(QLocale::English).toString(files))
                         .arg(QFileInfo(manifest).size() / 1024),
                     QStringLiteral("CheckUpdateInfo %1").arg(ms(o)),
                     QStringLiteral("reading it once %1").arg(ms(r)),
                     QStringLiteral("time %1x").arg(o / r, 0, 'f', 0), mib(rss) + " / -",
                     QStringLiteral("< 1 s"), o < 1.0 ? "yes" : "no", runsText(ours)});
        printTable(rows.mid(rows.size() - 1));
    }

    // ---- processor time during a pacing pause ----
    if (wanted(QStringLiteral("pause"))) {
        const int pauseMs = 5000;
        say(QStringLiteral("processor time during %1 s pauses of SetProgress").arg(pauseMs / 1000));
        std::vector<double> shares, walls;
        double rss = 0;
        // All three runs count, without a warm-up, since the length is set by the pause itself.
        for (int i = 0; i < 3; ++i) {
            const ChildRun r = runChild({self, QStringLiteral("pause"), install, QString::number(pauseMs)});
            const double wall = r.values.value(QStringLiteral("seconds")).toDouble();
            // CPU time over wall time: 0.05 s of processor time in a 5 s pause is 0.01, shown as
            // 1.0 % of a core and within the 2 % target.
            shares.push_back(r.values.value(QStringLiteral("cpu-seconds")).toDouble() / wall);
            walls.push_back(wall);
            rss = std::max<double>(rss, r.maxRssKiB);
        }
        const double share = median(shares);
        rows.append({QStringLiteral("processor time during a %1 s pacing pause").arg(pauseMs / 1000),
                     QStringLiteral("SetProgress %1 of CPU").arg(ms(share * median(walls))),
                     QStringLiteral("wall %1").arg(s(median(walls))),
                     QStringLiteral("%1 of a core").arg(pct(share)), mib(rss) + " / -",
                     QStringLiteral("< 2 % of a core"), share < 0.02 ? "yes" : "no", runsText(shares)});
        printTable(rows.mid(rows.size() - 1));
    }

    // ---- start-up to the first painted window ----
    // Off screen, where nothing but the programs themselves is measured, and, when a display
    // is given, on a virtual X server, where both also pay for talking to it as on a desktop.
    QList<std::pair<QString, QString>> platforms = {{QStringLiteral("offscreen"), QString()}};
    if (options.contains(QStringLiteral("display")))
        platforms.append({QStringLiteral("xcb"), options.value(QStringLiteral("display"))});
    for (const auto &[platform, display] : std::as_const(platforms)) {
        if (!wanted(QStringLiteral("startup")))
            break;
        const QString where = display.isEmpty() ? platform : QStringLiteral("xcb on Xvfb");
        say(QStringLiteral(
                "start-up to the first painted window (%1): the updater against a minimal Qt program")
                .arg(where));
        // The children inherit the platform and the display.
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
        if (!display.isEmpty())
            qputenv("DISPLAY", display.toLocal8Bit());
        const QString startup = options.value(QStringLiteral("startup"));
        const QString minimal = options.value(QStringLiteral("minimal"));
        std::vector<double> ours, ref;
        double oursRss = 0, refRss = 0;
        const auto firstPaint = [](const ChildRun &r) {
            const long long at = r.values.value(QStringLiteral("first-paint")).toLongLong();
            if (at <= r.startNs)
                die("no first paint was reported");
            return double(at - r.startNs) / 1e9;
        };
        alternate(
            21,
            [&](bool counted) {
                const ChildRun r = runChild({startup, install});
                if (counted)
                    ours.push_back(firstPaint(r));
                oursRss = std::max<double>(oursRss, r.maxRssKiB);
            },
            [&](bool counted) {
                const ChildRun r = runChild({minimal});
                if (counted)
                    ref.push_back(firstPaint(r));
                refRss = std::max<double>(refRss, r.maxRssKiB);
            });
        const double o = median(ours), r = median(ref);
        // Here the ratio is our time over the reference, the reverse of the speed rows, so smaller
        // is better: 150 ms against 120 ms gives 1.25x and meets the 1.50x target.
        rows.append({QStringLiteral("start-up to the first painted window (%1)").arg(where),
                     QStringLiteral("updater %1").arg(ms(o)),
                     QStringLiteral("minimal Qt window %1").arg(ms(r)),
                     QStringLiteral("time %1x").arg(o / r, 0, 'f', 2), mib(oursRss) + " / " + mib(refRss),
                     QStringLiteral("time <= 1.50x"), o / r <= 1.5 ? "yes" : "no", runsText(ours)});
        printTable(rows.mid(rows.size() - 1));
    }

    std::printf("\nAll lines:\n");
    printTable(rows);
    // A missed target shows only as "no" in the met column. The exit status is nonzero when a step
    // fails, not when a figure is poor.
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s run|md5|ftp|plan|pause ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    // Installed before the application object is created, so messages from its start-up are
    // filtered too.
    qInstallMessageHandler(quietHeadlessNotes);
    try {
        if (mode == "ftp" || mode == "run") {
            // No window: the session only needs events to process while it waits, and the
            // driver only starts processes.
            QCoreApplication app(argc, argv);
            // Drops the program name and the mode, leaving the arguments that the work functions
            // index from 0.
            const QStringList args = app.arguments().mid(2);
            if (mode == "ftp" && args.size() == 4)
                return workFtp(args);
            if (mode == "run") {
                QMap<QString, QString> options;
                // Options come in pairs and the first two characters of the name are cut off:
                // "--ftp-port 2121" is stored as ftp-port with 2121. A last name without a value
                // is ignored, and a repeated option keeps its last value.
                for (qsizetype i = 0; i + 1 < args.size(); i += 2)
                    options.insert(args.at(i).mid(2), args.at(i + 1));
                return runAll(options);
            }
        } else {
            // The remaining modes build a TForm1, and widgets need a QApplication to exist first.
            QApplication app(argc, argv);
            const QStringList args = app.arguments().mid(2);
            if (mode == "md5" && args.size() == 2)
                return workMd5(args);
            if (mode == "plan" && args.size() == 2)
                return workPlan(args);
            if (mode == "pause" && args.size() == 2)
                return workPause(args);
        }
    } catch (const std::exception &e) {
        // An exception from the measured work becomes a message and exit status 1, which the
        // driver recognises as a failed child.
        die(std::string(mode) + ": " + e.what());
    }
    // Reached for an unknown mode and also for a known one with the wrong number of arguments, as
    // each branch above returns only when the count fits.
    std::fprintf(stderr, "orvendal-bench: unknown mode or arguments: %s\n", mode.c_str());
    return 2;
}
