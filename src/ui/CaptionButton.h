#pragma once

#include <QAbstractButton>

// One of the buttons painted on the caption strip, as a button that assistive technology can
// name and press. It draws nothing and lets the pointer through, so the strip keeps its own
// look and its own handling of the mouse.
class CaptionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CaptionButton(QWidget *strip);

protected:
    void paintEvent(QPaintEvent *event) override;
};
