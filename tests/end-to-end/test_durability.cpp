// A whole update traced at the system calls: every group of renames that a later step relies on
// is flushed to the disk first. A power cut can undo a rename the directory was not flushed
// after, so the journal must be on the disk before the first installed file is touched, each
// backup before the file it saves is replaced, the installed files before their backups are
// dropped, and Config.ini's record before the journal goes.
#include "support/UpdateSite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int RunLimitMs = 60000;

// One successful call that changes or flushes a name: what it did and the paths it names.
struct Call {
    enum Kind { Rename, Link, Unlink, Sync } kind;
    QString from; // the file flushed, for Sync
    QString to;
};

QList<Call> readTrace(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression call(QStringLiteral(R"(^\d+\s+(\w+)\((.*)\)\s+= 0$)"));
    static const QRegularExpression quoted(QStringLiteral(R"("((?:[^"\\]|\\.)*)\")"));
    static const QRegularExpression descriptor(QStringLiteral(R"(^\d+<(.*)>$)"));
    QList<Call> calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        QStringList paths;
        for (auto it = quoted.globalMatch(m.captured(2)); it.hasNext();)
            paths << it.next().captured(1);
        if (name == QLatin1String("fsync") || name == QLatin1String("fdatasync")) {
            const QRegularExpressionMatch fd = descriptor.match(m.captured(2));
            if (fd.hasMatch())
                calls.append({Call::Sync, fd.captured(1), {}});
        } else if (name.startsWith(QLatin1String("rename")) && paths.size() == 2) {
            calls.append({Call::Rename, paths[0], paths[1]});
        } else if (name.startsWith(QLatin1String("link")) && paths.size() == 2) {
            calls.append({Call::Link, paths[0], paths[1]});
        } else if (name.startsWith(QLatin1String("unlink")) && paths.size() == 1) {
            calls.append({Call::Unlink, paths[0], {}});
        }
    }
    return calls;
}

QString directoryOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

class Durability : public ::testing::Test {
protected:
    UpdateSite site;
    QTemporaryDir work;

    // The update run through, answering Yes, under strace; its calls in order.
    QList<Call> tracedUpdate() {
        const QString trace = work.filePath(QStringLiteral("trace"));
        QProcess traced;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
        traced.setProcessEnvironment(environment);
        traced.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        traced.start(QStringLiteral("strace"),
                     {"-f", "-qq", "-y", "-e", "signal=none", "-e",
                      "trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,fdatasync", "-o",
                      trace, QStringLiteral(TEST_DRIVER), "0.02", site.install.dir(), "show", "run"});
        QElapsedTimer clock;
        clock.start();
        QByteArray reports;
        while (clock.elapsed() < RunLimitMs && traced.state() != QProcess::NotRunning &&
               !reports.endsWith(" 100\n")) {
            traced.waitForReadyRead(50);
            reports += traced.readAllStandardOutput();
        }
        // The driver stays open at the end of a visible run, and would outlive its tracer (and
        // keep this test's output open): it is ended first.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(traced.processId()));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &pid : children.readAll().split(' ')) {
                if (pid.trimmed().toInt() > 0)
                    ::kill(pid.trimmed().toInt(), SIGKILL);
            }
        }
        traced.kill();
        traced.waitForFinished(5000);
        EXPECT_TRUE(reports.endsWith(" 100\n")) << "the update did not run to its end";
        return readTrace(trace);
    }

    // Whether `dir` is flushed in calls (from, to).
    static bool flushedBetween(const QList<Call> &calls, qsizetype from, qsizetype to, const QString &dir) {
        for (qsizetype i = from + 1; i < to; ++i) {
            if (calls[i].kind == Call::Sync && QDir::cleanPath(calls[i].from) == QDir::cleanPath(dir))
                return true;
        }
        return false;
    }
};

TEST_F(Durability, EachGroupOfRenamesIsFlushedBeforeTheStepThatReliesOnIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    site.install.write("Orvendal.exe", "old program");
    site.install.write("lib/core.dll", "old core");
    site.publish(
        "2.0", {{"Orvendal.exe", "new program"}, {"lib\\core.dll", "new core"}, {"lib\\added.dll", "added"}});

    const QList<Call> calls = tracedUpdate();
    ASSERT_FALSE(calls.isEmpty()) << "nothing was traced";
    const QString app = QDir::cleanPath(site.install.dir());
    const QString update = app + QStringLiteral("/Update");
    const QString journal = update + QStringLiteral("/orvendal-installation.journal");
    const auto inInstallation = [&](const QString &path) {
        return path.startsWith(app + u'/') && !path.startsWith(update + u'/') &&
               !path.startsWith(app + QStringLiteral("/Config.ini"));
    };

    qsizetype journalWritten = -1, journalRemoved = -1, firstInstalled = -1, lastInstalled = -1;
    qsizetype firstBackupDropped = -1, configWritten = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        if (c.kind == Call::Rename && c.to == journal)
            journalWritten = i;
        if (c.kind == Call::Unlink && c.from == journal)
            journalRemoved = i;
        if (c.kind == Call::Rename && c.to == app + QStringLiteral("/Config.ini"))
            configWritten = i;
        if ((c.kind == Call::Rename || c.kind == Call::Link) && inInstallation(c.to) &&
            firstBackupDropped < 0) {
            if (firstInstalled < 0)
                firstInstalled = i;
            lastInstalled = i;
        }
        if (c.kind == Call::Unlink && c.from.endsWith(QLatin1String(".bak")) && firstBackupDropped < 0)
            firstBackupDropped = i;
    }
    ASSERT_GE(journalWritten, 0) << "no journal was written";
    ASSERT_GE(firstInstalled, 0);
    ASSERT_GE(firstBackupDropped, 0);
    ASSERT_GE(configWritten, 0);
    ASSERT_GE(journalRemoved, 0);

    EXPECT_LT(journalWritten, firstInstalled) << "a file was installed before the journal was written";
    EXPECT_TRUE(flushedBetween(calls, journalWritten, firstInstalled, update))
        << "the journal's rename was not flushed before the installation began";

    // Each backup is on the disk before its file is replaced.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != Call::Link || !calls[i].to.endsWith(QLatin1String(".bak")))
            continue;
        const QString file = calls[i].from;
        qsizetype replaced = -1;
        for (qsizetype j = i + 1; j < calls.size() && replaced < 0; ++j) {
            if (calls[j].kind == Call::Rename && calls[j].to == file)
                replaced = j;
        }
        ASSERT_GE(replaced, 0) << file.toStdString() << " was backed up and never replaced";
        EXPECT_TRUE(flushedBetween(calls, i, replaced, directoryOf(file)))
            << "the backup of " << file.toStdString() << " was not flushed before the file was replaced";
    }

    // The installed files are on the disk before the backups that could undo them are dropped.
    for (const QString &dir : {app, app + QStringLiteral("/lib")}) {
        EXPECT_TRUE(flushedBetween(calls, lastInstalled, firstBackupDropped, dir))
            << dir.toStdString() << " was not flushed before the backups were dropped";
    }
    // The record is on the disk before the journal that would write it again is gone, and the
    // journal's removal is flushed too.
    EXPECT_LT(configWritten, journalRemoved);
    EXPECT_TRUE(flushedBetween(calls, configWritten, journalRemoved, app))
        << "Config.ini's rename was not flushed before the journal was removed";
    EXPECT_TRUE(flushedBetween(calls, journalRemoved, calls.size(), update))
        << "the journal's removal was not flushed";
}

} // namespace
