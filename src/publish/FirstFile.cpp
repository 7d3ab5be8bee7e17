/*
 * Moves the file whose text is to be shown to the front of the release's list. A file named by the
 * caller is taken as it is, with no test for text; otherwise the list's own first file stays if it
 * passes looksLikeText(), and failing that the first one that passes is moved up. The files are
 * opened one after another in list order, and the search ends at the first hit.
 */
#include "FirstFile.h"

#include "PublishErrors.h"

#include <QDir>
#include <QFile>
#include <algorithm>

bool looksLikeText(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8000);
    if (head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    return !head.isEmpty() && !head.contains('\0');
}

std::optional<QString> putFirstFile(QList<ReleaseFile> &files, const QList<LeftOut> &leftOut,
                                    const QString &firstFile) {
    // Rotating keeps the other files in their order: a, b, c with c found becomes c, a, b.
    // Swapping would give c, b, a.
    const auto moveToFront = [&files](QList<ReleaseFile>::iterator found) {
        std::rotate(files.begin(), found, found + 1);
    };
    if (!firstFile.isEmpty()) {
        // Brings the argument into the form of the release's paths: ".\docs\a.txt" is compared as
        // "docs/a.txt".
        const QString wanted =
            QDir::cleanPath(QString(firstFile).replace(QLatin1Char('\\'), QLatin1Char('/')));
        const auto found = std::find_if(files.begin(), files.end(),
                                        [&](const ReleaseFile &f) { return f.relative == wanted; });
        if (found != files.end()) {
            moveToFront(found);
            return std::nullopt;
        }
        // A directory that was left out stands for everything below it, so the reason can still be
        // given for a file inside. The slash is added where it is missing so that "docs" covers
        // "docs/a.txt" but not "docs2/a.txt".
        const auto left = std::find_if(leftOut.begin(), leftOut.end(), [&](const LeftOut &l) {
            return wanted == l.relative ||
                   wanted.startsWith(l.relative.endsWith(QLatin1Char('/')) ? l.relative
                                                                           : l.relative + QLatin1Char('/'));
        });
        if (left != leftOut.end())
            refuse(QStringLiteral("--first-file \"%1\" is left out of the release (%2)")
                       .arg(firstFile, left->reason));
        refuse(QStringLiteral("--first-file \"%1\" is not a file of the release").arg(firstFile));
    }
    // The test for an empty list must come first, since first() needs an element.
    if (files.isEmpty() || looksLikeText(files.first().source))
        return std::nullopt;
    const auto text = std::find_if(files.begin(), files.end(),
                                   [](const ReleaseFile &f) { return looksLikeText(f.source); });
    if (text == files.end())
        refuse(
            QStringLiteral("no file of the release is text, and the updater shows the first file's text in "
                           "its window; add release notes, or name the file to show with --first-file"));
    // Taken before the move, after which first() is the file moved up.
    const QString skipped = files.first().relative;
    moveToFront(text);
    return QStringLiteral("listed \"%1\" first, since the updater shows the first file's text and \"%2\" is "
                          "not text; --first-file chooses another")
        .arg(files.first().relative, skipped);
}
