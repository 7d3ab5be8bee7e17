#pragma once

#include "RunContext.h"
#include "platform/HttpClient.h"

#include <QObject>
#include <QStringList>

class FileSource;
struct Plan;

// One updater's run: the phases under their designed names, in sequence. Each routine here is a
// short hand-over: the work is done by the phase objects below it (fetching the manifest,
// planning, the download, the installation, the verification with its commit or rollback),
// each owning its own state and handing its result on as a value; what they share is the
// run's context. It knows no widgets: it shows and asks through its RunView, and a phase that
// must stop calls StopUpdate and returns.
class UpdateRun : public QObject {
    Q_OBJECT

public:
    explicit UpdateRun(RunView &view, QObject *parent = nullptr);
    ~UpdateRun() override;

    // Start-up, in the window's creation order: the command-line parameters (only the first two
    // count), then the directories of the installation (ending with '/') with the language
    // Config.ini names.
    void takeParameters(const QStringList &params);
    void setUpInstallation(const QString &appDir);
    // One updater per installation: true when this one holds the installation's lock, which the
    // system gives up when the process ends, however it ends.
    bool claimInstallation();
    // Another updater holds the installation: a visible run says so, and the program ends
    // without touching anything.
    void refuseAsSecondUpdater();
    const Launch &launch() const { return m_context.launch; }

    // What the window's handlers hand over.
    void SpeedButton2Click(); // Start
    // The start-up timer's Start: a release handed out step by step is taken only in this
    // installation's turn (Rollout).
    void startByItself();
    void SpeedButton1Click(); // Cancel (and Esc)
    void FormClose();         // the window closes: the manifest is released at once
    // A silent run that stopped without showing its window ends.
    void endIfStoppedSilently();
    // What an installation killed part-way left is finished or undone, before anything else:
    // at start-up, and again at each Start. False when a file could not be put back, and no
    // new installation may begin.
    bool finishInterruptedInstallation();

    // The manifest's look-ups; a released manifest answers every one with its default.
    QString ReadInfoString(const QString &Key, const QString &Default) const;
    qint32 ReadInfoInteger(const QString &Key, qint32 Default) const;

    // The phases, each handing over to the next at its regular end.
    void CheckUpdateInfo();
    void DownloadFiles(const Plan &plan, FileSource &source);
    void InstallFiles(const Plan &plan);
    void VerifyFiles(const Plan &plan);

    QString text(Text id) const { return m_context.text(id); }
    // What the phases share: the window shows its file table and texts, tests set up its state.
    RunContext &context() { return m_context; }

private:
    RunContext m_context;
    platform::HttpClient IdHTTP1;
    // True while Start's handler runs, with every phase below it.
    bool m_runUnderWay = false;
};
