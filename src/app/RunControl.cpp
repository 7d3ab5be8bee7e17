// Progress with its pacing pauses, the cancel request and the abort routine.
#include "TForm1.h"

#include "config/CaptionEntries.h"
#include "platform/EventWait.h"

#include <cmath>

namespace {

constexpr qint32 FullBarWidth = 431;
double pauseScale = 1.0;

} // namespace

void TForm1::setPauseScale(double scale) {
    pauseScale = scale;
}

void TForm1::SetProgress(qint32 Percent, int Wait) {
    NowProgressBarImage->resize(Percent * FullBarWidth / 100, NowProgressBarImage->height());
    NowProgressBarLabel->setText(QString::number(Percent) + QLatin1Char('%'));
    if (Wait <= 0)
        return;
    // The pause keeps the window alive (clicks, painting, dragging) without spinning a core.
    const int scaled = std::max(1, int(std::lround(Wait * pauseScale)));
    platform::waitProcessingEvents(scaled);
}

void TForm1::SpeedButton1Click(QObject *) {
    CancelFlag = true;
}

void TForm1::StopUpdate() {
    Label1->setText(FormCaptionText[Entry::MessageCaption2]);
    IdFTP1.disconnect();
    SetProgress(0, 0);
    SpeedButton1->setEnabled(false);
    SpeedButton2->setEnabled(true);
}
