#pragma once

#include "run/FileTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// What an update will write on each file system it touches, against what each can still take.
// The bytes still to download go into the update directory; every new file is copied into place
// beside the file it replaces, whose backup costs nothing more (a rename or a link). A size the
// manifest does not give and no staged copy shows counts nothing: the run is never stopped on
// a guess.
class DiskRoom {
public:
    struct Place {
        QString folder; // the folder named to the user: the installation's, else the update directory
        QString volume;
        qint64 needed = 0;
        qint64 freeBytes = 0;
        bool fits() const { return needed <= freeBytes; }
    };

    // Both directories end with '/'.
    DiskRoom(const QString &appDir, const QString &updateDir);

    // The rows of `files` still to download and to put in place.
    void count(const FileTable &files);
    // The places with their needs, the installation's first.
    const QList<Place> &places() const { return m_places; }
    // The first place that cannot take what it needs.
    std::optional<Place> shortOfRoom() const;
    // The place of the directory row k is installed in.
    std::optional<Place> placeOfRow(const FileTable &files, int k);

private:
    // The place of a directory (it or the nearest one above it that exists), made on first use:
    // its index, or -1 when the system cannot tell.
    qsizetype placeOf(const QString &directory);

    QString m_appDir;
    QString m_updateDir;
    QList<Place> m_places;
    // Place by row directory, so that a release of many files asks the system once a directory.
    QHash<QString, qsizetype> m_byDirectory;
};

// A number of bytes as people read it ("3.4 MB"), rounded up so that a need is never shown less
// than it is, or down for what is free.
QString sizeText(qint64 bytes, bool roundUp = true);

// The directory that is `directory` or the nearest one above it that exists, ending with '/'.
QString nearestExistingDirectory(const QString &directory);
