#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// What a maker never means to ship, and the --exclude globs on top. Hidden entries (a name
// starting with '.', so .git/ and .DS_Store too), other version-control directories and
// editor backups are left out always. A glob without '/' is matched against the name at every
// level, one with '/' against the whole path from the release's top; '*' and '?' stop at '/',
// and a trailing '/' matches directories only. A directory left out takes everything below.
class ExcludeRules {
public:
    // Throws UsageError for a glob that cannot be used.
    explicit ExcludeRules(const QStringList &globs);

    // Why the entry is left out ("hidden", "an editor backup", "--exclude \"*.pdb\""), or
    // nothing. relative has '/' between levels.
    std::optional<QString> reason(const QString &relative, bool isDir);

    // The --exclude globs that matched nothing so far.
    QStringList unused() const;

private:
    struct Rule {
        QString glob;
        QRegularExpression pattern;
        bool wholePath = false;
        bool dirsOnly = false;
        QString reason;
        bool used = false;
    };
    QList<Rule> m_rules;
};
