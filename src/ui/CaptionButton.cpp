/*
 * Keeps the button out of painting, mouse handling and keyboard focus.
 */
#include "CaptionButton.h"

CaptionButton::CaptionButton(QWidget *strip)
    : QAbstractButton(strip) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Pure virtual in QAbstractButton, so this must exist.
void CaptionButton::paintEvent(QPaintEvent *) {}
