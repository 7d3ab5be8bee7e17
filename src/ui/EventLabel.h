#pragma once

#include <QLabel>
#include <functional>

// A label that behaves like the form designer's labels and images: it reports mouse events
// as signals, can size itself to its text, and sends every event through a replaceable
// handler, so the window can watch an event (the pointer leaving) and still pass it on.
class EventLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)

public:
    using WindowProc = std::function<bool(QEvent *)>;

    explicit EventLabel(QWidget *parent = nullptr);

    // The handler every event goes through; by default the label's own.
    WindowProc windowProc() const { return m_windowProc; }
    void setWindowProc(WindowProc proc) { m_windowProc = std::move(proc); }

    // When on, every setText() resizes the label to its text, growing to the right.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    void setText(const QString &text); // hides QLabel::setText so captions keep the size rule

signals:
    void mouseMoved(Qt::MouseButtons buttons, int x, int y);
    void mousePressed(Qt::MouseButton button, Qt::MouseButtons buttons, int x, int y);
    void mouseReleased(Qt::MouseButton button, Qt::MouseButtons buttons, int x, int y);

protected:
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    WindowProc m_windowProc;
    bool m_autoSize = false;
};
