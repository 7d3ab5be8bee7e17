#include "FocusToolButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

FocusToolButton::FocusToolButton(QWidget *parent)
    : QToolButton(parent) {}

void FocusToolButton::paintEvent(QPaintEvent *event) {
    QToolButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The style leaves a flat button's focus unmarked; the mark lies inside the button's edge.
    QPainter p(this);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(rect().adjusted(3, 3, -4, -4));
}

void FocusToolButton::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key presses once.
        if (!event->isAutoRepeat() && isEnabled())
            click();
        return;
    }
    QToolButton::keyPressEvent(event);
}
