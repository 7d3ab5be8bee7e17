#include "UpdateServer.h"

#include "IniFile.h"

QString builtInUpdateServer() {
    return QStringLiteral(ORVENDAL_UPDATE_SERVER);
}

QString updateServer(const QString &appDir) {
    QString server = IniFile(appDir + QStringLiteral("Config.ini"))
                         .readString(QStringLiteral("Update"), QStringLiteral("Server"), QString())
                         .trimmed();
    if (server.isEmpty())
        server = builtInUpdateServer();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

QString manifestUrl(const QString &server) {
    return server + QStringLiteral("/UpdateInfo.txt");
}

QString makerPublicKey(const QString &appDir) {
    const QString builtIn = QStringLiteral(ORVENDAL_PUBLIC_KEY).trimmed();
    if (!builtIn.isEmpty())
        return builtIn;
    return IniFile(appDir + QStringLiteral("Config.ini"))
        .readString(QStringLiteral("Update"), QStringLiteral("PublicKey"), QString())
        .trimmed();
}
