// The progress line on a Windows console: the console itself says whether stderr is one and how
// wide it is, and a carriage return goes back to the line's start on every console.
#include "TerminalLine.h"

#include <cstdio>
#include <windows.h>

std::unique_ptr<TerminalLine> TerminalLine::forStderr() {
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode) ||
        !::GetConsoleScreenBufferInfo(console, &info))
        return nullptr;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width < 20)
        return nullptr;
    // A console that reads control sequences clears the rest of the line; an older one gets the
    // text padded to the width instead.
    const bool sequences = ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return std::unique_ptr<TerminalLine>(new TerminalLine("\r", sequences ? "\x1b[K" : nullptr, width));
}

TerminalLine::TerminalLine(const char *toStart, const char *clearToEnd, int width)
    : m_toStart(toStart)
    , m_clearToEnd(clearToEnd)
    , m_columns(width) {}

void TerminalLine::show(const QString &text) {
    std::fputs(m_toStart, stderr);
    const QString shown = m_clearToEnd ? text : text.leftJustified(m_columns - 1);
    // The console's own code page, which is what it shows.
    std::fputs(shown.toLocal8Bit().constData(), stderr);
    if (m_clearToEnd)
        std::fputs(m_clearToEnd, stderr);
    std::fflush(stderr);
}

void TerminalLine::end() {
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
