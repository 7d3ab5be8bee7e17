#include "UpdateRun.h"

#include "FileHelpers.h"
#include "phases/CheckSchedule.h"
#include "phases/Download.h"
#include "phases/DownloadPage.h"
#include "phases/Install.h"
#include "phases/InstallRecovery.h"
#include "phases/ManifestFetch.h"
#include "phases/Planning.h"
#include "phases/Rollout.h"
#include "phases/Verification.h"
#include "phases/WriteChecks.h"
#include "sources/FileSources.h"

#include <QScopeGuard>

UpdateRun::UpdateRun(RunView &view, QObject *parent)
    : QObject(parent)
    , m_context(view) {}

UpdateRun::~UpdateRun() = default;

void UpdateRun::takeParameters(const QStringList &params) {
    m_context.launch = Launch();
    if (!params.isEmpty())
        m_context.launch = Launch{params.value(0), params.value(1)};
    m_context.UpdateInfo.reset();
    m_context.CancelFlag = platform::StopToken();
}

void UpdateRun::setUpInstallation(const QString &appDir) {
    m_context.setUpInstallation(appDir);
    m_context.CancelFlag.clearCancel();
}

bool UpdateRun::claimInstallation() {
    return m_context.installation.claim();
}

void UpdateRun::refuseAsSecondUpdater() {
    if (!m_context.launch.isSilent())
        m_context.ask(text(Text::ShowMessageText7), RunView::Buttons::Ok);
    m_context.endProgram();
}

void UpdateRun::SpeedButton2Click() {
    // Start stays pressable while the manifest is on its way, and the start-up timer presses
    // it whatever its state: a run must never begin inside another one, which would rebuild
    // the file table under the phase that is walking it.
    if (m_runUnderWay || !m_context.installation.claimed())
        return;
    m_runUnderWay = true;
    const auto runEnded = qScopeGuard([this] { m_runUnderWay = false; });
    RunRecord &record = m_context.record;

    CheckSchedule schedule(m_context);
    // Checked recently enough: the run ends at once, asking the server nothing and recording
    // nothing (a product that starts the updater at each start would fill the record with it).
    if (!schedule.checkDue()) {
        m_context.endProgram();
        return;
    }
    record.beginRun(m_context.startLine());
    if (!schedule.spreadFirstRequest())
        return;
    if (!finishInterruptedInstallation()) {
        record.finish(QStringLiteral("failed: an interrupted installation could not be undone; see above"));
        m_context.StopUpdate();
        return;
    }
    try {
        if (ManifestFetch(m_context, IdHTTP1).fetch() &&
            Rollout(m_context).admits(*m_context.UpdateInfo, m_context.startedByItself)) {
            FileHelpers(m_context).CreateDirChain(m_context.installation.updateDir());
            m_context.view.showRunning(true);
            CheckUpdateInfo();
        }
    } catch (const std::exception &e) {
        record.finish(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        // The error is reported next; the window says so and is ready for another Start.
        if (!m_context.CancelFlag.windowClosed()) {
            m_context.view.showStatus(text(Text::MessageCaption13));
            m_context.SetProgress(0, 0);
            m_context.view.showRunning(false);
        }
        throw;
    }
    // Every road that ends a run names its outcome; one that did not was cut short by the window.
    record.finish(!m_context.CancelFlag.windowClosed() ? QStringLiteral("ended")
                                                       : QStringLiteral("ended: the window was closed"));
}

void UpdateRun::startByItself() {
    m_context.startedByItself = true;
    const auto ended = qScopeGuard([this] { m_context.startedByItself = false; });
    SpeedButton2Click();
}

void UpdateRun::SpeedButton1Click() {
    m_context.CancelFlag.request(platform::StopToken::Reason::Cancelled);
}

void UpdateRun::FormClose() {
    // Every way of closing the window is the close button's (the window manager's Alt+F4 and
    // Close, a session ending): the run is stopped, so a transfer under way stops at once
    // instead of going on unseen with the installation locked. The manifest is released; the
    // phases still running below hold what they read of it and end at their next test.
    m_context.CancelFlag.request(platform::StopToken::Reason::WindowClosed);
    m_context.UpdateInfo.reset();
}

void UpdateRun::endIfStoppedSilently() {
    // A silent run that stopped without showing its window (a mode that does nothing, a
    // refused manifest, an error already reported) has no window and no tray icon: nobody could
    // ever end it, and a host that starts it at every launch would collect such processes.
    if (!m_context.launch.isSilent() || m_context.revealed || m_runUnderWay)
        return;
    m_context.endProgram();
}

bool UpdateRun::finishInterruptedInstallation() {
    const InstallRecovery::Outcome outcome = InstallRecovery::recover(m_context.installation);
    if (outcome.result == InstallRecovery::Result::NothingToDo)
        return true;
    // At start-up no run is under way yet: the recovery is recorded as a run of its own.
    RunRecord &record = m_context.record;
    const bool ownRecord = !record.runUnderWay();
    if (ownRecord)
        record.beginRun(m_context.startLine());
    const QString line = InstallRecovery::describe(outcome);
    if (ownRecord)
        record.finish(line);
    else
        record.note(line);
    // An installation that could not be undone is not built on: a new one would replace the
    // journal that still knows how.
    return outcome.result != InstallRecovery::Result::Stuck;
}

QString UpdateRun::ReadInfoString(const QString &Key, const QString &Default) const {
    const Manifest *manifest = m_context.UpdateInfo.get();
    return manifest ? manifest->ReadInfoString(Key, Default) : Default;
}

qint32 UpdateRun::ReadInfoInteger(const QString &Key, qint32 Default) const {
    const Manifest *manifest = m_context.UpdateInfo.get();
    return manifest ? manifest->ReadInfoInteger(Key, Default) : Default;
}

void UpdateRun::CheckUpdateInfo() {
    Planning planning(m_context);
    const std::optional<Plan> plan = planning.plan();
    if (!plan)
        return;
    CheckSchedule(m_context).noteCompletedCheck();
    switch (planning.nextStep(*plan)) {
    case Planning::Next::Download: {
        const std::unique_ptr<FileSource> source = makeFileSource(plan->manifest.source, IdHTTP1.Network);
        FileHelpers(m_context).CreateDirChain(m_context.installation.updateDir());
        if (WriteChecks(m_context).readyToWrite())
            DownloadFiles(*plan, *source);
        break;
    }
    case Planning::Next::DownloadPage:
        offerDownloadPage(m_context, text(Text::ShowMessageText2), plan->manifest.openUrl);
        m_context.endProgram();
        break;
    case Planning::Next::Done:
        break;
    }
}

void UpdateRun::DownloadFiles(const Plan &plan, FileSource &source) {
    if (Download(m_context, plan, source).run())
        InstallFiles(plan);
}

void UpdateRun::InstallFiles(const Plan &plan) {
    if (Install(m_context, plan).run())
        VerifyFiles(plan);
}

void UpdateRun::VerifyFiles(const Plan &plan) {
    Verification(m_context, plan).run();
}
