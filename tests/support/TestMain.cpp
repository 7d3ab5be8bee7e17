#ifdef ORVENDAL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
// The run's own tests link no widgets: an application without them is all they have.
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The headless platform says on every window what it cannot do (masks, raising, tray icons);
// that is expected here and would bury the messages that matter.
void quietHeadlessNotes(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.contains(QLatin1String("systemTrayWindowChanged")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

// Every test program runs headless with a real application object, and with a private runtime
// directory so Qt does not warn about the shared one.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TEST_FONT_DIR
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", TEST_FONT_DIR);
#endif
    QTemporaryDir runtimeDir(QDir::tempPath() + "/orvendal-test-runtime-XXXXXX");
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());

    qInstallMessageHandler(quietHeadlessNotes);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
