#include "ManifestPath.h"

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
    // The levels between the separators, looked at in place: planning asks this of every file.
    const auto isSeparator = [](QChar c) { return c == u'\\' || c == u'/'; };
    if (path.isEmpty() || isSeparator(path.back()))
        return QStringLiteral("it names no file");
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path.at(i)))
            continue;
        const QStringView level = QStringView(path).sliced(start, i - start);
        if (level == QLatin1String("..") || level == QLatin1String("."))
            return QStringLiteral("it leaves its directory");
        start = i + 1;
    }
    return std::nullopt;
}

std::optional<QString> updatersOwnPathProblem(const ManifestPath &path) {
    const auto is = [](const QString &text, const char *name) {
        return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (!path.directory.isEmpty() && is(path.directory.section(u'/', 0, 0), "Update"))
        return QStringLiteral("the update directory is the updater's own");
    if (path.directory.isEmpty() && (is(path.name, "Config.ini") || is(path.name, "orvendal-updater.lock")))
        return QStringLiteral("the installation's settings and lock are its own");
    if (path.name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
        return QStringLiteral("a backup is the updater's own");
    return std::nullopt;
}
