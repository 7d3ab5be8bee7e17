#include "RunContext.h"

#include "config/UpdateSchedule.h"
#include "config/UpdateServer.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

RunContext::RunContext(RunView &view)
    : view(view) {}

void RunContext::setUpInstallation(const QString &appDir) {
    installation.setDirectory(appDir);
    launch.unattendedConfigured = unattendedRuns(installation.appDir());
    // Nobody follows an unattended run's progress: it pauses not at all.
    pacing = Pacing(!launch.isUnattended());
    texts.setDirectories(installation.appDir(), installation.updateDir(), installation.languagesDir());
    files.setDirectories(installation.appDir(), installation.updateDir());
    record.setFile(installation.updateDir() + QStringLiteral("update.log"),
                   recordsRuns(installation.appDir()));
    texts.LoadLanguage(installation.languagesDir() + installation.languageName() + QStringLiteral(".lng"));
}

RunView::Answer RunContext::ask(const QString &question, RunView::Buttons buttons) {
    return view.ask(question, text(Text::ShowMessageCaption), buttons);
}

void RunContext::SetProgress(qint32 Percent, int Wait) {
    view.showProgress(Percent, pacing.fixed(Wait));
}

void RunContext::StopUpdate() {
    // A road that knows why it stops has said so already; this is the outcome of the rest.
    record.finish(CancelFlag.windowClosed() ? QStringLiteral("ended: the window was closed")
                  : CancelFlag              ? QStringLiteral("cancelled")
                                            : QStringLiteral("stopped"));
    view.showStatus(text(Text::MessageCaption2));
    SetProgress(0, 0);
    view.showRunning(false);
}

void RunContext::endProgram() {
    CancelFlag.request(platform::StopToken::Reason::WindowClosed);
    UpdateInfo.reset();
    view.closeWindow();
    view.quit();
}

QString RunContext::showNotesFrom(const QString &path) {
    // The pane is for release notes; a large or binary first file would otherwise be read whole
    // and keep the window busy for minutes laying out megabytes of text.
    constexpr qsizetype NotesLimit = 64 * 1024;
    const QString notes = platform::readTextFileStart(path, NotesLimit);
    view.showNotes(notes);
    return notes;
}

QString RunContext::startLine() const {
    const QString installed = installation.recordedVersion();
    return QStringLiteral("updater %1, %2 run, parameters \"%3\" \"%4\", installed version %5")
        .arg(QStringLiteral(ORVENDAL_UPDATER_VERSION),
             launch.isUnattended() ? QStringLiteral("unattended")
             : launch.isSilent()   ? QStringLiteral("silent")
                                   : QStringLiteral("visible"),
             launch.RunMode, launch.RunOption,
             installed.isEmpty() ? QStringLiteral("not recorded") : installed);
}

void RunContext::recordInstalled(const QString &version, std::optional<qint64> signedAt) {
    try {
        installation.recordInstalled(version, signedAt);
    } catch (const IniWriteError &) {
        // Still ends the run where it stands, but tells the user in the window's language
        // what it means and what to do.
        throw IniWriteError(fillIn(text(Text::ShowMessageText6), {installation.configPath()}));
    }
}
