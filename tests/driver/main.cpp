// Runs the updater's window in a given installation directory, answering every question with
// Yes as the person at the screen would (No with ORVENDAL_DRIVER_ANSWER=no). Tests start it as a
// separate process so they can stop it the hard way at any moment of a run. Every change of the
// progress is reported on standard output as "<milliseconds since start> <percent>", so a test
// can tell which phase of the run it stopped. With ORVENDAL_DRIVER_QUIT=1 the program ends when
// its run has ended, whichever way, as a user closing the window would: a test can then tell a
// run that ended from one that was killed.
//
//   orvendal-test-driver <pause scale> <installation dir> [parameters...]
#include "ApplicationSetup.h"
#include "TForm1.h"
#include "support/ModalAnswerer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    TForm1::setPauseScale(args.at(1).toDouble());
    const bool sayNo = qgetenv("ORVENDAL_DRIVER_ANSWER") == "no";
    const bool quitAtEnd = qgetenv("ORVENDAL_DRIVER_QUIT") == "1";
    ModalAnswerer answers(QList<ModalAnswerer::Answer>(100, sayNo ? ModalAnswerer::No : ModalAnswerer::Yes));
    TForm1 form(args.at(2), args.mid(3));

    // The run shows its progress before each of its pauses, and events are processed in them.
    QString reported;
    const auto reportProgress = [&] {
        const QString percent = form.NowProgressBarLabel->text();
        if (percent == reported)
            return;
        reported = percent;
        std::printf("%lld %s\n", static_cast<long long>(clock.elapsed()),
                    qPrintable(QString(percent).remove(u'%')));
        std::fflush(stdout);
    };
    QTimer progress;
    progress.setTimerType(Qt::PreciseTimer);
    QObject::connect(&progress, &QTimer::timeout, reportProgress);
    progress.start(1);
    // The run that starts by itself runs inside the start timer's handler, which is connected
    // first: this one is called when that run has done all it does, whichever way it ended. The
    // last progress, shown without a pause after it, is reported first.
    if (quitAtEnd)
        QObject::connect(form.Timer1, &QTimer::timeout, [&] {
            reportProgress();
            app.quit();
        });

    form.show();
    app.exec();
    return 0;
}
