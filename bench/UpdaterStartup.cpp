// The updater's own start-up, step for step as its main() does it, watched from outside for
// the first painted frame. The installation directory is given as the first argument, since
// this program does not live in one.
#include "FirstPaint.h"
#include "MessageBox.h"
#include "TForm1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s INSTALL_DIR [PARAMS...]\n", argv[0]);
        return 2;
    }
    QApplication::setApplicationName(applicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    int result = 1;
    runGuarded([&] {
        TForm1 form(args.at(1), args.mid(2));
        new FirstPaintReporter(&form);
        form.show();
        result = app.exec();
    });
    return result;
}
