// The path check on arbitrary text. A path it accepts never leads out of the installation
// directory, whatever separators, dots, colons or control characters it holds: neither the
// installed file, nor its backup, nor its staged copy in the update directory (flat, or below
// by-path/ for a file whose name repeats). One it does not
// refuse as one of the installation's own files is none of them: not Config.ini or the lock, not
// Update/ or in it, no backup's name, and not staged as the journal.
#include "FuzzCheck.h"
#include "manifest/ManifestPath.h"
#include "manifest/StagingLayout.h"
#include "run/FileTable.h"

#include <QDir>

namespace {

const QString AppDir = QStringLiteral("/installation/");
const QString UpdateDir = QStringLiteral("/installation/Update/");

// Where the system takes a path: "." and ".." resolved, repeated separators folded.
bool staysBelow(const QString &path, const QString &directory) {
    const QString resolved = QDir::cleanPath(path);
    return resolved.startsWith(directory) && resolved.size() > directory.size();
}

void check(const QString &path) {
    const ManifestPath split = splitManifestPath(path);
    QString whole = path;
    whole.replace(u'\\', u'/');
    FUZZ_REQUIRE(split.directory + split.name == whole, "the split keeps every character", shown(path));
    FUZZ_REQUIRE(!split.name.contains(u'/') && !split.name.contains(u'\\') && !split.name.contains(u':'),
                 "the name holds no separator", shown(path));

    if (manifestPathProblem(path))
        return;
    FUZZ_REQUIRE(staysBelow(AppDir + whole, AppDir), "an accepted path stays in the installation",
                 shown(path));
    FUZZ_REQUIRE(!path.contains(u':'), "an accepted path names no drive or stream", shown(path));
    FUZZ_REQUIRE(!split.name.isEmpty() && split.name != QLatin1String(".") &&
                     split.name != QLatin1String(".."),
                 "an accepted path names a file", shown(path));

    FileTable table;
    table.setDirectories(AppDir, UpdateDir);
    table.append({split.name, QString(), FileStatus::Ready, split.directory});
    FUZZ_REQUIRE(staysBelow(table.installedPath(0), AppDir), "the installed file lies in the installation",
                 shown(table.installedPath(0)));
    FUZZ_REQUIRE(staysBelow(table.backupPath(0), AppDir), "the backup lies in the installation",
                 shown(table.backupPath(0)));
    FUZZ_REQUIRE(QDir::cleanPath(table.stagedPath(0)) == UpdateDir + split.name,
                 "the staged copy lies directly in the update directory", shown(table.stagedPath(0)));
    // Staged by path (its name repeats in the release): below by-path/, never above it.
    FileRow byPath{split.name, QString(), FileStatus::Ready, split.directory};
    byPath.stagedByPath = true;
    table.append(byPath);
    const QString byPathDir = UpdateDir + ByPathDirectory + u'/';
    FUZZ_REQUIRE(staysBelow(table.stagedPath(1), byPathDir) &&
                     QDir::cleanPath(table.stagedPath(1)) == table.stagedPath(1) &&
                     QDir::cleanPath(table.stagedPath(1)).endsWith(u'/' + split.name),
                 "a copy staged by path lies below by-path/ under its own name", shown(table.stagedPath(1)));

    // The installation's own files, read a second way: where the system puts the file, in the
    // folded case that the file systems many installations lie on compare in.
    if (installationFileProblem(path))
        return;
    const QString installed = QDir::cleanPath(table.installedPath(0)).mid(AppDir.size()).toCaseFolded();
    FUZZ_REQUIRE(installed != QLatin1String("config.ini") &&
                     installed != QLatin1String("orvendal-updater.lock"),
                 "a path not refused as the installation's own is not its settings or its lock", shown(path));
    FUZZ_REQUIRE(installed != QLatin1String("update") && !installed.startsWith(QLatin1String("update/")),
                 "a path not refused as the installation's own is not in Update/", shown(path));
    FUZZ_REQUIRE(!installed.endsWith(QLatin1String(".bak")),
                 "a path not refused as the installation's own is no backup's", shown(path));
    FUZZ_REQUIRE(split.name.toCaseFolded() != QLatin1String("orvendal-installation.journal"),
                 "a path not refused as the installation's own is not staged as the journal", shown(path));
    FUZZ_REQUIRE(split.name.toCaseFolded() != QLatin1String("orvendal-kept-manifest"),
                 "a path not refused as the installation's own is not staged over the kept manifest",
                 shown(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = bytesOf(data, size);
    check(QString::fromLatin1(bytes));
    check(QString::fromUtf8(bytes));
    return 0;
}
