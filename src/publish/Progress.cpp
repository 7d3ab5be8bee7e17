/*
 * Counts how far a step has got and shows it on stderr, as a bar on a terminal or as plain lines
 * elsewhere. A Progress object passes its whole state to the output when it is made, on each
 * change and, through its destructor, at the end. The outputs keep their timing between calls and
 * the standard one is shared, so steps must follow one another, not overlap.
 */
#include "Progress.h"

#include "TerminalLine.h"

#include <algorithm>

namespace {

// Bytes decide when there are any, else files; a step with neither counts as done. Multiplying
// first keeps the integer division from giving 0 until the end: 450 of 1024 gives 43.
int percent(const ProgressState &state) {
    if (state.bytes > 0)
        return int(state.bytesDone * 100 / state.bytes);
    return state.files > 0 ? int(state.filesDone * 100 / state.files) : 100;
}

QString filesText(qint64 count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

} // namespace

QString sizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 30))
        return QString::number(double(bytes) / double(qint64(1) << 30), 'f', 1) + QStringLiteral(" GiB");
    if (bytes >= (qint64(1) << 20))
        return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
    // KiB are cut, not rounded: 2047 bytes show as 1 KiB.
    if (bytes >= 1024)
        return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return bytes == 1 ? QStringLiteral("1 byte") : QString::number(bytes) + QStringLiteral(" bytes");
}

QString progressText(const ProgressState &state) {
    return QStringLiteral("%1% (%2 of %3, %4 of %5)")
        .arg(percent(state))
        .arg(sizeText(state.bytesDone), sizeText(state.bytes))
        .arg(state.filesDone)
        .arg(filesText(state.files));
}

ProgressOutput &ProgressOutput::standard() {
    static std::unique_ptr<ProgressOutput> output = []() -> std::unique_ptr<ProgressOutput> {
        if (std::unique_ptr<TerminalLine> line = TerminalLine::forStderr())
            return std::make_unique<ProgressBar>(std::move(line));
        return std::make_unique<ProgressLines>(stderr, 1000);
    }();
    return *output;
}

ProgressLines::ProgressLines(FILE *to, qint64 intervalMs)
    : m_to(to)
    , m_intervalMs(intervalMs) {}

void ProgressLines::update(const ProgressState &state) {
    // An invalid timer marks a new step, since finish() invalidates it. The first update only
    // starts the clock; with 1000 ms, updates at 400, 1100 and 1500 ms print once, at 1100.
    if (!m_sincePrint.isValid()) {
        m_sincePrint.start();
        m_printed = false;
    }
    if (m_sincePrint.elapsed() >= m_intervalMs) {
        print(state);
        m_sincePrint.restart();
    }
}

void ProgressLines::finish(const ProgressState &state) {
    if (m_printed)
        print(state);
    m_sincePrint.invalidate();
}

void ProgressLines::print(const ProgressState &state) {
    m_printed = true;
    const QString line = QStringLiteral("orvendal-publish: %1 %2\n").arg(state.doing, progressText(state));
    std::fputs(line.toLocal8Bit().constData(), m_to);
    std::fflush(m_to);
}

ProgressBar::ProgressBar(std::unique_ptr<TerminalLine> line)
    : m_line(std::move(line)) {}

// Defined here because unique_ptr needs the complete TerminalLine to delete it, and the header
// only declares it.
ProgressBar::~ProgressBar() = default;

void ProgressBar::update(const ProgressState &state) {
    // The first update of a step draws at once, before the timer is read; finish() ignores the
    // pace, so the last state is shown.
    if (m_drawing && m_sinceDraw.elapsed() < 100)
        return;
    draw(state);
}

void ProgressBar::finish(const ProgressState &state) {
    draw(state);
    m_line->end();
    m_drawing = false;
}

void ProgressBar::draw(const ProgressState &state) {
    const QString label = state.doing.leftJustified(9);
    const QString tail = QStringLiteral(" %1").arg(progressText(state));
    // What is left of the line for the bar, kept for the whole step (the finished text is about
    // the longest); it shrinks first on a narrow terminal.
    ProgressState finished = state;
    finished.bytesDone = state.bytes;
    finished.filesDone = state.files;
    const int tailWidth = int(progressText(finished).size()) + 4;
    // Takes off the last column, which stays free, and two for the brackets. With 80 columns, a
    // label of 9 and a tail of 45, 23 remain, of which 43% fills 9; with 60 columns only 3 remain
    // and the bar is dropped.
    const int width = std::clamp(m_line->columns() - 1 - int(label.size()) - tailWidth - 2, 0, 40);
    QString bar;
    if (width >= 10) {
        const int filled = width * percent(state) / 100;
        bar = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
              QString(width - filled, QLatin1Char('-')) + QLatin1Char(']');
    }
    m_line->show((label + bar + tail).left(std::max(m_line->columns() - 1, 1)));
    m_drawing = true;
    m_sinceDraw.restart();
}

Progress::Progress(QString doing, qint64 bytes, qint64 files, ProgressOutput &output)
    : m_output(output) {
    m_state.doing = std::move(doing);
    m_state.bytes = bytes;
    m_state.files = files;
    m_output.update(m_state);
}

Progress::~Progress() {
    // Also runs when an exception ends the step, so the line then shows the state reached, not
    // 100%.
    m_output.finish(m_state);
}

void Progress::addBytes(qint64 bytes) {
    m_state.bytesDone += bytes;
    m_output.update(m_state);
}

void Progress::fileDone() {
    ++m_state.filesDone;
    m_output.update(m_state);
}

void Progress::set(qint64 bytesDone, qint64 filesDone) {
    m_state.bytesDone = bytesDone;
    m_state.filesDone = filesDone;
    m_output.update(m_state);
}
