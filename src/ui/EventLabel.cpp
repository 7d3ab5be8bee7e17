#include "EventLabel.h"

#include <QMouseEvent>

EventLabel::EventLabel(QWidget *parent)
    : QLabel(parent) {
    m_windowProc = [this](QEvent *e) { return QLabel::event(e); };
    // Moves are reported without a button held, as the pointer passes over.
    setMouseTracking(true);
}

void EventLabel::setAutoSize(bool on) {
    m_autoSize = on;
    if (on)
        resize(sizeHint());
}

void EventLabel::setText(const QString &text) {
    // Progress reports arrive many times a second, mostly with the text unchanged.
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    if (m_autoSize)
        resize(sizeHint());
}

void EventLabel::changeEvent(QEvent *e) {
    QLabel::changeEvent(e);
    // An auto-sized caption follows its face as well as its text: sized in one face and shown
    // in a wider one, its end would be cut off.
    if (m_autoSize && e->type() == QEvent::FontChange)
        resize(sizeHint());
}

bool EventLabel::event(QEvent *e) {
    return m_windowProc(e);
}

void EventLabel::mouseMoveEvent(QMouseEvent *e) {
    const QPoint p = e->position().toPoint();
    emit mouseMoved(e->buttons(), p.x(), p.y());
}

void EventLabel::mousePressEvent(QMouseEvent *e) {
    const QPoint p = e->position().toPoint();
    emit mousePressed(e->button(), e->buttons(), p.x(), p.y());
}

void EventLabel::mouseReleaseEvent(QMouseEvent *e) {
    const QPoint p = e->position().toPoint();
    emit mouseReleased(e->button(), e->buttons(), p.x(), p.y());
}
