#pragma once

#include "manifest/FileDigests.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Reading and copying release files in chunks, hashing as they pass, telling each chunk's
// size to progress so a single large file shows how far it has got.
using ChunkDone = std::function<void(qint64 bytes)>;

// The whole MD5 digest of a file, expected to hold expectedSize bytes (it may not: it is read
// to its end). Throws PublishRefused naming the file when it cannot be read.
QByteArray md5DigestOfFile(const QString &path, qint64 expectedSize, const ChunkDone &chunkDone);

// The MD5 digest and the SHA-256 of a file, from one read, as md5DigestOfFile reads it.
FileDigests digestsOfReleaseFile(const QString &path, qint64 expectedSize, const ChunkDone &chunkDone);

// Copies source to target and keeps the copy only when the bytes that went out have the
// expected digest: a file changed while it is published must not reach users. A file that is
// replacing another is written beside it and renamed into place, so the FTP server never
// serves it half written; a new one is written in place, since no manifest names it yet. Not
// synced: syncDirectory() does that once for all copies. Throws PublishError.
void copyChecked(const QString &source, const QString &target, const QByteArray &digest, bool replacing,
                 const ChunkDone &chunkDone);

// Flushes everything written to the file system that holds dir to the disk.
void syncDirectory(const QString &dir);
