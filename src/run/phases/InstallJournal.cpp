/*
 * Stores what an installation is about to change as lines of tab-separated text, and reads them
 * back after an interruption. Writing opens with a fixed header and closes with an end marker, so
 * a file cut short can be told from a whole one. Reading takes all or nothing: one line it does
 * not know, or one path that leaves the installation, marks the journal damaged and gives an empty
 * record. The writer's field order and the reader's indexes must change together.
 */
#include "InstallJournal.h"

#include "manifest/ManifestPath.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Compared as a whole line, so a journal with any other number reads as damaged.
const QByteArray FirstLine("orvendal installation journal 1");
constexpr qint64 MaxBytes = 64 * 1024 * 1024;

// The journal is the program's own file, but nothing read from a disk may lead a file step
// outside the installation: its paths keep to the rules the manifest's rows kept to, and split
// back into the directory and name they were written as.
bool staysInside(const QString &directory, const QString &name) {
    const ManifestPath split = splitManifestPath(directory + name);
    return !manifestPathProblem(directory + name) && split.directory == directory && split.name == name;
}

} // namespace

InstallJournal::InstallJournal(const QString &updateDir)
    : m_path(updateDir + fileName())
    , m_directory(updateDir) {}

QString InstallJournal::fileName() {
    return InstallationFile::Journal;
}

// Nothing is escaped: a tab or line break inside a field would change the field count, and read()
// would refuse the journal.
bool InstallJournal::write(const JournalRecord &record) const {
    QByteArray out = FirstLine + '\n';
    out += "version\t" + record.version.toUtf8() + '\n';
    if (record.signedAt)
        out += "signed-at\t" + QByteArray::number(*record.signedAt) + '\n';
    for (const JournalFile &f : record.files) {
        // For example "file, 1, md5, -, bin/, tool" with tabs between makes six fields; the dash
        // stands for no SHA-256, and an empty directory still keeps its field.
        out += "file\t" + QByteArray(f.hadOld ? "1" : "0") + '\t' + f.md5.toUtf8() + '\t' +
               (f.sha256.isEmpty() ? QByteArray("-") : f.sha256.toUtf8()) + '\t' + f.directory.toUtf8() +
               '\t' + f.name.toUtf8();
        // Only a file staged by path says so: a release without repeated names writes the
        // journal as it always was.
        if (f.stagedByPath)
            out += "\tby-path";
        out += '\n';
    }
    for (const JournalRemoval &r : record.removals)
        out += "gone\t" + r.md5.toUtf8() + '\t' + (r.sha256.isEmpty() ? QByteArray("-") : r.sha256.toUtf8()) +
               '\t' + r.directory.toUtf8() + '\t' + r.name.toUtf8() + '\n';
    // The last line says the journal is whole.
    out += "end\n";
    return platform::replaceFileContents(m_path, out);
}

std::optional<InstallJournal::Read> InstallJournal::read() const {
    QFile file(m_path);
    if (!QFileInfo(m_path).isFile())
        return std::nullopt;
    Read result;
    // Set before the first check, so that each early return below reports damage.
    result.damaged = true;
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxBytes)
        return result;
    // The final line break leaves an empty last piece after "end", so the shortest journal gives
    // three pieces: header, "end" and the empty one.
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 3 || lines.first() != FirstLine || !lines.last().isEmpty() ||
        lines.at(lines.size() - 2) != "end")
        return result;
    JournalRecord record;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QList<QByteArray> fields = lines.at(i).split('\t');
        if (fields.first() == "version" && fields.size() == 2) {
            record.version = QString::fromUtf8(fields.at(1));
        } else if (fields.first() == "signed-at" && fields.size() == 2) {
            bool ok = false;
            record.signedAt = fields.at(1).toLongLong(&ok);
            if (!ok)
                return result;
        } else if (fields.first() == "file" &&
                   (fields.size() == 6 || (fields.size() == 7 && fields.at(6) == "by-path"))) {
            JournalFile f{QString::fromUtf8(fields.at(4)),
                          QString::fromUtf8(fields.at(5)),
                          fields.at(1) == "1",
                          QString::fromUtf8(fields.at(2)),
                          fields.at(3) == "-" ? QString() : QString::fromUtf8(fields.at(3)),
                          fields.size() == 7};
            if (!staysInside(f.directory, f.name))
                return result;
            record.files.append(f);
        } else if (fields.first() == "gone" && fields.size() == 5) {
            JournalRemoval r{QString::fromUtf8(fields.at(3)), QString::fromUtf8(fields.at(4)),
                             QString::fromUtf8(fields.at(1)),
                             fields.at(2) == "-" ? QString() : QString::fromUtf8(fields.at(2))};
            if (!staysInside(r.directory, r.name))
                return result;
            record.removals.append(r);
        } else {
            // An unknown line is not skipped: recovery working from part of the list would leave
            // files half changed.
            return result;
        }
    }
    result.record = record;
    result.damaged = false;
    return result;
}

// The directory is synced only after the file is gone, which makes the removal itself last.
bool InstallJournal::remove() const {
    return platform::removeFile(m_path) && platform::syncDirectory(m_directory);
}
