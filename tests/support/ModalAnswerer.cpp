/*
 * Polls for a modal message box from a timer, which the box's own event loop keeps running while
 * the test is blocked in it, and so can record the box and press a button.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalAnswerer::ModalAnswerer(QList<Answer> plan)
    : m_plan(std::move(plan)) {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(20);
}

void ModalAnswerer::poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    QStringList buttons;
    for (QAbstractButton *b : box->buttons())
        buttons << b->text();
    const Seen seen{box->windowTitle(), box->text(), buttons};
    m_seen.append(seen);
    if (m_hook)
        m_hook(seen);

    QAbstractButton *button = nullptr;
    if (!m_plan.isEmpty()) {
        switch (m_plan.takeFirst()) {
        case Yes:
            button = box->button(QMessageBox::Yes);
            break;
        case No:
            button = box->button(QMessageBox::No);
            break;
        case Ok:
            button = box->button(QMessageBox::Ok);
            break;
        }
    }
    // Reached when nothing was planned or the box lacks the planned button; the planned answer is
    // used up either way.
    if (!button)
        button = box->escapeButton();
    if (button)
        button->click();
    else
        box->reject();
}
