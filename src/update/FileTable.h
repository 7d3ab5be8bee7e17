#pragma once

#include <QTreeWidgetItem>

// A file-table row is a row of ListView1: the file name, then the expected MD5 text, the
// status and the row directory (relative, '/' between and after its levels, empty at the top).
namespace FileTable {

enum Column { Name = 0, Md5 = 1, Status = 2, Directory = 3 };

inline const QString Ready = QStringLiteral("ready");
inline const QString Download = QStringLiteral("download");
inline const QString Complete = QStringLiteral("complete");

inline QString name(const QTreeWidgetItem *row) {
    return row->text(Name);
}
inline QString md5(const QTreeWidgetItem *row) {
    return row->text(Md5);
}
inline QString status(const QTreeWidgetItem *row) {
    return row->text(Status);
}
inline QString directory(const QTreeWidgetItem *row) {
    return row->text(Directory);
}
inline void setStatus(QTreeWidgetItem *row, const QString &status) {
    row->setText(Status, status);
}

// What the installation did to a row's installed file, kept so a rollback restores exactly
// what was there before: Added and Replaced rows hold a file it put in, Replaced and BackedUp
// rows have the old file under ".bak", a KeptOld row still has its old file in place.
enum class Installed { Untouched = 0, Added, Replaced, BackedUp, KeptOld };

inline Installed installed(const QTreeWidgetItem *row) {
    return Installed(row->data(Name, Qt::UserRole).toInt());
}
inline void setInstalled(QTreeWidgetItem *row, Installed what) {
    row->setData(Name, Qt::UserRole, int(what));
}

} // namespace FileTable
