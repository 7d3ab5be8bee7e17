/*
 * Counts the finished files and bytes of a long step and reports them on stderr at intervals. The
 * caller gives the totals at construction and calls advance once per finished file. The destructor
 * prints the closing line, so the object's scope must end when the step does.
 */
#include "Progress.h"

#include <cstdio>

Progress::Progress(QString doing, qint64 files, qint64 bytes)
    : m_doing(std::move(doing))
    , m_files(files)
    , m_bytes(bytes) {
    m_sincePrint.start();
}

Progress::~Progress() {
    // Once the step has said where it was, it also says that it finished.
    if (m_printed && m_filesDone == m_files)
        print();
}

void Progress::advance(qint64 bytes) {
    ++m_filesDone;
    m_bytesDone += bytes;
    // The last file is left to the destructor, which would otherwise print the same totals again.
    if (m_sincePrint.elapsed() >= 1000 && m_filesDone < m_files) {
        print();
        m_sincePrint.restart();
    }
}

void Progress::print() {
    m_printed = true;
    const QString line = QStringLiteral("orvendal-publish: %1 %2 of %3 files, %4 of %5\n")
                             .arg(m_doing)
                             .arg(m_filesDone)
                             .arg(m_files)
                             .arg(sizeText(m_bytesDone), sizeText(m_bytes));
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString sizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 30))
        return QString::number(double(bytes) / double(qint64(1) << 30), 'f', 1) + QStringLiteral(" GiB");
    if (bytes >= (qint64(1) << 20))
        return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
    // Integer division rounds down here: 2047 bytes read as 1 KiB.
    if (bytes >= 1024)
        return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}
