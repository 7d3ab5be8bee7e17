#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Answers the program's real message boxes as a person would: it watches for the active
// modal box every 20 ms, notes its caption and text, and presses the next planned button
// (Yes, No or OK). With nothing planned, it presses the box's default escape button.
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    enum Answer { Yes, No, Ok };
    struct Seen {
        QString caption;
        QString text;
        QStringList buttons; // the words on its buttons, left to right as laid out
    };

    explicit ModalAnswerer(QList<Answer> plan = {});

    void plan(Answer answer) { m_plan.append(answer); }
    const QList<Seen> &seen() const { return m_seen; }
    // Runs just before a box is answered (for example to release a file the box asks about).
    void onBox(std::function<void(const Seen &)> hook) { m_hook = std::move(hook); }

private:
    void poll();

    QTimer m_timer;
    QList<Answer> m_plan;
    QList<Seen> m_seen;
    std::function<void(const Seen &)> m_hook;
};
