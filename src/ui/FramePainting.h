#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>

class QPainter;

// The drawing of the skinned frame, apart from the window that shows it.
namespace frame {

// Regions of the caption-button sprite, and where the lit close button goes on the strip.
inline const QRect NormalStrip(0, 0, 79, 18);
inline const QRect LitWindowButton(79, 0, 35, 18);
inline const QRect LitCloseButton(114, 0, 44, 18);
inline const QPoint CloseButtonAt(35, 0);
// The left button is drawn 35 pixels wide, but its column 35 still belongs to it.
inline constexpr int LastWindowButtonColumn = 35;

// The window's shape: a width x height rectangle with rounded corners.
QRegion roundedShape(int width, int height);

// The window's background: the light body with a black outline, the title and bottom bands
// stretched from the one-column picture, and the two rounded frame lines, painted with `p`.
void paintBackground(QPainter &p, int width, int height, const QImage &bandColumn);

// The strip with a region of the sprite copied onto it at `at`, pixel for pixel; a strip of
// the wrong size starts white.
QPixmap withSprite(const QPixmap &strip, const QSize &stripSize, const QPixmap &sprite,
                   const QRect &spriteRect, const QPoint &at);

} // namespace frame
