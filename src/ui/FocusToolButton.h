#pragma once

#include <QToolButton>

// A flat button of the window (Start, Cancel) that shows a dotted mark while it has the
// keyboard focus; without the focus it looks exactly as the toolkit draws it. Enter presses
// it, as Space does.
class FocusToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit FocusToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
