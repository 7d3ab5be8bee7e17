/*
 * Passes the file table's change notices on to Qt's views and answers their questions straight
 * from the table, keeping no rows of its own. The notices before and after a reset, append or
 * removal must come in pairs, because Qt's begin and end calls do.
 */
#include "FileTableModel.h"

namespace {
constexpr int Columns = 4;
} // namespace

FileTableModel::FileTableModel(const FileTable &table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_table(table) {}

int FileTableModel::rowCount(const QModelIndex &parent) const {
    // The table is flat: a cell, as a valid parent, has no child rows.
    return parent.isValid() ? 0 : m_table.rowCount();
}

int FileTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant FileTableModel::data(const QModelIndex &index, int role) const {
    // The index check also refuses a row past the end, before the table is asked for it.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const FileRow &row = m_table.row(index.row());
    switch (index.column()) {
    case 0:
        return row.name;
    case 1:
        return row.md5;
    case 2:
        return statusText(row.status);
    case 3:
        return row.directory;
    default:
        return {};
    }
}

QVariant FileTableModel::headerData(int, Qt::Orientation, int) const {
    return {};
}

void FileTableModel::rowsAboutToBeReset() {
    beginResetModel();
}

void FileTableModel::rowsReset() {
    endResetModel();
}

void FileTableModel::rowAboutToBeAppended(int index) {
    // First and last are inclusive, so 5 and 5 announce one row.
    beginInsertRows(QModelIndex(), index, index);
}

void FileTableModel::rowAppended(int) {
    endInsertRows();
}

void FileTableModel::rowAboutToBeRemoved(int index) {
    beginRemoveRows(QModelIndex(), index, index);
}

void FileTableModel::rowRemoved(int) {
    endRemoveRows();
}

void FileTableModel::rowChanged(int index) {
    // Covers columns 0 to 3, the last one included.
    emit dataChanged(this->index(index, 0), this->index(index, Columns - 1), {Qt::DisplayRole});
}
