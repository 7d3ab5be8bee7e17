#pragma once

#include <QString>
#include <memory>

// One line of the terminal on stderr, rewritten in place with the control strings of the
// terminal's own terminfo entry (ncurses), so it works on whatever terminal the maker uses.
class TerminalLine {
public:
    // Nothing when stderr is not a terminal, or its entry cannot return to the line's start.
    static std::unique_ptr<TerminalLine> forStderr();

    int columns() const { return m_columns; }
    // Replaces what the line shows.
    void show(const QString &text);
    // Leaves the line as it is and goes to the next.
    void end();

private:
    TerminalLine(const char *toStart, const char *clearToEnd, int width);

    const char *m_toStart;
    const char *m_clearToEnd; // may be null: the text is padded to the width instead
    int m_columns;
};
