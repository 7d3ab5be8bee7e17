#include "FramePainting.h"

#include "WindowLayout.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <array>

namespace frame {

namespace {

const QColor OuterFrameColour(66, 97, 148);
const QColor InnerFrameColour(148, 186, 247);

constexpr int TitleBandRows = 28;
constexpr int BottomBandRows = 22;

// How far the rows of a rounded corner step in, from the edge row inwards. A corner ellipse of
// 6 x 6 (the window's shape) and one of 7 x 7 (the frame lines) rasterise alike: two pixels,
// then one, then none.
constexpr std::array<int, 2> CornerSteps{2, 1};

// A rectangle with rounded corners, given as the window system's drawing calls take one: the
// right column and the bottom row lie outside it.
struct RoundedRect {
    int left, top, right, bottom;

    int inset(int y) const {
        const int fromEdge = std::min(y - top, bottom - 1 - y);
        return fromEdge < int(CornerSteps.size()) ? CornerSteps[fromEdge] : 0;
    }
    int first(int y) const { return left + inset(y); }
    int last(int y) const { return right - 1 - inset(y); }

    // The pixels it covers, as a window shape.
    QRegion region() const {
        const int steps = int(CornerSteps.size());
        QRegion shape(left, top + steps, right - left, bottom - top - 2 * steps);
        for (int i = 0; i < steps; ++i) {
            for (int y : {top + i, bottom - 1 - i})
                shape += QRect(QPoint(first(y), y), QPoint(last(y), y));
        }
        return shape;
    }

    // Its one-pixel outline: the covered pixels with an uncovered neighbour above, below or
    // beside them.
    void drawOutline(QPainter &p, const QColor &colour) const {
        for (int y = top; y < bottom; ++y) {
            const int a = first(y), z = last(y);
            if (y == top || y == bottom - 1) {
                p.fillRect(QRect(QPoint(a, y), QPoint(z, y)), colour);
                continue;
            }
            const int innerA = std::max(first(y - 1), first(y + 1));
            const int innerZ = std::min(last(y - 1), last(y + 1));
            p.fillRect(QRect(QPoint(a, y), QPoint(std::max(a, innerA - 1), y)), colour);
            p.fillRect(QRect(QPoint(std::min(z, innerZ + 1), y), QPoint(z, y)), colour);
        }
    }
};

// Stretches rows 0 .. rows-1 of the one-pixel band column across columns left .. right-1.
void drawBand(QPainter &p, const QImage &column, int left, int top, int right, int rows) {
    for (int y = 0; y < rows && y < column.height(); ++y)
        p.fillRect(QRect(left, top + y, right - left, 1), column.pixelColor(0, y));
}

} // namespace

QRegion roundedShape(int width, int height) {
    return RoundedRect{0, 0, width, height}.region();
}

void paintBackground(QPainter &p, int w, int h, const QImage &bandColumn) {
    // The body with a black outline; the bands and frame lines cover most of the outline, the
    // right column and the corner of the bottom row keep it.
    p.fillRect(QRect(0, 0, w, h), Qt::black);
    p.fillRect(QRect(1, 1, w - 2, h - 2), layout::WindowColour);
    drawBand(p, bandColumn, 0, 0, w - 2, TitleBandRows);
    drawBand(p, bandColumn, 0, h - BottomBandRows, w - 2, BottomBandRows);
    RoundedRect{0, 0, w - 1, h - 1}.drawOutline(p, OuterFrameColour);
    RoundedRect{1, 1, w - 2, h - 2}.drawOutline(p, InnerFrameColour);
}

QPixmap withSprite(const QPixmap &strip, const QSize &stripSize, const QPixmap &sprite,
                   const QRect &spriteRect, const QPoint &at) {
    QPixmap result = strip;
    if (result.size() != stripSize) {
        result = QPixmap(stripSize);
        result.fill(Qt::white);
    }
    QPainter p(&result);
    p.drawPixmap(QRect(at, spriteRect.size()), sprite, spriteRect);
    return result;
}

} // namespace frame
