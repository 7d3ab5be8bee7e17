// Runs the updater's window in a given installation directory, answering every question with
// Yes as the person at the screen would. Tests start it as a separate process so they can
// stop it the hard way at any moment of a run. Every change of the progress is reported on
// standard output as "<milliseconds since start> <percent>", so a test can tell which phase of
// the run it stopped.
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
    ModalAnswerer answers(QList<ModalAnswerer::Answer>(100, ModalAnswerer::Yes));
    TForm1 form(args.at(2), args.mid(3));

    // The run shows its progress before each of its pauses, and events are processed in them.
    QString reported;
    QTimer progress;
    progress.setTimerType(Qt::PreciseTimer);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        const QString percent = form.NowProgressBarLabel->text();
        if (percent == reported)
            return;
        reported = percent;
        std::printf("%lld %s\n", static_cast<long long>(clock.elapsed()),
                    qPrintable(QString(percent).remove(u'%')));
        std::fflush(stdout);
    });
    progress.start(1);

    form.show();
    app.exec();
    return 0;
}
