#pragma once

#include <QColor>
#include <QRect>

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

// The state label in the bottom band, for a window of the given size.
inline QRect stateLabelGeometry(int windowWidth, int windowHeight) {
    return QRect(8, windowHeight - 18, windowWidth - 16, 14);
}

} // namespace layout
