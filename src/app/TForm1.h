#pragma once

#include "EventLabel.h"
#include "config/LanguageTexts.h"
#include "platform/FtpSession.h"
#include "platform/HttpClient.h"
#include "ui_Form1.h"

#include <QWidget>
#include <array>
#include <memory>

class ManifestLines;
class QSystemTrayIcon;
class QTimer;
class QTreeWidgetItem;

// The updater's one window. It owns the whole run: the run state below, the manifest, the
// file table (the rows of ListView1) and every control. The phases of a run are members
// that call one another in turn; a phase that must stop calls StopUpdate and returns.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
    friend struct TForm1State; // read access for the tests

public:
    // appDir is the installation directory (ending with '/'), params the command-line
    // parameters after the program name.
    TForm1(const QString &appDir, const QStringList &params, QWidget *parent = nullptr);
    ~TForm1() override;

    // Components of the form that have no place on screen.
    platform::FtpSession IdFTP1;
    platform::HttpClient IdHTTP1;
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

    // Progress, cancel and abort.
    void SetProgress(qint32 Percent, int Wait);
    void SpeedButton1Click(QObject *Sender);
    void StopUpdate();

    // Manifest and planning.
    void SpeedButton2Click(QObject *Sender);
    QString ReadInfoString(const QString &Key, const QString &Default) const;
    qint32 ReadInfoInteger(const QString &Key, qint32 Default) const;
    void CheckUpdateInfo();

    // Transfer, installation and verification.
    void DownloadFiles();
    void IdFTP1Work(qint64 Count);
    void InstallFiles();
    void VerifyFiles();

    // File helpers.
    QString GetFileMD5(const QString &Path);
    bool IsFileInUse(const QString &Path);
    bool CreateDirChain(const QString &Path);
    void DeleteLocalFiles(const QString &Suffix);

    // Language texts.
    void LoadLanguage(const QString &Path);

    // Shortens every pacing pause by this factor (1 = the real pauses); a pause that is not
    // zero stays at least 1 ms, so events are still processed during it.
    static void setPauseScale(double scale);

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString RunMode;
    QString RunOption;
    EventLabel::WindowProc OldStateImageProc;
    QString ButtonState;
    std::unique_ptr<ManifestLines> UpdateInfo;
    bool CancelFlag = false;
    QString DownloadText;
    QString NewVersion;
    QString FtpDir;
    qint32 FileSizeKB = 0;
    qint32 FilePercent = 0;
    std::array<QString, 22> FormCaptionText;

    // Given by the creator instead of being read from the process.
    QString m_appDir;
    QStringList m_params;

    // True while Start's handler runs, with every phase below it.
    bool m_runUnderWay = false;
    // A silent run has shown its window to ask before installing.
    bool m_revealed = false;
    // Backups left by an interrupted installation beside files that are current now.
    QStringList m_staleBackups;
    // The language texts that are not in the caption table.
    std::array<QString, OptionalTextCount> m_optionalTexts;

    // Dragging where the window system will not move the window itself.
    QPoint m_dragOffset;
    bool m_dragging = false;

    // A language text, wherever it is kept.
    QString text(Text id) const;

    void connectEvents();
    void useOneFaceForEveryScript();
    void copySpriteToStrip(const QRect &spriteRect, const QPoint &stripPos);
    void dragWindowTo(Qt::MouseButtons buttons, const QPoint &labelPos);
    void setRoundedRegion();

    // The file table, and where a row's file lies.
    int rowCount() const;
    QTreeWidgetItem *row(int index) const;
    QString installedPath(const QTreeWidgetItem *row) const;
    QString stagedPath(const QTreeWidgetItem *row) const;
    void loadMemo(const QString &path);
    void fetchWhole(const QString &name, const QString &staged);
    void writeInstalledVersion();
    void restoreInstalledFiles();
    void dropStaleBackups();
    void dropUnneededStagedCopies(const QStringList &currentNames);
    void offerDownloadPage(const QString &question);
    void refuseManifestEntry(const QString &key, const QString &path, const QString &problem);
    void revealHiddenWindow();
    void endStoppedSilentRun();
};
