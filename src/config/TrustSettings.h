#pragma once

#include <QString>
#include <QStringList>

// Whom an installation trusts to sign its manifest, and for which product.
//
// The keys: those built into the program (ORVENDAL_PUBLIC_KEY, a list), else Config.ini's
// [Update] PublicKey (also a list), which counts only when the build has none; and the keys a
// signed manifest announced, which the installation recorded in [Update] AddedKeys. A key whose
// id is in [Update] RevokedKeys is never trusted again, built in or not. No base key at all:
// the manifest is taken unsigned, and recorded keys change nothing.

// The base keys ("RW..." texts); empty when the manifest is taken unsigned.
QStringList makerPublicKeys(const QString &appDir);
// The keys recorded from announcements, and the ids of the revoked keys (upper-case hex).
QStringList announcedKeys(const QString &appDir);
QStringList revokedKeyIds(const QString &appDir);
// Adds to both records what is not there yet; writes nothing when nothing is new. Throws
// IniWriteError when Config.ini cannot be written.
void recordKeyChanges(const QString &appDir, const QStringList &newKeys, const QStringList &newRevokedIds);

// The product a signed manifest must name: the one built in (ORVENDAL_PRODUCT), else Config.ini's
// [Update] Product; empty when neither names one, and then any product, or none, is taken.
QString expectedProduct(const QString &appDir);

// A list in one value: entries separated by blanks, commas or semicolons.
QStringList listOf(const QString &value);
