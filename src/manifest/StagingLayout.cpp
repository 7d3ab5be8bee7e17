#include "StagingLayout.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace {

// What a download leaves beside a staged name until the file is whole: the part, the web
// server's record of where to resume it, and that record while it is rewritten.
const QString PartForms[] = {StagedPartSuffix, StagedPartSuffix + QLatin1String(".info"),
                             StagedPartSuffix + QLatin1String(".info.orvendal-new")};

// A hash that is the same in every process and version (qHash is seeded): the files are only
// sorted by it, and every decision compares the texts themselves.
quint64 textHash(const QString &text) {
    quint64 hash = 14695981039346656037ull;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    return hash;
}

struct Keyed {
    quint64 hash;
    qsizetype index;
    bool operator<(const Keyed &other) const {
        return hash != other.hash ? hash < other.hash : index < other.index;
    }
};

// Files sorted by the hash of a folded text, to find equal texts among many without holding
// every text at once.
class FoldedIndex {
public:
    FoldedIndex(qsizetype count, std::function<QString(qsizetype)> folded)
        : m_folded(std::move(folded)) {
        m_keys.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            m_keys.push_back({textHash(m_folded(i)), i});
        std::sort(m_keys.begin(), m_keys.end());
    }

    // Every run of files with the same folded text, in order of their first index.
    template <typename F> void forEachRepeat(F &&repeated) const {
        for (size_t at = 0; at < m_keys.size();) {
            size_t end = at + 1;
            while (end < m_keys.size() && m_keys[end].hash == m_keys[at].hash)
                ++end;
            if (end - at > 1) {
                // Equal hashes: only equal texts are repeats.
                std::vector<bool> seen(end - at, false);
                for (size_t a = at; a < end; ++a) {
                    if (seen[a - at])
                        continue;
                    const QString text = m_folded(m_keys[a].index);
                    QList<qsizetype> same{m_keys[a].index};
                    for (size_t b = a + 1; b < end; ++b) {
                        if (!seen[b - at] && m_folded(m_keys[b].index) == text) {
                            seen[b - at] = true;
                            same.append(m_keys[b].index);
                        }
                    }
                    if (same.size() > 1)
                        repeated(same);
                }
            }
            at = end;
        }
    }

    // A file whose folded text is `text`, or -1.
    qsizetype find(const QString &text) const {
        const quint64 hash = textHash(text);
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), Keyed{hash, -1});
        for (; it != m_keys.end() && it->hash == hash; ++it) {
            if (m_folded(it->index) == text)
                return it->index;
        }
        return -1;
    }

private:
    std::function<QString(qsizetype)> m_folded;
    std::vector<Keyed> m_keys;
};

QString pathText(const ManifestPath &path) {
    return path.directory + path.name;
}

} // namespace

QString stagedName(const QString &directory, const QString &name, bool byPath) {
    if (!byPath)
        return name;
    QString staged = ByPathDirectory;
    for (const QStringView level : QStringView(directory).split(u'/', Qt::SkipEmptyParts))
        staged.append(u'/').append(level);
    return staged.append(u'/').append(name);
}

QStringList stagedLevels(const QString &stagedName) {
    return stagedName.split(u'/', Qt::SkipEmptyParts);
}

StagingLayout stagingLayout(qsizetype count, const std::function<ManifestPath(qsizetype)> &pathOf) {
    StagingLayout layout;
    layout.byPath = QBitArray(count);
    {
        const FoldedIndex names(count, [&pathOf](qsizetype i) { return pathOf(i).name.toCaseFolded(); });
        bool repeats = false;
        names.forEachRepeat([&](const QList<qsizetype> &same) {
            repeats = true;
            for (const qsizetype i : same)
                layout.byPath.setBit(i);
        });
        // The folder the files of repeated names go under takes its name at the top: a file of
        // that name goes under its path too, or it would stand where the folder must be.
        if (repeats) {
            if (const qsizetype i = names.find(QString(ByPathDirectory).toCaseFolded()); i >= 0)
                layout.byPath.setBit(i);
        }
    }

    const auto stagedOf = [&](qsizetype i) {
        const ManifestPath path = pathOf(i);
        return stagedName(path.directory, path.name, layout.byPath.testBit(i));
    };
    const FoldedIndex staged(count, [&stagedOf](qsizetype i) { return stagedOf(i).toCaseFolded(); });
    staged.forEachRepeat([&](const QList<qsizetype> &same) {
        if (layout.refusal)
            return;
        layout.refusal = StagingRefusal{
            same.at(0), same.at(1),
            pathText(pathOf(same.at(0))) == pathText(pathOf(same.at(1)))
                ? QStringLiteral("the manifest lists the same file twice")
                : QStringLiteral("the two paths differ only in letter case, and name one file where "
                                 "letter case is ignored")};
    });
    if (layout.refusal)
        return layout;

    // A file staged under its path needs every folder above it; none may be a file's staged name.
    QSet<QString> folders;
    for (qsizetype i = 0; i < count && !layout.refusal; ++i) {
        if (!layout.byPath.testBit(i))
            continue;
        const QString name = stagedOf(i).toCaseFolded();
        for (qsizetype slash = name.indexOf(u'/'); slash >= 0; slash = name.indexOf(u'/', slash + 1)) {
            const QString folder = name.left(slash);
            if (folders.contains(folder))
                continue;
            folders.insert(folder);
            if (const qsizetype file = staged.find(folder); file >= 0) {
                layout.refusal = StagingRefusal{
                    i, file,
                    QStringLiteral(
                        "it would be staged in the folder %1/, where the other is staged as a file "
                        "(paths that differ only in letter case name one file where letter "
                        "case is ignored)")
                        .arg(stagedOf(i).left(slash))};
                break;
            }
        }
    }
    if (layout.refusal)
        return layout;

    // A download's part lies beside its staged name until the file is whole: a file named like
    // it would be overwritten while the other downloads.
    for (qsizetype i = 0; i < count && !layout.refusal; ++i) {
        const QString name = stagedOf(i).toCaseFolded();
        for (const QString &form : PartForms) {
            if (!name.endsWith(form) || name.size() == form.size())
                continue;
            if (const qsizetype file = staged.find(name.chopped(form.size())); file >= 0 && file != i) {
                layout.refusal = StagingRefusal{
                    i, file,
                    QStringLiteral("its name is that of what the updater leaves beside the other while it "
                                   "downloads (%1), so one would overwrite the other")
                        .arg(form)};
                break;
            }
        }
    }
    return layout;
}
