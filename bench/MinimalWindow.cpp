// The reference for start-up: one Qt Widgets window showing a line of text, so the font
// machinery starts here as it does in the updater.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Orvendal is checking for updates"));
    window.show();
    return app.exec();
}
