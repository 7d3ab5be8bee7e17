// The window's own captions in the run's language, and what assistive technology is told about
// each control. With the built-in texts every caption is the designed one.
#include "TForm1.h"

#include "WindowAccessibility.h"
#include "ui/CaptionButton.h"
#include "ui/FramePainting.h"
#include "ui/WindowLayout.h"

#include <QApplication>
#include <QSystemTrayIcon>

void TForm1::makeCaptionButtons() {
    // Over the strip's two painted buttons; the left one's last column still counts as its own.
    const int split = frame::LastWindowButtonColumn + 1;
    MinimizeButton = new CaptionButton(FormStateImage);
    MinimizeButton->setObjectName(QStringLiteral("MinimizeButton"));
    MinimizeButton->setGeometry(0, 0, split, FormStateImage->height());
    CloseButton = new CaptionButton(FormStateImage);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(split, 0, FormStateImage->width() - split, FormStateImage->height());
    // The left button has no action of its own; pressing the close button is clicking it.
    connect(CloseButton, &QAbstractButton::clicked, this, [this] { closeByUser(); });
}

void TForm1::applyWindowTexts() {
    const QString caption = m_run.text(Text::WindowCaption);
    setWindowTitle(caption);
    LogoLabel->setText(caption);
    VerLabel->setText(m_run.text(Text::HintCaption));
    Label1->setText(m_run.text(Text::StatusCaption));
    SpeedButton2->setText(m_run.text(Text::StartButton));
    SpeedButton1->setText(m_run.text(Text::CancelButton));
    StateLabel->setText(m_run.text(Text::FooterCaption));
    // The footer spans the bottom band whatever its text.
    StateLabel->setGeometry(layout::stateLabelGeometry(width(), height()));
    QApplication::setApplicationName(m_run.text(Text::ApplicationTitle));
    TrayIcon1->setToolTip(m_run.text(Text::ApplicationTitle));

    // The window is a window (a plain widget would be announced as a filler), the framed panel
    // with the bar's picture and percentage is one progress bar, the caption strip a group of
    // two buttons. Labels and buttons are named by the text they show.
    accessibility::setRole(this, QAccessible::Window);
    setAccessibleName(caption);
    accessibility::makeStatusLine(Label1);
    accessibility::setRole(Panel2, QAccessible::ProgressBar);
    Panel2->setAccessibleName(m_run.text(Text::ProgressName));
    accessibility::setRole(FormStateImage, QAccessible::Grouping);
    // The rules are separators, the frames around Start and Cancel plain panels.
    for (QWidget *rule : {Bevel1, Bevel2})
        accessibility::setRole(rule, QAccessible::Separator);
    for (QWidget *panel : {Panel1, Panel3})
        accessibility::setRole(panel, QAccessible::Grouping);
    MinimizeButton->setAccessibleName(m_run.text(Text::MinimizeButton));
    CloseButton->setAccessibleName(m_run.text(Text::CloseButton));
    Memo1->setAccessibleName(m_run.text(Text::NotesName));
}
