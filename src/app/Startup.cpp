// Start-up and shutdown of the window: construction, the creation handler, the automatic
// start and closing.
#include "TForm1.h"

#include "MessageBox.h"
#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "manifest/ManifestLines.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int VisibleWidth = 485;
constexpr int VisibleHeight = 403;
const QColor WindowColour(239, 235, 222);

} // namespace

TForm1::TForm1(const QString &appDir, const QStringList &params, QWidget *parent)
    : QWidget(parent)
    , Timer1(new QTimer(this))
    , TrayIcon1(new QSystemTrayIcon(this))
    , m_appDir(appDir)
    , m_params(params) {
    Qt::WindowFlags flags = windowFlags();
    CreateParams(flags);
    setWindowFlags(flags);
    setupUi(this);
    useOneFaceForEveryScript();
    CloseImage->hide();
    FormBKTop->hide();

    // Watch every event of the caption-button strip, passing each on to its own handler.
    OldStateImageProc = FormStateImage->windowProc();
    FormStateImage->setWindowProc([this](QEvent *e) { return StateImageWndProc(e); });

    TrayIcon1->setIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    TrayIcon1->setToolTip(applicationTitle());
    Timer1->setInterval(500);
    connectEvents();
    Timer1->start();

    FormCreate(this);
    // The designed position: centred on the screen, at the size start-up gave the window.
    if (const QScreen *s = screen())
        move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
}

TForm1::~TForm1() {
    // The strip outlives this object's own part while the base class destroys the children,
    // and still gets events then; they must not reach a window that is no longer there.
    FormStateImage->setWindowProc(OldStateImageProc);
}

void TForm1::useOneFaceForEveryScript() {
    // The designed face is a Windows one. Where it is missing, the text would take one face for
    // the Chinese letters and an unrelated serif one for the Latin letters of the same line;
    // a Chinese face that carries Latin letters too keeps a line in one style.
    QFont face = font();
    face.setFamilies({face.family(), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
    setFont(face);
}

void TForm1::connectEvents() {
    // Every handler that can run a phase reports what escapes it and leaves the window as it
    // was, so no exception ever unwinds through the event loop.
    connect(Timer1, &QTimer::timeout, this, [this] {
        runGuarded([this] { Timer1Timer(Timer1); });
        endStoppedSilentRun();
    });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { runGuarded([this] { SpeedButton2Click(SpeedButton2); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { runGuarded([this] { SpeedButton1Click(SpeedButton1); }); });
    IdFTP1.OnWork = [this](qint64 count) { IdFTP1Work(count); };
    // Cancel and close reach every wait on the FTP server, not only a transfer of known size.
    IdFTP1.StopRequested = [this] { return CancelFlag; };
    connect(FormStateImage, &EventLabel::mouseMoved, this,
            [this](Qt::MouseButtons b, int x, int y) { FormStateImageMouseMove(FormStateImage, b, x, y); });
    connect(FormStateImage, &EventLabel::mouseReleased, this,
            [this](Qt::MouseButton button, Qt::MouseButtons b, int x, int y) {
                FormStateImageMouseUp(FormStateImage, button, b, x, y);
            });
    connect(FormMoveLabel, &EventLabel::mousePressed, this,
            [this](Qt::MouseButton button, Qt::MouseButtons b, int x, int y) {
                FormMoveLabelMouseDown(FormMoveLabel, button, b, x, y);
            });
    connect(FormMoveLabel, &EventLabel::mouseMoved, this,
            [this](Qt::MouseButtons b, int x, int y) { dragWindowTo(b, QPoint(x, y)); });
    connect(FormMoveLabel, &EventLabel::mouseReleased, this,
            [this](Qt::MouseButton, Qt::MouseButtons, int, int) { m_dragging = false; });
}

void TForm1::FormCreate(QObject *) {
    NewVersion = QStringLiteral("0.00");
    RunMode = QStringLiteral("show");
    RunOption.clear();
    if (!m_params.isEmpty()) {
        RunMode = m_params.value(0);
        RunOption = m_params.value(1);
    }
    UpdateInfo = std::make_unique<ManifestLines>();

    // First look.
    LogoLabel->setGeometry(8, 8, 150, 15);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, WindowColour);
    setPalette(windowPalette);
    if (RunMode == QLatin1String("hide")) {
        resize(VisibleWidth, 0);
    } else {
        resize(VisibleWidth, VisibleHeight);
        setRoundedRegion();
        TrayIcon1->setVisible(true);
    }
    FormStateImage->setGeometry(width() - 89, 1, 79, 17);
    copySpriteToStrip(QRect(0, 0, 79, 18), QPoint(0, 0));
    FormMoveLabel->setGeometry(0, 0, width(), 28);
    FormMoveLabel->setText(QString());
    FormMoveLabel->raise();
    FormStateImage->raise();
    StateLabel->setGeometry(8, height() - 18, width() - 16, 14);
    SetProgress(0, 0);

    FormCaptionText[Entry::LanguagesDir] = m_appDir + QStringLiteral("Languages/");
    FormCaptionText[Entry::AppDir] = m_appDir;
    FormCaptionText[Entry::UpdateDir] = m_appDir + QStringLiteral("Update/");

    const QString language =
        IniFile(FormCaptionText[Entry::AppDir] + QStringLiteral("Config.ini"))
            .readString(QStringLiteral("Language"), QStringLiteral("Name"), QStringLiteral("简体中文"));
    LoadLanguage(FormCaptionText[Entry::LanguagesDir] + language + QStringLiteral(".lng"));

    CancelFlag = false;
    for (QLabel *label : {static_cast<QLabel *>(LogoLabel), static_cast<QLabel *>(StateLabel)}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    FormClose(this, event);
    // A tool window does not end the application by closing, so the main window says so
    // itself; a phase still running below notices at its next test and returns.
    QCoreApplication::quit();
}

void TForm1::FormClose(QObject *, QCloseEvent *) {
    UpdateInfo.reset();
}

void TForm1::endStoppedSilentRun() {
    // A silent run that stopped without showing its window (a mode that does nothing, a
    // refused manifest, an error already reported) has no window and no tray icon: nobody could
    // ever end it, and a host that starts it at every launch would collect such processes.
    if (RunMode != QLatin1String("hide") || m_revealed || m_runUnderWay)
        return;
    UpdateInfo.reset();
    close();
    QCoreApplication::quit();
}

void TForm1::Timer1Timer(QObject *) {
    Timer1->stop();
    if (RunMode == QLatin1String("hide") || RunOption == QLatin1String("run"))
        SpeedButton2Click(SpeedButton2);
}
