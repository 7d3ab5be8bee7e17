#include "ApplicationSetup.h"
#include "TForm1.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <cstdio>

namespace {
// A visible run without a display, which cannot start at all. Every run that starts ends with 0
// whatever happened, as the programs that start the updater expect; a silent run without a
// display that had to ask says so on standard error and in the record of the run.
constexpr int ExitNoDisplay = 1;
} // namespace

int main(int argc, char **argv) {
    const DisplayUse display = chooseDisplay(argc, argv);
    if (display == DisplayUse::NoneToShowOn) {
        std::fputs("orvendal-updater: the window needs a display and none is set (DISPLAY is empty); "
                   "start it on the desktop, or as \"orvendal-updater hide\" to update without a window\n",
                   stderr);
        return ExitNoDisplay;
    }
    QApplication app(argc, argv);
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
