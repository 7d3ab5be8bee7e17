#pragma once

#include "FileTable.h"
#include "Installation.h"
#include "Launch.h"
#include "Pacing.h"
#include "RunRecord.h"
#include "RunTexts.h"
#include "RunView.h"
#include "manifest/Manifest.h"
#include "platform/StopToken.h"

#include <memory>

// What every phase of a run shares, and nothing a phase could keep to itself: the view, the
// record, the installation, the file table, the texts, how the updater was started, the stop
// token, the manifest fetched and the pacing of its pauses. A phase reads the rest from the
// value the phase before it handed over.
class RunContext {
public:
    explicit RunContext(RunView &view);

    RunView &view;
    RunRecord record;
    Installation installation;
    FileTable files;
    RunTexts texts;
    Launch launch;
    // Cancel, Esc, the close button and the window's close all trip it; the phases test it at
    // their fixed points and every wait asks it.
    platform::StopToken CancelFlag;
    // The manifest fetched, released as soon as the window closes.
    std::unique_ptr<const Manifest> UpdateInfo;
    // A silent run has shown its window to ask before installing.
    bool revealed = false;
    // The run under way was begun by the start-up timer, not by the user's Start.
    bool startedByItself = false;
    // How long the run's pauses are; every run pauses as designed for now.
    Pacing pacing;

    // The directories of the installation (appDir ends with '/'), its record and its language.
    void setUpInstallation(const QString &appDir);

    QString text(Text id) const { return texts.text(id); }
    // A box captioned as every box of the run is.
    RunView::Answer ask(const QString &question, RunView::Buttons buttons);
    // The progress bar at Percent, then a pause of Wait ms as the run's pacing allows.
    void SetProgress(qint32 Percent, int Wait);
    // The abort routine: the run stops, and the window says so and is ready for another Start.
    void StopUpdate();
    // The run's one ending: the manifest is released, the window closes and the program ends.
    void endProgram();
    // The start of a text file in the text pane (release notes), which it returns.
    QString showNotesFrom(const QString &path);
    // A row's path as the installation has it, for the record.
    QString rowPath(int row) const { return files.directory(row) + files.name(row); }
    // Records the version now installed with its signature's time. Throws IniWriteError saying,
    // in the window's language, what it means and what to do.
    void recordInstalled(const QString &version, std::optional<qint64> signedAt);
    // The first line of a run's record.
    QString startLine() const;
};
