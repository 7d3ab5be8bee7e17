/*
 * Looks up single [Update] settings, trimming blanks from what Config.ini holds. An unset value
 * comes back as empty text, except for the server, which falls back to the built-in address, and
 * the log switch, which then stays on.
 */
#include "UpdateServer.h"

#include "IniFile.h"

#include <QDir>

QString builtInUpdateServer() {
    return QStringLiteral(ORVENDAL_UPDATE_SERVER);
}

QString updateServer(const QString &appDir) {
    QString server = IniFile(appDir + QStringLiteral("Config.ini"))
                         .readString(QStringLiteral("Update"), QStringLiteral("Server"), QString())
                         .trimmed();
    if (server.isEmpty())
        server = builtInUpdateServer();
    // Callers can append a path that begins with a slash without doubling it: "host//" becomes
    // "host". The built-in address passes through here too.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

QString configuredChannel(const QString &appDir) {
    return IniFile(appDir + QStringLiteral("Config.ini"))
        .readString(QStringLiteral("Update"), QStringLiteral("Channel"), QString())
        .trimmed();
}

QString configuredProxy(const QString &appDir) {
    return IniFile(appDir + QStringLiteral("Config.ini"))
        .readString(QStringLiteral("Update"), QStringLiteral("Proxy"), QString())
        .trimmed();
}

bool recordsRuns(const QString &appDir) {
    return IniFile(appDir + QStringLiteral("Config.ini"))
               .readString(QStringLiteral("Update"), QStringLiteral("Log"), QString())
               .trimmed() != QLatin1String("0");
}

QString trustedCertificates(const QString &appDir) {
    const QString file =
        IniFile(appDir + QStringLiteral("Config.ini"))
            .readString(QStringLiteral("Update"), QStringLiteral("CertificateFile"), QString())
            .trimmed();
    // An empty name must leave before the join below, which would otherwise return the
    // installation's directory as the certificate file.
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    return appDir + file;
}
