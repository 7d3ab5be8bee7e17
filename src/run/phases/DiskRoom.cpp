#include "DiskRoom.h"

#include "platform/DiskSpace.h"
#include "run/sources/FileSource.h"

#include <QFileInfo>
#include <cmath>

namespace {

qint64 fileSize(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

QString nearestExistingDirectory(const QString &directory) {
    QString dir = directory;
    while (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        if (dir.endsWith(u'/'))
            dir.chop(1);
        const qsizetype slash = dir.lastIndexOf(u'/');
        dir = slash <= 0 ? QStringLiteral("/") : dir.left(slash + 1);
    }
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

DiskRoom::DiskRoom(const QString &appDir, const QString &updateDir)
    : m_appDir(appDir)
    , m_updateDir(updateDir) {
    // The installation's file system is named by the installation's folder, whichever row
    // finds it first.
    placeOf(appDir);
    placeOf(updateDir);
}

qsizetype DiskRoom::placeOf(const QString &directory) {
    if (const auto known = m_byDirectory.constFind(directory); known != m_byDirectory.constEnd())
        return *known;
    const QString existing = nearestExistingDirectory(directory);
    const std::optional<platform::Volume> volume = platform::volumeOf(existing);
    qsizetype at = -1;
    if (volume) {
        for (qsizetype i = 0; i < m_places.size() && at < 0; ++i) {
            if (m_places.at(i).volume == volume->id)
                at = i;
        }
        if (at < 0) {
            m_places.append({existing, volume->id, 0, volume->freeBytes});
            at = m_places.size() - 1;
        }
    }
    m_byDirectory.insert(directory, at);
    return at;
}

void DiskRoom::count(const FileTable &files) {
    // By index: a row in a directory of its own may add a place, and move the others.
    const qsizetype staging = placeOf(m_updateDir);
    for (int k = 0; k < files.rowCount(); ++k) {
        const FileRow row = files.row(k);
        const QString staged = files.stagedPath(k);
        qint64 installs = row.size;
        if (row.status == FileStatus::Ready) {
            // What an earlier run fetched of it already lies there and is taken up again.
            if (staging >= 0 && row.size > 0)
                m_places[staging].needed += std::max<qint64>(0, row.size - fileSize(staged + PartSuffix));
        } else if (installs < 0) {
            installs = fileSize(staged);
        }
        if (installs <= 0)
            continue;
        if (const qsizetype place = placeOf(m_appDir + row.directory); place >= 0)
            m_places[place].needed += installs;
    }
}

std::optional<DiskRoom::Place> DiskRoom::shortOfRoom() const {
    for (const Place &place : m_places) {
        if (!place.fits())
            return place;
    }
    return std::nullopt;
}

std::optional<DiskRoom::Place> DiskRoom::placeOfRow(const FileTable &files, int k) {
    const qsizetype place = placeOf(m_appDir + files.directory(k));
    return place >= 0 ? std::optional<Place>(m_places.at(place)) : std::nullopt;
}

QString sizeText(qint64 bytes, bool roundUp) {
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(std::max<qint64>(bytes, 0));
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const double tenths = roundUp ? std::ceil(value * 10) : std::floor(value * 10);
    return QStringLiteral("%1 %2").arg(tenths / 10, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
