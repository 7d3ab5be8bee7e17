#pragma once

#include "run/FileTable.h"

#include <QAbstractTableModel>

// ListView1's rows: the run's file table itself, read where the view asks for a cell. An item
// of its own for every row, copying the row's texts, doubled the memory a large manifest
// took. Columns: name, MD5 text, status, directory.
class FileTableModel : public QAbstractTableModel, public FileTable::Observer {
public:
    explicit FileTableModel(const FileTable &table, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The columns have no titles, as designed.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void rowsAboutToBeReset() override;
    void rowsReset() override;
    void rowAboutToBeAppended(int index) override;
    void rowAppended(int index) override;
    void rowAboutToBeRemoved(int index) override;
    void rowRemoved(int index) override;
    void rowChanged(int index) override;

private:
    const FileTable &m_table;
};
