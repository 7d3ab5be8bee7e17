// What the run shows and asks, on the window's designed controls.
#include "TForm1.h"

#include "WindowAccessibility.h"
#include "platform/EventWait.h"
#include "ui/StatusText.h"
#include "ui/WindowLayout.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>

namespace {
double pauseScale = 1.0;
} // namespace

void TForm1::setPauseScale(double scale) {
    pauseScale = scale;
}

void TForm1::showStatus(const QString &text) {
    // A line longer than the window (a long file name, a manifest entry) is shortened in the
    // middle, keeping the language text that begins it; the whole line stays at hand.
    qsizetype keep = 0;
    for (const Text lead :
         {Text::StateCaption4, Text::MessageCaption4, Text::MessageCaption6, Text::MessageCaption7}) {
        const QString words = m_run.text(lead);
        if (!words.isEmpty() && text.startsWith(words))
            keep = std::max(keep, words.size());
    }
    const QString shown =
        fitStatusText(text, keep, Label1->fontMetrics(), layout::StatusLineRight - Label1->x());
    const QString before = Label1->text();
    Label1->setText(shown);
    // A file's percentage creeping up is the same news again: heard through the progress bar,
    // not as a new status each time.
    static const QRegularExpression percentAtEnd(QStringLiteral("\\(\\d+%\\)$"));
    if (QString(before).remove(percentAtEnd) != QString(shown).remove(percentAtEnd))
        accessibility::announceStatusChange(Label1, before, shown);
    m_status = text;
    const QString whole = shown == text ? QString() : text;
    Label1->setToolTip(whole);
    Label1->setAccessibleDescription(whole);
}

void TForm1::showProgress(qint32 percent, int waitMs) {
    NowProgressBarImage->resize(percent * layout::FullBarWidth / 100, NowProgressBarImage->height());
    NowProgressBarLabel->setText(QString::number(percent) + QLatin1Char('%'));
    accessibility::setProgress(Panel2, percent);
    // The bar's own step ends what it told of a file's transfer.
    Panel2->setAccessibleDescription(QString());
    Panel2->setToolTip(QString());
    if (waitMs <= 0 || m_closed)
        return;
    // The pause keeps the window alive (clicks, painting, dragging) without spinning a core. It
    // ends when the window is closed, however that happens: a product waiting for the updater
    // to end would otherwise wait out the rest of it.
    const int scaled = std::max(1, int(std::lround(waitMs * pauseScale)));
    platform::waitProcessingEvents(scaled, [this] { return m_closed; });
}

void TForm1::showTransfer(qint64 done, qint64 size, qint64 secondsLeft) {
    // The bar keeps its designed steps; what a file's transfer adds is heard with it and shown
    // when the pointer rests on it.
    if (size <= 0)
        return;
    const QLocale locale;
    QString detail = fillIn(m_run.text(Text::TransferDetail),
                            {locale.formattedDataSize(done), locale.formattedDataSize(size)});
    if (secondsLeft >= 0)
        detail += fillIn(
            m_run.text(Text::TransferTimeLeft),
            {QStringLiteral("%1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0'))});
    Panel2->setAccessibleDescription(detail);
    Panel2->setToolTip(detail);
}

void TForm1::showVersion(const QString &text) {
    VerLabel->setText(text);
}

void TForm1::showNotes(const QString &text) {
    // Laying out the notes takes milliseconds that a silent run, whose window has no height
    // until it must ask something, would spend for nobody.
    if (m_run.launch().isSilent() && height() == 0) {
        m_unseenNotes = text;
        return;
    }
    Memo1->setPlainText(text);
}

void TForm1::showRunning(bool running) {
    if (running) {
        SpeedButton1->setEnabled(true);
        SpeedButton2->setEnabled(false);
        m_outcomeAlert->hide();
    } else {
        SpeedButton1->setEnabled(false);
        SpeedButton2->setEnabled(true);
        // The run's outcome is what the status line says once the run is back in the event
        // loop: a road may still replace the abort's words with its own reason before that.
        QTimer::singleShot(0, this, [this] {
            if (!m_closed)
                accessibility::announceAlert(m_outcomeAlert, m_status);
        });
    }
}

void TForm1::showUncancellable() {
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(false);
}

RunView::Answer TForm1::ask(const QString &text, const QString &caption, Buttons buttons) {
    const MessageAnswer answer =
        showMessageBox(text, caption, buttons == Buttons::YesNo ? MessageButtons::YesNo : MessageButtons::Ok,
                       boxTexts(), this);
    switch (answer) {
    case MessageAnswer::Yes:
        return Answer::Yes;
    case MessageAnswer::Ok:
        return Answer::Ok;
    case MessageAnswer::No:
        break;
    }
    return Answer::No;
}

void TForm1::revealWindow() {
    if (m_unseenNotes) {
        Memo1->setPlainText(*m_unseenNotes);
        m_unseenNotes.reset();
    }
    show();
    resize(layout::VisibleWidth, layout::VisibleHeight);
    // As high as the screen allows, its state label and frame laid out for that, and centred.
    placeOnScreen();
    // In front and with the keyboard, as a window that has just appeared.
    raise();
    activateWindow();
    if (!TrayIcon1->isVisible())
        TrayIcon1->setVisible(true);
}

void TForm1::closeWindow() {
    close();
}

void TForm1::quit() {
    QCoreApplication::quit();
}
