#include "ApplicationSetup.h"
#include "TForm1.h"
#include "ui/MessageBox.h"

#include <QApplication>

namespace {
// A visible run without a display, which cannot start at all. Every run that starts ends with 0
// whatever happened, as the programs that start the updater expect; a silent run without a
// display that had to ask says so on standard error and in the record of the run.
constexpr int ExitNoDisplay = 1;
} // namespace

int main(int argc, char **argv) {
    DisplayUse display = chooseDisplay(argc, argv);
    if (display == DisplayUse::NoneToShowOn) {
        sayNoDisplay();
        return ExitNoDisplay;
    }
    QApplication app(argc, argv);
    display = displayFound(display, argc, argv);
    if (display == DisplayUse::NoneToShowOn) {
        sayNoDisplay();
        endWithoutTeardown(ExitNoDisplay);
        return ExitNoDisplay;
    }
    setUpApplication();
    setNoDisplay(display == DisplayUse::Headless);
    // Whatever escapes start-up or the event loop is shown, and the program still ends well.
    runGuarded([&] {
        TForm1 form(QCoreApplication::applicationDirPath() + QLatin1Char('/'), app.arguments().mid(1));
        form.show();
        app.exec();
    });
    endWithoutTeardown(0);
    return 0;
}
