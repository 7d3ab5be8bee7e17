#include "ApplicationSetup.h"
#include "CommandLineHelp.h"
#include "HandOff.h"
#include "TForm1.h"
#include "config/UpdateSchedule.h"
#include "platform/ProcessEnd.h"
#include "ui/MessageBox.h"

#include <QApplication>

namespace {
// A visible run without a display, which cannot start at all. Every run that starts ends with 0
// whatever happened, as the programs that start the updater expect; a silent run without a
// display that had to ask says so on standard error and in the record of the run.
constexpr int ExitNoDisplay = 1;

QStringList parameters(int argc, char **argv) {
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params.append(QString::fromLocal8Bit(argv[i]));
    return params;
}
} // namespace

int main(int argc, char **argv) {
    if (answerHelpOrVersion(argc, argv))
        return 0;
    // The product started again gets the environment the updater got, before the display
    // choice below changes it for this process.
    const QProcessEnvironment productEnvironment = QProcessEnvironment::systemEnvironment();
    const QString installationDir = platform::runningProgramDirectory();
    const HandOff handOff = readHandOff(parameters(argc, argv));
    waitForProduct(handOff);

    // Read before the toolkit starts: an unattended run never looks for a display at all.
    const bool unattended = argc > 1 && qstrcmp(argv[1], "hide") == 0 && unattendedRuns(installationDir);
    DisplayUse display = chooseDisplay(argc, argv, unattended);
    if (display == DisplayUse::NoneToShowOn) {
        sayNoDisplay();
        startProduct(handOff, installationDir, productEnvironment);
        return ExitNoDisplay;
    }
    QApplication app(argc, argv);
    display = displayFound(display, argc, argv);
    if (display == DisplayUse::NoneToShowOn) {
        sayNoDisplay();
        startProduct(handOff, installationDir, productEnvironment);
        endWithoutTeardown(ExitNoDisplay);
        return ExitNoDisplay;
    }
    setUpApplication();
    setNoDisplay(display == DisplayUse::Headless);
    // Whatever escapes start-up or the event loop is shown, and the program still ends well.
    runGuarded([&] {
        TForm1 form(QCoreApplication::applicationDirPath() + QLatin1Char('/'), app.arguments().mid(1));
        if (unattended)
            stopOnTermination([&form](const QString &signal) { form.stopBySignal(signal); });
        form.show();
        app.exec();
    });
    // The window is gone, and with it the installation's lock: the product may start its own
    // updater at once.
    startProduct(handOff, installationDir, productEnvironment);
    endWithoutTeardown(0);
    return 0;
}
