#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <clocale>

// The mark that makes a settings file UTF-16.
inline const QByteArray Utf16Bom("\xFF\xFE", 2);
// A default no file gives, to tell an absent key from any value.
inline const QString Absent = QStringLiteral("\x01absent\x01");

// The settings file the INI targets read and write: one per fuzzing process, in memory where
// the system offers it, rewritten for every input.
class FuzzFile {
public:
    FuzzFile()
        : m_dir((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                QStringLiteral("/orvendal-fuzz-XXXXXX")) {
        // 8-bit files are read in the locale's encoding, as on a desktop.
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    QString path(const QString &name = QStringLiteral("Config.ini")) const { return m_dir.filePath(name); }

    void write(const QByteArray &bytes, const QString &name = QStringLiteral("Config.ini")) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }

    QByteArray read(const QString &name = QStringLiteral("Config.ini")) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return file.readAll();
    }

private:
    QTemporaryDir m_dir;
};
