#pragma once

#include <QList>
#include <QString>

// The entries of one directory with their types, read from the directory itself: the type
// readdir() gives and the size from a status call relative to the directory cost a release of
// 100,000 files a fraction of what QFileInfo's status call on each full path does.
struct DirEntry {
    QString name;
    enum Type { Dir, File, Link, Other } type = Other;
    qint64 size = 0; // of a regular file
};

// Without "." and "..". Throws PublishRefused when the directory cannot be read.
QList<DirEntry> readDirectory(const QString &path);
