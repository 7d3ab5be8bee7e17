// The skinned frame: a borderless top-most tool window, its painted bands and rounded double
// frame, the caption-button strip and dragging by the title band.
#include "TForm1.h"

#include "ui/FramePainting.h"
#include "ui/PlacedWindow.h"
#include "ui/WindowLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

void TForm1::CreateParams(Qt::WindowFlags &params) {
    // No system frame or caption, no taskbar button, above other windows.
    params = Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint;
}

void TForm1::setRoundedRegion() {
    setMask(frame::roundedShape(width(), height()));
    update();
}

void TForm1::paintEvent(QPaintEvent *) {
    FormPaint(this);
}

void TForm1::FormPaint(QObject *) {
    if (width() <= 0 || height() <= 0)
        return;
    // Straight onto the window: the toolkit paints into its own buffer and shows it in one copy,
    // so nothing flickers, and no full-window picture is composed and converted on each paint.
    QPainter p(this);
    frame::paintBackground(p, width(), height(), FormBKTop->pixmap().toImage());
}

void TForm1::copySpriteToStrip(const QRect &spriteRect, const QPoint &stripPos) {
    FormStateImage->setPixmap(frame::withSprite(FormStateImage->pixmap(), FormStateImage->size(),
                                                CloseImage->pixmap(), spriteRect, stripPos));
}

bool TForm1::StateImageWndProc(QEvent *Message) {
    if (Message->type() == QEvent::Leave) {
        ButtonState = QStringLiteral("NULL");
        copySpriteToStrip(frame::NormalStrip, QPoint(0, 0));
    }
    return OldStateImageProc(Message);
}

void TForm1::FormStateImageMouseMove(QObject *, Qt::MouseButtons, int X, int) {
    const QString state =
        X <= frame::LastWindowButtonColumn ? QStringLiteral("Form1Show") : QStringLiteral("Close");
    if (state == ButtonState)
        return;
    ButtonState = state;
    copySpriteToStrip(frame::NormalStrip, QPoint(0, 0));
    if (state == QLatin1String("Form1Show"))
        copySpriteToStrip(frame::LitWindowButton, QPoint(0, 0));
    else
        copySpriteToStrip(frame::LitCloseButton, frame::CloseButtonAt);
}

void TForm1::FormStateImageMouseUp(QObject *, Qt::MouseButton, Qt::MouseButtons, int X, int) {
    // Any button closes, wherever the window stands: a close button that lights up under the
    // pointer must not then do nothing. The run sees the cancel request and stops.
    if (X > frame::LastWindowButtonColumn)
        closeByUser();
}

void TForm1::closeByUser() {
    m_run.SpeedButton1Click();
    close();
}

void TForm1::changeEvent(QEvent *event) {
    // Given the keyboard, the window has been placed: from then on the toolkit, and assistive
    // technology through it, know where it really stands.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followPlacedGeometry(this);
    QWidget::changeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent *event) {
    // The keyboard's way to the close button, also where no window manager offers Alt+F4.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeByUser();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::FormMoveLabelMouseDown(QObject *, Qt::MouseButton Button, Qt::MouseButtons, int X, int Y) {
    if (Button != Qt::LeftButton)
        return;
    // The window follows the pointer itself until the button is up. A window manager's own move
    // (startSystemMove) lets the window go past the screen's edges, its caption and close button
    // with it, and tells nobody when it ends.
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
    const QPoint pointer = FormMoveLabel->mapToGlobal(labelPos);
    const QScreen *under = QGuiApplication::screenAt(pointer);
    if (!under)
        under = screen();
    const QPoint wanted = pointer - m_dragOffset;
    move(under ? layout::keptInside(wanted, size(), under->availableGeometry()) : wanted);
}
