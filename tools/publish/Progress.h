#pragma once

#include <QElapsedTimer>
#include <QString>

// Tells on stderr how far a long step has got, at most once a second, so a release of
// thousands of files or gigabytes does not look hung. A short step prints nothing.
class Progress {
public:
    Progress(QString doing, qint64 files, qint64 bytes);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // One more file is done.
    void advance(qint64 bytes);

private:
    void print();

    QString m_doing;
    qint64 m_files;
    qint64 m_bytes;
    qint64 m_filesDone = 0;
    qint64 m_bytesDone = 0;
    bool m_printed = false;
    QElapsedTimer m_sincePrint;
};

// 1.5 GiB, 200 KiB, 12 bytes.
QString sizeText(qint64 bytes);
