// The skinned frame: a borderless top-most tool window, its painted bands and rounded
// double frame, the caption-button strip and dragging by the title band.
#include "TForm1.h"

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <array>

namespace {

const QColor BodyColour(239, 235, 222);
const QColor OuterFrameColour(66, 97, 148);
const QColor InnerFrameColour(148, 186, 247);

constexpr int TitleBandRows = 28;
constexpr int BottomBandRows = 22;

// Regions of the caption-button sprite.
const QRect NormalStrip(0, 0, 79, 18);
const QRect LitWindowButton(79, 0, 35, 18);
const QRect LitCloseButton(114, 0, 44, 18);
const QPoint CloseButtonAt(35, 0);

// The left button is drawn 35 pixels wide, but its column 35 still belongs to it.
constexpr int LastWindowButtonColumn = 35;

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

void TForm1::CreateParams(Qt::WindowFlags &params) {
    // No system frame or caption, no taskbar button, above other windows.
    params = Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint;
}

void TForm1::setRoundedRegion() {
    setMask(RoundedRect{0, 0, width(), height()}.region());
    update();
}

void TForm1::paintEvent(QPaintEvent *) {
    FormPaint(this);
}

void TForm1::FormPaint(QObject *) {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;

    // Composed off-screen and put on the window in one copy, so nothing flickers.
    QImage canvas(w, h, QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        // The body with a black outline; the bands and frame lines cover most of the outline,
        // the right column and the corner of the bottom row keep it.
        p.fillRect(QRect(0, 0, w, h), Qt::black);
        p.fillRect(QRect(1, 1, w - 2, h - 2), BodyColour);

        const QImage band = FormBKTop->pixmap().toImage();
        drawBand(p, band, 0, 0, w - 2, TitleBandRows);
        drawBand(p, band, 0, h - BottomBandRows, w - 2, BottomBandRows);

        RoundedRect{0, 0, w - 1, h - 1}.drawOutline(p, OuterFrameColour);
        RoundedRect{1, 1, w - 2, h - 2}.drawOutline(p, InnerFrameColour);
    }
    QPainter(this).drawImage(0, 0, canvas);
}

void TForm1::copySpriteToStrip(const QRect &spriteRect, const QPoint &stripPos) {
    QPixmap strip = FormStateImage->pixmap();
    if (strip.size() != FormStateImage->size()) {
        strip = QPixmap(FormStateImage->size());
        strip.fill(Qt::white);
    }
    {
        QPainter p(&strip);
        p.drawPixmap(QRect(stripPos, spriteRect.size()), CloseImage->pixmap(), spriteRect);
    }
    FormStateImage->setPixmap(strip);
}

bool TForm1::StateImageWndProc(QEvent *Message) {
    if (Message->type() == QEvent::Leave) {
        ButtonState = QStringLiteral("NULL");
        copySpriteToStrip(NormalStrip, QPoint(0, 0));
    }
    return OldStateImageProc(Message);
}

void TForm1::FormStateImageMouseMove(QObject *, Qt::MouseButtons, int X, int) {
    const QString state = X <= LastWindowButtonColumn ? QStringLiteral("Form1Show") : QStringLiteral("Close");
    if (state == ButtonState)
        return;
    ButtonState = state;
    copySpriteToStrip(NormalStrip, QPoint(0, 0));
    if (state == QLatin1String("Form1Show"))
        copySpriteToStrip(LitWindowButton, QPoint(0, 0));
    else
        copySpriteToStrip(LitCloseButton, CloseButtonAt);
}

void TForm1::FormStateImageMouseUp(QObject *, Qt::MouseButton, Qt::MouseButtons, int X, int) {
    // Any button closes; a window dragged above the screen's top edge keeps its close button
    // out of reach until it is moved back down.
    if (y() >= 0 && X > LastWindowButtonColumn) {
        CancelFlag = true;
        close();
    }
}

void TForm1::FormMoveLabelMouseDown(QObject *, Qt::MouseButton Button, Qt::MouseButtons, int X, int Y) {
    if (Button != Qt::LeftButton)
        return;
    // Let the window system move the window as if its caption were dragged. Where it
    // refuses (no window manager), follow the pointer ourselves until the button is up.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragOffset = FormMoveLabel->mapTo(this, QPoint(X, Y));
    m_dragging = true;
}

void TForm1::dragWindowTo(Qt::MouseButtons buttons, const QPoint &labelPos) {
    if (!m_dragging)
        return;
    if (!(buttons & Qt::LeftButton)) {
        m_dragging = false;
        return;
    }
    move(FormMoveLabel->mapToGlobal(labelPos) - m_dragOffset);
}
