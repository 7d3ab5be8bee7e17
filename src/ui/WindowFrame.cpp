// The skinned frame: a borderless top-most tool window, its painted bands and rounded
// double frame, the caption-button strip and dragging by the title band.
#include "TForm1.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

const QColor BodyColour(239, 235, 222);
const QColor OuterFrameColour(66, 97, 148);
const QColor InnerFrameColour(148, 186, 247);

// Regions of the caption-button sprite.
const QRect NormalStrip(0, 0, 79, 18);
const QRect LitWindowButton(79, 0, 35, 18);
const QRect LitCloseButton(114, 0, 44, 18);
const QPoint CloseButtonAt(35, 0);

// The left button is drawn 35 pixels wide, but its column 35 still belongs to it.
constexpr int LastWindowButtonColumn = 35;

} // namespace

void TForm1::CreateParams(Qt::WindowFlags &params) {
    // No system frame or caption, no taskbar button, above other windows.
    params = Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint;
}

void TForm1::setRoundedRegion() {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 3, 3);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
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
    QPixmap canvas(w, h);
    {
        QPainter p(&canvas);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(BodyColour);
        p.drawRect(0, 0, w - 1, h - 1);

        const QPixmap band = FormBKTop->pixmap();
        p.drawPixmap(QRect(0, 0, w - 2, 28), band, QRect(0, 0, 1, 28));
        p.drawPixmap(QRect(0, h - 22, w - 2, 22), band, QRect(0, 0, 1, 22));

        p.setBrush(Qt::NoBrush);
        p.setPen(OuterFrameColour);
        p.drawRoundedRect(QRect(0, 0, w - 2, h - 2), 3.5, 3.5);
        p.setPen(InnerFrameColour);
        p.drawRoundedRect(QRect(1, 1, w - 4, h - 4), 3.5, 3.5);
    }
    QPainter(this).drawPixmap(0, 0, canvas);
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
