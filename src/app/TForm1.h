#pragma once

#include "FileTableModel.h"
#include "run/FileTable.h"
#include "run/RunView.h"
#include "run/UpdateRun.h"
#include "ui/EventLabel.h"
#include "ui/MessageBox.h"
#include "ui_Form1.h"

#include <QWidget>

#include <optional>

class CaptionButton;
class QSystemTrayIcon;
class QTimer;

// The updater's one window: the designed controls, the skinned frame and its caption buttons.
// It shows what the run tells it and asks what the run asks (it is the run's view), shows the
// run's file table in ListView1, and hands its designed handlers over to the run.
class TForm1 : public QWidget, public Ui::TForm1, private RunView {
    Q_OBJECT
    friend struct TForm1State; // read access for the tests

public:
    // appDir is the installation directory (ending with '/'), params the command-line
    // parameters after the program name.
    TForm1(const QString &appDir, const QStringList &params, QWidget *parent = nullptr);
    ~TForm1() override;

    // Components of the form that have no place on screen.
    QTimer *Timer1;
    QSystemTrayIcon *TrayIcon1;

    // Start-up and shutdown.
    void CreateParams(Qt::WindowFlags &params);
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, QCloseEvent *Action);
    void Timer1Timer(QObject *Sender);

    // Window frame, painting and caption buttons.
    void FormPaint(QObject *Sender);
    bool StateImageWndProc(QEvent *Message);
    void FormStateImageMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y);
    void FormStateImageMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);
    void FormMoveLabelMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X,
                                int Y);

    // The system told the program to end (an unattended run has no window to close): recorded,
    // then the run stops as it does when its window closes, putting back what it had begun.
    void stopBySignal(const QString &signalName);

    // Cancel and Start: the run's.
    void SpeedButton1Click(QObject *Sender);
    void SpeedButton2Click(QObject *Sender);

    // Shortens every pacing pause by this factor (1 = the real pauses); a pause that is not
    // zero stays at least 1 ms, so events are still processed during it.
    static void setPauseScale(double scale);

    // The caption strip's two buttons as assistive technology sees them: the left one (which
    // only lights up) and the close button.
    CaptionButton *MinimizeButton;
    CaptionButton *CloseButton;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What the run shows and asks.
    void showStatus(const QString &text) override;
    void showProgress(qint32 percent, int waitMs) override;
    void showTransfer(qint64 done, qint64 size, qint64 secondsLeft) override;
    void showVersion(const QString &text) override;
    void showNotes(const QString &text) override;
    void showRunning(bool running) override;
    void showUncancellable() override;
    Answer ask(const QString &text, const QString &caption, Buttons buttons) override;
    void revealWindow() override;
    void closeWindow() override;
    void quit() override;

    EventLabel::WindowProc OldStateImageProc;
    QString ButtonState;

    UpdateRun m_run;
    // ListView1's rows: the run's file table.
    FileTableModel m_fileRows{m_run.context().files};
    // Given by the creator instead of being read from the process.
    QString m_appDir;
    QStringList m_params;

    // Closed: the program is ending, and a pause of the run would only keep it alive unseen.
    bool m_closed = false;

    // Dragging by the caption: the window follows the pointer, inside the screen's free area.
    QPoint m_dragOffset;
    bool m_dragging = false;

    // Notes for a silent run's window that nobody has seen yet, laid out only if it is revealed.
    std::optional<QString> m_unseenNotes;

    // The controls below the notes pane, each with its designed top.
    QList<QPair<QWidget *, int>> m_belowNotes;

    // The whole status line, also where it is shown shortened.
    QString m_status;
    // Not seen: what assistive technology hears as an alert, the run's outcome.
    QWidget *m_outcomeAlert = nullptr;

    void connectEvents();
    // A click on the tray icon: the window, and a box it waits on, come to the front.
    void raiseFromTray();
    // The window's own captions and the names assistive technology reads, in the run's language.
    void applyWindowTexts();
    void makeCaptionButtons();
    // What the close button does: the run is asked to stop and the window closes.
    void closeByUser();
    void useOneFaceForEveryScript();
    void setRoundedRegion();
    // The window inside the screen's free area (the screen less its panels), centred, and as
    // high as the area allows; a silent run's window without height stays so.
    void placeOnScreen();
    // The window this high: the notes pane gives up what the designed height lacks.
    void fitHeight(int height);
    void copySpriteToStrip(const QRect &spriteRect, const QPoint &stripPos);
    void dragWindowTo(Qt::MouseButtons buttons, const QPoint &labelPos);
    // The words of a box, in the run's language.
    BoxTexts boxTexts() const;
    // Runs a handler that can run a phase, reporting what escapes it in a box.
    template <typename Handler> void guarded(Handler &&handler) { runGuarded(handler, boxTexts(), this); }
};
