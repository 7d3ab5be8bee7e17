/*
 * Compares an installation on disk with the two releases of a Site and puts each difference into a
 * sentence. The checks rest on state(), which names what lies at a path by its bytes, and on
 * record(), which reads the release noted in Config.ini. They build on each other: finished()
 * begins with the problems of settled(), which begins with those of atAnyMoment(), so a rule added
 * to the weakest binds the stricter two. Nothing is cached, the disk is read anew at each step, so
 * a result is consistent only while no updater is changing the files.
 */
#include "CampaignChecker.h"

#include "config/IniFile.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace campaign {

namespace {

const QString Missing = QStringLiteral("missing"), Old = QStringLiteral("old"), New = QStringLiteral("new");
const QString Backup = QStringLiteral(".bak");
// A copy or a rewrite goes to a temporary of this ending first, which the next one replaces.
const QString Temporary = QStringLiteral(".orvendal-new");
const QString Config = QStringLiteral("Config.ini");
// Every run here ends by a kill or by closing at once, which may leave the updater's lock; the
// next updater takes over a lock whose owner is gone.
const QString Lock = QStringLiteral("orvendal-updater.lock");
const QString UpdateDir = QStringLiteral("Update/");
const QString RunRecord = QStringLiteral("Update/update.log");

// Without a '/' in the path, lastIndexOf() gives -1 and mid(0) returns the whole path.
QString bareName(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// The path need not be the file's own: callers also pass its backup and its staged download, which
// are held against the same two contents.
QString Checker::state(const Managed &f, const QString &path) const {
    if (!QFileInfo::exists(m_site.install.path(path)))
        return Missing;
    if (!QFileInfo(m_site.install.path(path)).isFile())
        return QStringLiteral("other");
    const QByteArray bytes = m_site.install.read(path);
    // New is tested first, so a file the release keeps, such as data/same.dat, reads as new and
    // not as old. Empty old bytes mean that the release adds the file; without that test an empty
    // file on disk would pass for its old version.
    return bytes == f.newBytes                            ? New
           : bytes == f.oldBytes && !f.oldBytes.isEmpty() ? Old
                                                          : QStringLiteral("other");
}

Checker::Record Checker::record() const {
    const IniFile config(m_site.install.path(Config));
    // The empty defaults matter on unsigned roads: the site's signing times are empty there too,
    // so an absent timestamp matches and the version alone tells the releases apart.
    return {config.readString("Version", "Version", QString()),
            config.readString("Update", "ManifestTimestamp", QString())};
}

bool Checker::isOldRecord(const Record &r) const {
    return r.version == Site::oldVersion() && r.signingTime == m_site.oldSigningTime();
}

bool Checker::isNewRecord(const Record &r) const {
    return r.version == Site::newVersion() && r.signingTime == m_site.newSigningTime();
}

QString Checker::recordText(const Record &r) const {
    QString text = "version " + (r.version.isEmpty() ? QStringLiteral("(none)") : r.version);
    if (m_site.road.isSigned)
        text += ", signature time " + (r.signingTime.isEmpty() ? QStringLiteral("(none)") : r.signingTime);
    return text;
}

// A blocked file whose directory is still in the way reads as "other", so an installation that was
// rolled back does not count as wholly new.
bool Checker::whollyNew() const {
    for (const Managed &f : m_site.files) {
        if (state(f, f.path) != New)
            return false;
    }
    return true;
}

bool Checker::whollyOld() const {
    for (const Managed &f : m_site.files) {
        const QString now = state(f, f.path);
        // A file the release adds was not there; a blocked one's directory is not a file; a file
        // the release keeps is old and new at once.
        const bool old = f.oldBytes.isEmpty() ? now == Missing || (f.blocked && now == QLatin1String("other"))
                                              : now == Old || (now == New && f.oldBytes == f.newBytes);
        if (!old)
            return false;
    }
    return true;
}

QStringList Checker::everyFile() const {
    QStringList found;
    // Cutting off the root's length gives a relative path because dir() ends with '/'. With a
    // slash left in front, nothing would match "Config.ini" or the "Update/" prefix. Directories
    // are not listed, so an empty one goes unreported.
    const QString root = m_site.install.dir();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(root.size());
    return found;
}

QStringList Checker::atAnyMoment() const {
    QStringList problems;
    // Temporaries are tolerated here, since a kill can leave one half-written; finished() reports
    // those outside Update/.
    QSet<QString> known{Config, Config + Temporary, Lock};
    for (const Managed &f : m_site.files) {
        const QString now = state(f, f.path);
        const QString backup = state(f, f.path + Backup);
        if (now == Missing && !f.oldBytes.isEmpty()) {
            problems << f.path + " is missing" +
                            (backup == Old ? QStringLiteral(" (only its .bak holds it)")
                                           : QStringLiteral(", and lost"));
        } else if (now == QLatin1String("other") && !f.blocked) {
            problems << f.path + " is neither the old file nor the new one";
        }
        // Only a whole file is asked for its permission: a missing or damaged program has been
        // reported just above.
        if (f.program && (now == Old || now == New) && !QFileInfo(m_site.install.path(f.path)).isExecutable())
            problems << f.path + ", the updater's program, is not executable";
        if (backup != Missing && backup != Old)
            problems << f.path + ".bak is " +
                            (backup == New ? QStringLiteral("the new file")
                                           : QStringLiteral("part of a file"));
        // Downloads lie flat in Update/: lib/core.dll is staged as Update/core.dll. Managed files
        // therefore need distinct bare names, or one would be held against the other's bytes.
        const QString staged = UpdateDir + bareName(f.path);
        if (const QString s = state(f, staged); s != Missing && s != New)
            problems << staged + " is part of a file under its final name";
        known << f.path << f.path + Backup << f.path + Temporary;
    }
    for (const QString &file : everyFile()) {
        if (!file.startsWith(UpdateDir) && !known.contains(file))
            problems << file + " should not be there";
    }
    const Record r = record();
    // The old record with every file already new passes: it is the state between placing the last
    // file and writing the record. The reverse order is a fault.
    if (!isOldRecord(r) && !isNewRecord(r))
        problems << "Config.ini records " + recordText(r) + ": neither the old release's record (" +
                        recordText({Site::oldVersion(), m_site.oldSigningTime()}) + ") nor the new one's (" +
                        recordText({Site::newVersion(), m_site.newSigningTime()}) + ")";
    else if (isNewRecord(r) && !whollyNew())
        problems << "Config.ini records the new release before every file is new";
    return problems;
}

QStringList Checker::settled() const {
    QStringList problems = atAnyMoment();
    for (const Managed &f : m_site.files) {
        if (QFileInfo::exists(m_site.install.path(f.path + Backup)))
            problems << f.path + ".bak is left";
    }
    // Both can be true only if the releases differ in no file; the record is then expected to be
    // the new one.
    const bool isNew = whollyNew(), isOld = whollyOld();
    if (!isNew && !isOld) {
        QStringList newOnes, oldOnes;
        for (const Managed &f : m_site.files) {
            // Kept and blocked files say nothing about which release is in place, so neither list
            // names them.
            if (f.oldBytes == f.newBytes || f.blocked)
                continue;
            // A file that is neither old nor new goes to the old list with its state, as in
            // "readme.txt (missing)".
            const QString now = state(f, f.path);
            (now == New ? newOnes : oldOnes)
                << f.path + (now == New || now == Old ? QString() : " (" + now + ")");
        }
        const auto list = [](const QStringList &paths) {
            return paths.isEmpty() ? QStringLiteral("none") : paths.join(", ");
        };
        problems << "two releases mixed: new " + list(newOnes) + "; old " + list(oldOnes);
    } else if (isNew && m_site.road.rollsBack) {
        problems << "a release that cannot be put in place whole is installed";
    }
    const Record r = record();
    if (isNew && !isNewRecord(r))
        problems << "every file is new but Config.ini records " + recordText(r);
    if (isOld && !isNew && !isOldRecord(r))
        problems << "every file is old but Config.ini records " + recordText(r);
    return problems;
}

QStringList Checker::finished() const {
    QStringList problems = settled();
    if (!m_site.road.rollsBack && !whollyNew())
        problems << "the new release is not installed";
    // Looks again at what atAnyMoment() let pass: temporaries outside Update/, and whatever lies
    // inside it.
    for (const QString &file : everyFile()) {
        if (file == RunRecord || file == Lock)
            continue;
        if (file.endsWith(Temporary) && !file.startsWith(UpdateDir))
            problems << file + " is left over";
        if (!file.startsWith(UpdateDir))
            continue;
        // A release rolled back keeps its downloads for the next run, whole.
        bool wholeDownload = false;
        // Name and bytes must both fit, so a partial download is reported on a rollback road too.
        for (const Managed &f : m_site.files)
            wholeDownload = wholeDownload || (file == UpdateDir + bareName(f.path) && state(f, file) == New);
        if (!(m_site.road.rollsBack && wholeDownload))
            problems << file + " is left over";
    }
    return problems;
}

Checker::Snapshot Checker::snapshot() const {
    Snapshot files;
    // The prefix test also leaves out Config.ini's temporary, which would otherwise show up as an
    // added or removed file.
    for (const QString &file : everyFile()) {
        // Config.ini stands in by its record.
        if (!file.startsWith(UpdateDir) && file != Lock && !file.startsWith(Config))
            files.insert(file, m_site.install.read(file));
    }
    const Record r = record();
    files.insert(QStringLiteral("(record)"), recordText(r).toUtf8());
    return files;
}

// Keys starting with '(' stand for the record, whose value is readable text and is shown; of a
// file it is only said that its bytes changed.
QStringList Checker::changedSince(const Snapshot &before) const {
    const Snapshot now = snapshot();
    QStringList changes;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            changes << it.key() + " was removed";
        else if (now.value(it.key()) != it.value())
            changes << it.key() + (it.key().startsWith(u'(')
                                       ? " became " + QString::fromUtf8(now.value(it.key()))
                                       : QStringLiteral(" was changed"));
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!before.contains(it.key()))
            changes << it.key() + " was added";
    }
    return changes;
}

std::string Checker::describe() const {
    std::string text;
    for (const Managed &f : m_site.files)
        text += "  " + f.path.toStdString() + ": " + state(f, f.path).toStdString() + ", backup " +
                state(f, f.path + Backup).toStdString() + "\n";
    text += "  Config.ini: " + recordText(record()).toStdString() + "\n";
    for (const QString &file : everyFile())
        text += "  present: " + file.toStdString() + "\n";
    text += "  last lines of the record of runs:\n    " +
            m_site.lastRecord().replace(u'\n', QStringLiteral("\n    ")).toStdString() + "\n";
    return text;
}

} // namespace campaign
