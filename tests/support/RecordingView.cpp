/*
 * Records the progress and questions of a run and calls the test's hooks at pauses and questions.
 */
#include "RecordingView.h"

QList<qint32> RecordingView::percents() const {
    QList<qint32> list;
    for (const auto &[percent, wait] : progress)
        list.append(percent);
    return list;
}

void RecordingView::showProgress(qint32 percent, int waitMs) {
    // Recorded before the hook runs, so duringPause already finds this step in the list.
    progress.append({percent, waitMs});
    if (waitMs > 0 && duringPause)
        duringPause(percent);
}

RunView::Answer RecordingView::ask(const QString &text, const QString &, Buttons buttons) {
    questions.append(text);
    if (whenAsked)
        whenAsked(text);
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
}
