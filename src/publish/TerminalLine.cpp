/*
 * Rewrites a status line on stderr with terminfo strings. forStderr must come first: it loads the
 * terminal's entry, from which the strings used by show come.
 */
#include "TerminalLine.h"

#include <cstdio>
#include <unistd.h>

// Last: term.h defines many short names as macros.
#include <curses.h>
#include <term.h>

namespace {

int putToStderr(int c) {
    return std::fputc(c, stderr);
}

const char *capability(const char *name) {
    const char *value = tigetstr(name);
    // tigetstr returns -1 for a name that is no string capability and null for an absent one; both
    // become null.
    return value == reinterpret_cast<const char *>(-1) ? nullptr : value;
}

} // namespace

std::unique_ptr<TerminalLine> TerminalLine::forStderr() {
    if (!isatty(STDERR_FILENO))
        return nullptr;
    // Given a place for the error, setupterm returns on failure instead of ending the program.
    int error = 0;
    if (setupterm(nullptr, STDERR_FILENO, &error) != OK)
        return nullptr;
    const char *toStart = capability("cr");
    const int width = tigetnum("cols");
    if (!toStart || width < 20)
        return nullptr;
    return std::unique_ptr<TerminalLine>(new TerminalLine(toStart, capability("el"), width));
}

TerminalLine::TerminalLine(const char *toStart, const char *clearToEnd, int width)
    : m_toStart(toStart)
    , m_clearToEnd(clearToEnd)
    , m_columns(width) {}

void TerminalLine::show(const QString &text) {
    tputs(m_toStart, 1, putToStderr);
    // Without a clearing string, spaces cover the older text. On 80 columns it pads to 79, so the
    // cursor does not wrap.
    const QString shown = m_clearToEnd ? text : text.leftJustified(m_columns - 1);
    std::fputs(shown.toLocal8Bit().constData(), stderr);
    if (m_clearToEnd)
        tputs(m_clearToEnd, 1, putToStderr);
    std::fflush(stderr);
}

void TerminalLine::end() {
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
