#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>

// The window's measures and colours as it is shown, which the designed form (681 x 460) does
// not have: start-up and the reveal of a silent run's window both use them.
namespace layout {

inline constexpr int VisibleWidth = 485;
inline constexpr int VisibleHeight = 403;
// The window's own colour, which the opaque labels show, and the painted body.
inline const QColor WindowColour(239, 235, 222);
// Where the status line must end: as far from the window's right edge as it begins from the
// left one.
inline constexpr int StatusLineRight = VisibleWidth - 20;
// The progress bar's picture at 100 %.
inline constexpr int FullBarWidth = 431;

// The notes pane as designed; where the screen is too low for the whole window, it gives up
// the height the window lacks, down to a few lines, and the controls below it move up.
inline constexpr int NotesHeight = 196;
inline constexpr int LeastNotesHeight = 48;

// The window's height in an area of the screen this high: the designed height where it fits.
inline int fittedHeight(int areaHeight) {
    const int lack = std::max(0, VisibleHeight - areaHeight);
    return VisibleHeight - std::min(lack, NotesHeight - LeastNotesHeight);
}

// Where a window of this size at `wanted` stands inside `area`, moved in by as little as it
// takes. One larger than the area keeps its top left corner in: the caption and the notes'
// beginning stay in sight.
inline QPoint keptInside(QPoint wanted, QSize size, const QRect &area) {
    const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - size.height()));
    return QPoint(x, y);
}

// A window of this size centred in `area`, and inside it.
inline QPoint centredIn(QSize size, const QRect &area) {
    return keptInside(QPoint(area.left() + (area.width() - size.width()) / 2,
                             area.top() + (area.height() - size.height()) / 2),
                      size, area);
}

// The state label in the bottom band, for a window of the given size.
inline QRect stateLabelGeometry(int windowWidth, int windowHeight) {
    return QRect(8, windowHeight - 18, windowWidth - 16, 14);
}

} // namespace layout
