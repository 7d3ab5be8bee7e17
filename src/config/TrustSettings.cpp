/*
 * Gathers signing keys, revoked ids and the product name, and writes newly learned keys and ids
 * back. Values compiled in win over Config.ini, which is asked only when they come out empty.
 * Lists are split by listOf() on reading and joined with blanks on writing, so a stored list reads
 * back as the same entries.
 */
#include "TrustSettings.h"

#include "IniFile.h"

#include <QRegularExpression>

namespace {

const QString Section = QStringLiteral("Update");
const QString AddedKeysKey = QStringLiteral("AddedKeys");
const QString RevokedKeysKey = QStringLiteral("RevokedKeys");

// appDir must end with a separator, because the file name is appended to it as it stands.
IniFile configOf(const QString &appDir) {
    return IniFile(appDir + QStringLiteral("Config.ini"));
}

QStringList readList(const QString &appDir, const QString &key) {
    return listOf(configOf(appDir).readString(Section, key, QString()));
}

// The entries of `more` that `list` lacks, appended; true when any was.
bool appendNew(QStringList &list, const QStringList &more, Qt::CaseSensitivity cs) {
    bool grew = false;
    for (const QString &entry : more) {
        // Looks in the list as it grows, so an entry given twice in `more` is appended once.
        if (!list.contains(entry, cs)) {
            list.append(entry);
            grew = true;
        }
    }
    return grew;
}

} // namespace

QStringList listOf(const QString &value) {
    // A run of separators counts as one: "A, B;;C" gives A, B and C, and a blank value gives an
    // empty list.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    return value.split(separators, Qt::SkipEmptyParts);
}

QStringList makerPublicKeys(const QString &appDir) {
    // Judged after splitting, so a built-in text of nothing but blanks or commas counts as none.
    const QStringList builtIn = listOf(QStringLiteral(ORVENDAL_PUBLIC_KEY));
    if (!builtIn.isEmpty())
        return builtIn;
    return readList(appDir, QStringLiteral("PublicKey"));
}

QStringList announcedKeys(const QString &appDir) {
    return readList(appDir, AddedKeysKey);
}

QStringList revokedKeyIds(const QString &appDir) {
    QStringList ids = readList(appDir, RevokedKeysKey);
    for (QString &id : ids)
        id = id.toUpper();
    return ids;
}

void recordKeyChanges(const QString &appDir, const QStringList &newKeys, const QStringList &newRevokedIds) {
    // Both lists in one replacement of the file: a crash never leaves a key announced while the
    // one it replaces is still trusted.
    QList<IniFile::Entry> changes;
    QStringList keys = announcedKeys(appDir);
    // Case tells two keys apart, but not two hexadecimal ids. The whole value is replaced, hence
    // the old entries are read first.
    if (appendNew(keys, newKeys, Qt::CaseSensitive))
        changes.append({Section, AddedKeysKey, keys.join(u' ')});
    QStringList revoked = revokedKeyIds(appDir);
    if (appendNew(revoked, newRevokedIds, Qt::CaseInsensitive))
        changes.append({Section, RevokedKeysKey, revoked.join(u' ')});
    if (!changes.isEmpty())
        configOf(appDir).writeStrings(changes);
}

QString expectedProduct(const QString &appDir) {
    const QString builtIn = QStringLiteral(ORVENDAL_PRODUCT).trimmed();
    if (!builtIn.isEmpty())
        return builtIn;
    return configOf(appDir).readString(Section, QStringLiteral("Product"), QString()).trimmed();
}
