#pragma once

// The pauses a run makes so that its progress can be followed: a fixed pause at each step, and
// one after each row of the download and installation loops. For a release of up to
// DesignedRows rows every pause is the designed one. Above that, the pauses of one loop add up to
// LoopBoundMs, spread evenly over its rows: 200 ms a row would hold a release of 1,000 files for
// over six minutes where the work takes seconds. A run that pauses not at all makes no pause.
class Pacing {
public:
    static constexpr int RowMs = 200;
    static constexpr int LoopBoundMs = 5000;
    static constexpr int DesignedRows = LoopBoundMs / RowMs;

    explicit Pacing(bool pauses = true)
        : m_pauses(pauses) {}

    bool pauses() const { return m_pauses; }
    // A fixed pause of `designedMs`, as designed or none.
    int fixed(int designedMs) const { return m_pauses ? designedMs : 0; }
    // The pause after `row` (from 0) of a loop over `rows` rows: RowMs up to DesignedRows rows;
    // for more, the rows share the bound so that the loop's pauses add up to it exactly (a row's
    // pause may then be 0).
    int afterRow(int row, int rows) const;

private:
    bool m_pauses;
};
