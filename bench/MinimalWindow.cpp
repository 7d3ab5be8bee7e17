// The reference for start-up: the least a Qt Widgets program does to show one empty window.
#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    new FirstPaintReporter(&window);
    window.show();
    return app.exec();
}
