#include "Pacing.h"

#include <QtGlobal>

int Pacing::afterRow(int row, int rows) const {
    if (!m_pauses || rows <= 0)
        return 0;
    if (rows <= DesignedRows)
        return RowMs;
    // The bound's share up to the end of this row, less its share up to the row's start: the
    // shares never lose a millisecond to rounding, whatever the number of rows.
    const auto upTo = [rows](qint64 end) { return int(qint64(LoopBoundMs) * end / rows); };
    return upTo(row + 1) - upTo(row);
}
