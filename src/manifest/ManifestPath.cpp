#include "ManifestPath.h"

#include <QList>
#include <QStringView>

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

std::optional<QString> installationFileProblem(const QString &path, bool directory) {
    // The levels that name something: empty ones between doubled separators fold away.
    QList<QStringView> levels;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != u'\\' && path.at(i) != u'/')
            continue;
        if (i > start)
            levels.append(QStringView(path).sliced(start, i - start));
        start = i + 1;
    }
    if (levels.isEmpty())
        return std::nullopt;
    const auto is = [](QStringView level, QLatin1String name) {
        return level.compare(name, Qt::CaseInsensitive) == 0;
    };
    const QStringView top = levels.first();
    if (is(top, InstallationFile::UpdateDirectory))
        return directory ? QStringLiteral("the updater's own directory, which a release must not write in")
               : levels.size() == 1
                   ? QStringLiteral("the name of the updater's own directory Update/")
                   : QStringLiteral("in the updater's own directory Update/, which a release "
                                    "must not write in");
    if (directory)
        return std::nullopt;
    const QStringView name = levels.last();
    if (levels.size() == 1 && is(top, InstallationFile::Settings))
        return QStringLiteral("the installation's own settings, its language, server, proxy and the keys "
                              "it trusts and has revoked, which a release must not replace");
    if (levels.size() == 1 && is(top, InstallationFile::Lock))
        return QStringLiteral("the updater's lock, which a release must not replace");
    if (name.endsWith(InstallationFile::BackupSuffix, Qt::CaseInsensitive))
        return QStringLiteral("a name ending in .bak, which the updater gives its backups");
    if (is(name, InstallationFile::Journal))
        return QStringLiteral("the name of the installation journal in Update/");
    if (is(name, InstallationFile::KeptManifest))
        return QStringLiteral("the name of the manifest the updater keeps in Update/");
    return std::nullopt;
}
