#include "FileTableModel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

QStringList rowOf(const FileTableModel &model, int row) {
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

// ListView1 reads the run's file table through this model. The tester checks, at every
// signal, that what the model says matches what it holds before and after each change: a row
// announced after it was added, or gone before its removal was announced, fails here.
TEST(FileRows, TheViewFollowsEveryChangeOfTheTable) {
    FileTable table;
    FileTableModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.setObserver(&model);

    table.append({QStringLiteral("a.dll"), QStringLiteral("AAAA"), FileTable::Ready, QString()});
    table.append({QStringLiteral("b.dll"), QStringLiteral("BBBB"), FileTable::Ready, QStringLiteral("sub/")});
    table.append({QStringLiteral("c.dll"), QStringLiteral("CCCC"), FileTable::Ready, QString()});
    table.setStatus(1, FileTable::Download);
    table.remove(0);

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowOf(model, 0), QStringList({"b.dll", "BBBB", "download", "sub/"}));
    EXPECT_EQ(rowOf(model, 1), QStringList({"c.dll", "CCCC", "ready", ""}));
    EXPECT_FALSE(model.index(2, 0).data().isValid()) << "no row past the end";
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid()) << "the columns have no titles";

    table.clear();
    EXPECT_EQ(model.rowCount(), 0);
    table.setObserver(nullptr);
}
