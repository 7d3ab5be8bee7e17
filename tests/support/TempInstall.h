#pragma once

#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away installation directory: the files a test puts there, a Config.ini, a
// Languages folder. Its Config.ini always names a server on 127.0.0.1, so a run never
// reaches beyond this machine. Unless asked to, it keeps no record of runs ([Update] Log=0):
// the tests of everything else see the installation exactly as a run leaves it.
class TempInstall {
public:
    explicit TempInstall(bool recordRuns = false);

    // The installation directory, ending with '/'.
    QString dir() const;
    QString path(const QString &relative) const;

    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;

    // Rewrites Config.ini: the given server (default: a closed port on 127.0.0.1) and any
    // further lines.
    void writeConfig(const QString &server = QString(), const QByteArray &moreLines = QByteArray()) const;

private:
    QTemporaryDir m_dir;
    bool m_recordRuns = false;
};

// An address on this machine where nothing listens.
QString closedLocalServer();
