#include "FileTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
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

    table.append({QStringLiteral("a.dll"), QStringLiteral("AAAA"), FileStatus::Ready, QString()});
    table.append(
        {QStringLiteral("b.dll"), QStringLiteral("BBBB"), FileStatus::Ready, QStringLiteral("sub/")});
    table.append({QStringLiteral("c.dll"), QStringLiteral("CCCC"), FileStatus::Ready, QString()});
    table.setStatus(1, FileStatus::Download);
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

// Planning fills the table and drops its current files in batches: the view hears of each batch
// as one reset, with the rows as they stand at its end, and not of every row (which made it
// restart a timer for each of 100,000 files).
TEST(FileRows, TheViewHearsOfABatchOnce) {
    FileTable table;
    FileTableModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.setObserver(&model);
    table.append({QStringLiteral("old.dll"), QStringLiteral("0000"), FileStatus::Ready, QString()});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    {
        const FileTable::Batch outer(table);
        table.clear();
        for (int i = 0; i < 5; ++i)
            table.append(
                {QStringLiteral("f%1.dll").arg(i), QStringLiteral("AAAA"), FileStatus::Ready, QString()});
        {
            const FileTable::Batch inner(table); // nested: still one reset, at the outer end
            table.remove(3);
            table.setStatus(1, FileStatus::Download);
        }
        EXPECT_EQ(resets.count(), 0) << "nothing before the batch ends";
    }
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count() + removed.count() + changed.count(), 0);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(rowOf(model, 1), QStringList({"f1.dll", "AAAA", "download", ""}));
    EXPECT_EQ(rowOf(model, 3), QStringList({"f4.dll", "AAAA", "ready", ""}));

    table.remove(0); // after the batch, row by row again
    EXPECT_EQ(removed.count(), 1);
    table.setObserver(nullptr);
}

namespace {

QStringList fieldsOf(const FileRow &row) {
    return {row.name,
            row.md5,
            statusText(row.status),
            row.directory,
            QString::number(int(row.installed)),
            row.sha256,
            QString::number(row.size)};
}

} // namespace

// The table keeps its rows packed (texts in one pool, directories shared); every row must come
// back as it went in, through removals from the middle, changes, and a table cleared and filled
// again.
TEST(FileRows, EveryRowComesBackAsItWentIn) {
    const QString sha(64, u'a');
    std::vector<FileRow> rows = {
        {"a.dll", "0123456789ABCDEF", FileStatus::Ready, ""},
        {"b.dll", " ", FileStatus::Ready, "sub/"},
        {"数据.pak", "FEDCBA9876543210", FileStatus::Ready, "sub/"},
        {"c", "x", FileStatus::Ready, "other/deeper/"},
        {"d.txt", "", FileStatus::Ready, "sub/"}, // a directory seen before, not just before
        {QString(70000, u'n'), "0000000000000000", FileStatus::Ready, ""},
        // Digests kept as bytes where they can be, as texts where they cannot: each must come
        // back as the very text that went in.
        {"e.bin", "数字", FileStatus::Ready, "sub/"},
        {"f.bin", "0123456789ABCDEF", FileStatus::Ready, "sub/"},
        {"g.bin", "ÄÖÜ", FileStatus::Ready, "sub/"},
        {"h.bin", "0123456789abcdef", FileStatus::Ready, "sub/"}, // lower case: kept as it is
    };
    rows[6].sha256 = QString(64, u'A');
    rows[7].sha256 = QStringLiteral("0123456789abcdeF") + QString(48, u'0');
    rows[8].sha256 = QStringLiteral("0123456789abcdef") + QString(48, u'9');
    rows[1].sha256 = sha;
    rows[2].size = 5'000'000'000;
    rows[3].size = 0;
    rows[5].sha256 = sha;

    FileTable table;
    table.setDirectories("/app/", "/app/Update/");
    for (int round = 0; round < 2; ++round) {
        table.clear();
        std::vector<FileRow> expected = rows;
        for (const FileRow &row : rows)
            table.append(row);
        table.remove(0);
        expected.erase(expected.begin());
        table.remove(2);
        expected.erase(expected.begin() + 2);
        table.setStatus(0, FileStatus::Complete);
        expected[0].status = FileStatus::Complete;
        table.setStatus(2, FileStatus::Download);
        expected[2].status = FileStatus::Download;
        table.setInstalled(1, Installed::BackedUp);
        expected[1].installed = Installed::BackedUp;

        ASSERT_EQ(table.rowCount(), int(expected.size()));
        for (int i = 0; i < table.rowCount(); ++i) {
            EXPECT_EQ(fieldsOf(table.row(i)), fieldsOf(expected[i])) << "row " << i;
            EXPECT_EQ(table.name(i), expected[i].name);
            EXPECT_EQ(table.directory(i), expected[i].directory);
            EXPECT_EQ(table.installedPath(i), "/app/" + expected[i].directory + expected[i].name);
            EXPECT_EQ(table.backupPath(i), "/app/" + expected[i].directory + expected[i].name + ".bak");
            EXPECT_EQ(table.stagedPath(i), "/app/Update/" + expected[i].name);
            EXPECT_EQ(table.directoryPath(i), "/app/" + expected[i].directory);
        }
    }
}
