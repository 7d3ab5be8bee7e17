// Runs the updater's window in a given installation directory, answering every question with
// Yes as the person at the screen would. Tests start it as a separate process so they can
// stop it the hard way at any moment of a run.
//
//   orvendal-test-driver <pause scale> <installation dir> [parameters...]
#include "ApplicationSetup.h"
#include "TForm1.h"
#include "support/ModalAnswerer.h"

#include <QApplication>

int main(int argc, char **argv) {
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
    form.show();
    app.exec();
    return 0;
}
