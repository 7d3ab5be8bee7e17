#pragma once

// Running the real orvendal-publish on a release in a temporary workspace. Header-only: only
// the test programs that name ORVENDAL_PUBLISH include it.

#include "platform/CodePages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

struct PublishRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the publisher to its end; environment additions (NAME=value) on top of this process's.
// It runs without a terminal, as in a build script: nothing can be typed at it.
inline PublishRun publish(const QStringList &arguments, const QStringList &environment = {}) {
    QProcess process;
#ifdef Q_OS_WIN
    // No console either, which is Windows' terminal.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= DETACHED_PROCESS; });
#else
    process.setChildProcessModifier([] { ::setsid(); });
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORVENDAL_FTP_PASSWORD"));
    env.remove(QStringLiteral("ORVENDAL_SIGN_PASSWORD"));
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVENDAL_PUBLISH), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("orvendal-publish did not finish")};
    }
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    QString err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // Windows' C runtime ends each line it writes with CR LF: the same lines, as a console shows them.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out, err};
}

// The zstd program the publisher runs: the one beside it, else the one on the PATH.
inline QString zstdTool() {
    const QString beside = QStandardPaths::findExecutable(
        QStringLiteral("zstd"), {QFileInfo(QStringLiteral(ORVENDAL_PUBLISH)).absolutePath()});
    return beside.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("zstd")) : beside;
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QString decodeCp936(const QByteArray &bytes) {
    return platform::Cp936().decode(bytes).value_or(QStringLiteral("<not code page 936>"));
}

// A release directory and places for what the publisher writes, all temporary.
class Workspace {
public:
    QString root() const { return m_root.path(); }
    QString release() const { return m_root.filePath(QStringLiteral("release")); }
    QString www() const { return m_root.filePath(QStringLiteral("www")); }
    QString manifest() const { return www() + QStringLiteral("/UpdateInfo.txt"); }
    QString ftpOut() const { return m_root.filePath(QStringLiteral("ftp")); }

    Workspace() {
        QDir().mkpath(release());
        QDir().mkpath(www());
    }
    void add(const QString &relative, const QByteArray &bytes) const {
        writeFile(release() + QLatin1Char('/') + relative, bytes);
    }

    // Every entry below the workspace with its content (a link as its target's text), to see
    // that nothing changed.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> entries;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString relative = QDir(m_root.path()).relativeFilePath(info.filePath());
            if (info.isSymLink())
                entries.insert(relative, "<link to " + info.symLinkTarget().toUtf8() + ">");
            else
                entries.insert(relative, info.isFile() ? readFile(info.filePath()) : QByteArray("<dir>"));
        }
        return entries;
    }

private:
    QTemporaryDir m_root;
};

// The paths a written manifest lists, in order (the File<i>= lines).
inline QStringList manifestPaths(const QString &manifest) {
    QStringList paths;
    for (const QString &line : decodeCp936(readFile(manifest)).split(QStringLiteral("\r\n"))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals);
        if (key.startsWith(QLatin1String("File")) && !key.endsWith(QLatin1String("MD5")) &&
            !key.endsWith(QLatin1String("SHA256")) && !key.endsWith(QLatin1String("Size")) &&
            key != QLatin1String("FtpFileCount"))
            paths.append(line.mid(equals + 1));
    }
    return paths;
}

// The files below a directory, as paths relative to it with '/' between the names, sorted.
inline QStringList filesBelow(const QString &dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dir).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The names in a directory, sorted; hidden ones too.
inline QStringList namesIn(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The value of a key in a written manifest, from the line that starts with it.
inline QString manifestValue(const QString &manifest, const QString &key) {
    for (const QString &line : decodeCp936(readFile(manifest)).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(key))
            return line.mid(key.size());
    }
    return QStringLiteral("<missing>");
}
