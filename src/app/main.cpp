#include "ApplicationSetup.h"
#include "TForm1.h"
#include "ui/MessageBox.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    setUpApplication();
    // Whatever escapes start-up or the event loop is shown, and the program still ends well.
    runGuarded([&] {
        TForm1 form(QCoreApplication::applicationDirPath() + QLatin1Char('/'), app.arguments().mid(1));
        form.show();
        app.exec();
    });
    endWithoutTeardown();
    return 0;
}
