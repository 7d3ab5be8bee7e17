#include "ManifestPath.h"

#include <QRegularExpression>

ManifestPath splitManifestPath(const QString &path) {
    qsizetype cut = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'\\' || c == u'/' || c == u':') {
            cut = i;
            break;
        }
    }
    QString directory = path.left(cut + 1);
    directory.replace(u'\\', u'/');
    return {directory, path.mid(cut + 1)};
}

std::optional<QString> manifestPathProblem(const QString &path) {
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("it holds a control character");
    }
    if (path.startsWith(u'\\') || path.startsWith(u'/'))
        return QStringLiteral("it is an absolute path");
    // A colon is a drive letter or a stream name on the system the files come from.
    if (path.contains(u':'))
        return QStringLiteral("it names a drive or a stream");
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList levels = path.split(separators);
    if (levels.last().isEmpty())
        return QStringLiteral("it names no file");
    for (const QString &level : levels) {
        if (level == QLatin1String("..") || level == QLatin1String("."))
            return QStringLiteral("it leaves its directory");
    }
    return std::nullopt;
}
