#pragma once

#include "TempInstall.h"

#include <QStringList>

// How each run recorded in the installation's Update/update.log ended, oldest first.
inline QStringList recordedOutcomes(const TempInstall &install) {
    QStringList found;
    if (!install.exists(QStringLiteral("Update/update.log")))
        return found;
    const QLatin1String marker(" outcome: ");
    for (const QString &line :
         QString::fromUtf8(install.read(QStringLiteral("Update/update.log"))).split(u'\n')) {
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            found << line.mid(at + marker.size());
    }
    return found;
}

// How the last run recorded ended; empty when none is.
inline QString lastOutcome(const TempInstall &install) {
    const QStringList found = recordedOutcomes(install);
    return found.isEmpty() ? QString() : found.last();
}
