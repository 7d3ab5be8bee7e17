/*
 * Decides for each entry whether it stays out of the release, and gives the reason as text. The
 * constructor compiles each glob into a Rule and throws at the first unusable one. reason() tries
 * the built-in names, then the rules in the order given, and the first hit wins. A hit also marks
 * its rule as used, so unused() tells something only after reason() has seen the entries.
 */
#include "ExcludeRules.h"

#include "OptionValues.h"

namespace {

// What a maker's release directory holds when it is a working copy or an editor's. Tested by
// hand rather than as globs: every entry of a release of 100,000 files meets these.
std::optional<QString> defaultReason(const QString &name, bool isDir) {
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("hidden");
    if (isDir && (name == QLatin1String("CVS") || name == QLatin1String("_darcs")))
        return QStringLiteral("a version-control directory");
    // The size test keeps a file named just "#" from serving as both its own opening and closing
    // mark.
    if (name.endsWith(QLatin1Char('~')) ||
        (name.size() > 1 && name.startsWith(QLatin1Char('#')) && name.endsWith(QLatin1Char('#'))))
        return QStringLiteral("an editor backup");
    if (name.endsWith(QLatin1String(".swp")) || name.endsWith(QLatin1String(".swo")))
        return QStringLiteral("an editor swap file");
    return std::nullopt;
}

// The conversion anchors the pattern, so a glob must cover the whole text: "*.pdb" matches "a.pdb"
// but not "a.pdb.txt".
QRegularExpression globPattern(const QString &glob) {
    return QRegularExpression::fromWildcard(glob, Qt::CaseSensitive,
                                            QRegularExpression::DefaultWildcardConversion);
}

} // namespace

ExcludeRules::ExcludeRules(const QStringList &globs) {
    for (const QString &given : globs) {
        QString glob = given;
        const bool dirsOnly = glob.endsWith(QLatin1Char('/'));
        if (dirsOnly)
            glob.chop(1);
        if (glob.startsWith(QLatin1String("./")))
            glob.remove(0, 2);
        // A lone "/" has lost its only character above and is caught here, like an empty argument.
        if (glob.isEmpty())
            throw UsageError{
                QStringLiteral("--exclude wants a glob such as \"*.pdb\", not \"%1\"").arg(given)};
        if (glob.startsWith(QLatin1Char('/')) || glob.split(QLatin1Char('/')).contains(QLatin1String("..")))
            throw UsageError{QStringLiteral("--exclude \"%1\" must be a path inside the release, such as "
                                            "\"docs/*.pdf\"")
                                 .arg(given)};
        const QRegularExpression pattern = globPattern(glob);
        if (!pattern.isValid())
            throw UsageError{
                QStringLiteral("--exclude \"%1\" is not a glob: %2").arg(given, pattern.errorString())};
        m_rules.append({given, pattern, glob.contains(QLatin1Char('/')), dirsOnly,
                        QStringLiteral("--exclude \"%1\"").arg(given)});
    }
}

std::optional<QString> ExcludeRules::reason(const QString &relative, bool isDir) {
    // For an entry at the top lastIndexOf() gives -1, so the name starts at 0 and is the whole
    // path.
    const QString name = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
    if (std::optional<QString> reason = defaultReason(name, isDir))
        return reason;
    for (Rule &rule : m_rules) {
        if (rule.dirsOnly && !isDir)
            continue;
        if (rule.pattern.match(rule.wholePath ? relative : name).hasMatch()) {
            // Marks just the rule that decided. A later glob that would match the same entry too
            // stays unused unless it catches another one.
            rule.used = true;
            return rule.reason;
        }
    }
    return std::nullopt;
}

QStringList ExcludeRules::unused() const {
    QStringList globs;
    for (const Rule &rule : m_rules) {
        if (!rule.used)
            globs.append(rule.glob);
    }
    return globs;
}
