// The window's start-up and shutdown: construction, the creation handler, the automatic
// start, closing, and the designed handlers it hands over to the run.
#include "TForm1.h"

#include "WindowAccessibility.h"
#include "ui/FramePainting.h"
#include "ui/WindowLayout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

TForm1::TForm1(const QString &appDir, const QStringList &params, QWidget *parent)
    : QWidget(parent)
    , Timer1(new QTimer(this))
    , TrayIcon1(new QSystemTrayIcon(this))
    , m_run(*this)
    , m_appDir(appDir)
    , m_params(params) {
    accessibility::install();
    Qt::WindowFlags flags = windowFlags();
    CreateParams(flags);
    setWindowFlags(flags);
    setupUi(this);
    useOneFaceForEveryScript();
    CloseImage->hide();
    FormBKTop->hide();
    // ListView1 lies beyond the window's edge and is never seen. Hidden, it keeps every row but
    // does not lay them out, which held megabytes for a large manifest. With rows of one height
    // a changed row is not measured either.
    ListView1->hide();
    for (QWidget *control :
         {static_cast<QWidget *>(Label1), static_cast<QWidget *>(Panel2), static_cast<QWidget *>(Bevel1),
          static_cast<QWidget *>(Panel1), static_cast<QWidget *>(Panel3)})
        m_belowNotes.append({control, control->y()});
    ListView1->setUniformRowHeights(true);
    ListView1->setModel(&m_fileRows);
    m_run.context().files.setObserver(&m_fileRows);

    // Watch every event of the caption-button strip, passing each on to its own handler.
    OldStateImageProc = FormStateImage->windowProc();
    FormStateImage->setWindowProc([this](QEvent *e) { return StateImageWndProc(e); });

    TrayIcon1->setIcon(QIcon(QStringLiteral(":/pictures/Orvendal.png")));
    Timer1->setInterval(500);
    connectEvents();
    Timer1->start();

    m_outcomeAlert = new QWidget(this);
    m_outcomeAlert->setGeometry(0, 0, 0, 0);
    accessibility::makeAlert(m_outcomeAlert);

    FormCreate(this);
    makeCaptionButtons();
    applyWindowTexts();
    // The keyboard starts on Start, the one thing to do in a window that has just opened.
    SpeedButton2->setFocus();
    placeOnScreen();
}

void TForm1::placeOnScreen() {
    // Centred in the free area rather than on the whole screen: a window at twice the scale on
    // a laptop's screen, or beside a taskbar, would otherwise lose its bottom band.
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    if (height() > 0)
        fitHeight(layout::fittedHeight(area.height()));
    move(layout::centredIn(size(), area));
}

void TForm1::fitHeight(int height) {
    const int cut = layout::VisibleHeight - height;
    Memo1->resize(Memo1->width(), layout::NotesHeight - cut);
    for (const auto &[control, designedTop] : std::as_const(m_belowNotes))
        control->move(control->x(), designedTop - cut);
    resize(width(), height);
    StateLabel->setGeometry(layout::stateLabelGeometry(width(), this->height()));
    setRoundedRegion();
}

TForm1::~TForm1() {
    // The strip outlives this object's own part while the base class destroys the children,
    // and still gets events then; they must not reach a window that is no longer there.
    FormStateImage->setWindowProc(OldStateImageProc);
    m_run.context().files.setObserver(nullptr);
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
        guarded([this] { Timer1Timer(Timer1); });
        m_run.endIfStoppedSilently();
    });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(SpeedButton2); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this] { raiseFromTray(); });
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

void TForm1::raiseFromTray() {
    // A silent run's window has no height until it must ask; its question stands alone then.
    if (isVisible() && height() > 0) {
        raise();
        activateWindow();
    }
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
    }
}

void TForm1::FormCreate(QObject *) {
    m_run.takeParameters(m_params);

    // First look.
    LogoLabel->setGeometry(8, 8, 150, 15);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, layout::WindowColour);
    setPalette(windowPalette);
    if (m_run.launch().isSilent()) {
        resize(layout::VisibleWidth, 0);
    } else {
        resize(layout::VisibleWidth, layout::VisibleHeight);
        setRoundedRegion();
        TrayIcon1->setVisible(true);
    }
    FormStateImage->setGeometry(width() - 89, 1, 79, 17);
    copySpriteToStrip(frame::NormalStrip, QPoint(0, 0));
    FormMoveLabel->setGeometry(0, 0, width(), 28);
    FormMoveLabel->setText(QString());
    FormMoveLabel->raise();
    FormStateImage->raise();
    StateLabel->setGeometry(layout::stateLabelGeometry(width(), height()));
    showProgress(0, 0);

    m_run.setUpInstallation(m_appDir);
    if (!m_run.claimInstallation()) {
        // Another updater is at work here: this one starts nothing and touches nothing. It says
        // so (a visible run) once the event loop runs, and ends.
        Timer1->stop();
        QTimer::singleShot(0, this, [this] { guarded([this] { m_run.refuseAsSecondUpdater(); }); });
    } else {
        // Before anything else, an installation killed part-way is finished or undone, so the
        // product can start again whatever this run goes on to do.
        m_run.finishInterruptedInstallation();
    }
    for (QLabel *label : {static_cast<QLabel *>(LogoLabel), static_cast<QLabel *>(StateLabel)}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    m_closed = true;
    FormClose(this, event);
    // A tool window does not end the application by closing, so the main window says so
    // itself; a phase still running below notices at its next test and returns.
    QCoreApplication::quit();
}

void TForm1::stopBySignal(const QString &signalName) {
    m_run.context().record.note(signalName + QStringLiteral(" received: the run stops"));
    close();
}

void TForm1::FormClose(QObject *, QCloseEvent *) {
    m_run.FormClose();
}

void TForm1::Timer1Timer(QObject *) {
    Timer1->stop();
    if (m_run.launch().startsByItself())
        m_run.startByItself();
}

void TForm1::SpeedButton1Click(QObject *) {
    m_run.SpeedButton1Click();
}

void TForm1::SpeedButton2Click(QObject *) {
    m_run.SpeedButton2Click();
}

BoxTexts TForm1::boxTexts() const {
    return {m_run.text(Text::ButtonYes), m_run.text(Text::ButtonNo), m_run.text(Text::ButtonOk),
            m_run.text(Text::ApplicationTitle), m_run.text(Text::ErrorIconName)};
}
