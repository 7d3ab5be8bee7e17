/*
 * Turns a channel name into its manifest's file name and back; only the way back checks the name
 * with isName, so callers of manifestFileName check it first.
 */
#include "ReleaseChannel.h"

#include <QRegularExpression>
#include <optional>

namespace channel {

bool isName(const QString &name) {
    static const QRegularExpression form(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,31}$"));
    return form.match(name).hasMatch();
}

QString manifestFileName(const QString &name) {
    return name.isEmpty() ? QStringLiteral("UpdateInfo.txt") : QStringLiteral("UpdateInfo.%1.txt").arg(name);
}

std::optional<QString> channelOfFileName(const QString &fileName) {
    if (fileName.compare(QLatin1String("UpdateInfo.txt"), Qt::CaseInsensitive) == 0)
        return QString();
    static const QRegularExpression form(QStringLiteral("^UpdateInfo\\.(.+)\\.txt$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Letter case is ignored only around the name: "updateinfo.beta.TXT" gives "beta", while
    // "UpdateInfo.Beta.txt" gives nothing.
    const QRegularExpressionMatch match = form.match(fileName);
    if (match.hasMatch() && isName(match.captured(1)))
        return match.captured(1);
    return std::nullopt;
}

} // namespace channel
