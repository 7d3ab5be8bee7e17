// The pacing rule of the download and installation loops: the designed pause a row for a release
// of a few dozen files, and for more a loop's pauses adding up to the bound, spread over its
// rows; a run that pauses not at all makes no pause, fixed or per row.
#include "run/Pacing.h"

#include <QList>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace {

QList<int> rowPauses(const Pacing &pacing, int rows) {
    QList<int> pauses;
    for (int i = 0; i < rows; ++i)
        pauses.append(pacing.afterRow(i, rows));
    return pauses;
}

TEST(Pacing, RowCountsToPausesPerRow) {
    const struct {
        int rows;
        int lowest;
        int highest;
        int total;
    } cases[] = {
        {1, 200, 200, 200},   {2, 200, 200, 400},   {10, 200, 200, 2000}, {25, 200, 200, 5000},
        {26, 192, 193, 5000}, {36, 138, 139, 5000}, {50, 100, 100, 5000}, {1000, 5, 5, 5000},
        {3000, 1, 2, 5000},   {10000, 0, 1, 5000},  {100000, 0, 1, 5000}, {1000000, 0, 1, 5000},
    };
    const Pacing pacing;
    for (const auto &c : cases) {
        const QList<int> pauses = rowPauses(pacing, c.rows);
        EXPECT_EQ(*std::min_element(pauses.begin(), pauses.end()), c.lowest) << c.rows << " rows";
        EXPECT_EQ(*std::max_element(pauses.begin(), pauses.end()), c.highest) << c.rows << " rows";
        EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), qint64(0)), c.total) << c.rows << " rows";
    }
}

// Spread, not bunched: every stretch of the loop rests about as long as any other, so the bar
// moves evenly and the window is kept alive throughout (at most every 20th row unpaused in a
// row at 100,000 rows).
TEST(Pacing, TheBoundIsSpreadEvenlyOverTheRows) {
    const Pacing pacing;
    for (const int rows : {30, 1000, 10000, 100000}) {
        const QList<int> pauses = rowPauses(pacing, rows);
        const int tenth = rows / 10;
        for (int part = 0; part < 10; ++part) {
            const qint64 share = std::accumulate(pauses.begin() + part * tenth,
                                                 pauses.begin() + (part + 1) * tenth, qint64(0));
            EXPECT_NEAR(double(share), Pacing::LoopBoundMs / 10.0, 20.0) << rows << " rows, part " << part;
        }
        int unpaused = 0;
        int longestUnpaused = 0;
        for (const int pause : pauses) {
            unpaused = pause == 0 ? unpaused + 1 : 0;
            longestUnpaused = std::max(longestUnpaused, unpaused);
        }
        EXPECT_LE(longestUnpaused, rows / Pacing::LoopBoundMs) << rows << " rows";
    }
}

TEST(Pacing, ARunThatPausesNotAtAllMakesNoPause) {
    const Pacing none(false);
    for (const int rows : {1, 25, 1000})
        EXPECT_EQ(rowPauses(none, rows), QList<int>(rows, 0)) << rows << " rows";
    EXPECT_EQ(none.fixed(500), 0);
    EXPECT_EQ(Pacing().fixed(500), 500);
    EXPECT_TRUE(Pacing().pauses());
}

} // namespace
