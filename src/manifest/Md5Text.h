#pragma once

#include <QByteArray>
#include <QString>

// The 16-character form in which manifests carry MD5 values: for each of the 16 digest bytes
// in order, the upper-case hexadecimal digit of its upper four bits.
QString md5TextFromDigest(const QByteArray &digest);

// The MD5 text of a file's whole content, read in chunks so memory stays small whatever the
// file's size. Throws FileOpenError for a file that cannot be read (missing, a directory).
QString md5TextOfFile(const QString &path);
