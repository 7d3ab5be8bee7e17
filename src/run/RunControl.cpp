// Start-up of a run, progress with its pauses, the cancel request, the abort routine and the
// end of a silent run.
#include "UpdateRun.h"

#include "FileSource.h"
#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "config/UpdateServer.h"
#include "manifest/ManifestLines.h"

UpdateRun::UpdateRun(RunView &view, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , RunMode(QStringLiteral("show"))
    , NewVersion(QStringLiteral("0.00")) {}

UpdateRun::~UpdateRun() = default;

void UpdateRun::takeParameters(const QStringList &params) {
    NewVersion = QStringLiteral("0.00");
    RunMode = QStringLiteral("show");
    RunOption.clear();
    if (!params.isEmpty()) {
        RunMode = params.value(0);
        RunOption = params.value(1);
    }
    UpdateInfo = std::make_unique<ManifestLines>();
    m_windowClosed = false;
}

void UpdateRun::setUpInstallation(const QString &appDir) {
    m_installation.setDirectory(appDir);
    FormCaptionText[Entry::LanguagesDir] = m_installation.languagesDir();
    FormCaptionText[Entry::AppDir] = m_installation.appDir();
    FormCaptionText[Entry::UpdateDir] = m_installation.updateDir();
    m_files.setDirectories(m_installation.appDir(), m_installation.updateDir());
    // Certificates a maker's own servers use, trusted for HTTPS besides the system's.
    IdHTTP1.CertificateFile = m_installation.trustedCertificates();
    // The office's proxy, when Config.ini names one, for every request of the run.
    IdHTTP1.Proxy = configuredProxy(m_installation.appDir());
    m_record.setFile(m_installation.updateDir() + QStringLiteral("update.log"),
                     recordsRuns(m_installation.appDir()));

    LoadLanguage(m_installation.languagesDir() + m_installation.languageName() + QStringLiteral(".lng"));
    CancelFlag = false;
}

bool UpdateRun::isSilent() const {
    return RunMode == QLatin1String("hide");
}

bool UpdateRun::startsByItself() const {
    return isSilent() || RunOption == QLatin1String("run");
}

void UpdateRun::SetProgress(qint32 Percent, int Wait) {
    m_view.showProgress(Percent, Wait);
}

void UpdateRun::SpeedButton1Click() {
    CancelFlag = true;
}

void UpdateRun::StopUpdate() {
    // A road that knows why it stops has said so already; this is the outcome of the rest.
    m_record.finish(m_windowClosed ? QStringLiteral("ended: the window was closed")
                    : CancelFlag   ? QStringLiteral("cancelled")
                                   : QStringLiteral("stopped"));
    m_view.showStatus(text(Text::MessageCaption2));
    if (m_transfer.source)
        m_transfer.source->close();
    SetProgress(0, 0);
    m_view.showRunning(false);
}

void UpdateRun::stopOnError() {
    if (m_windowClosed)
        return;
    m_view.showStatus(text(Text::MessageCaption13));
    SetProgress(0, 0);
    m_view.showRunning(false);
}

void UpdateRun::FormClose() {
    // Every way of closing the window is the close button's (the window manager's Alt+F4 and
    // Close, a session ending): the run is cancelled, so a transfer under way stops at once
    // instead of going on unseen with the installation locked. A phase still running below
    // must not read the manifest any more: its look-ups answer with their defaults from now
    // on, and the phases end at their next test.
    CancelFlag = true;
    m_windowClosed = true;
    UpdateInfo.reset();
}

void UpdateRun::endIfStoppedSilently() {
    // A silent run that stopped without showing its window (a mode that does nothing, a
    // refused manifest, an error already reported) has no window and no tray icon: nobody could
    // ever end it, and a host that starts it at every launch would collect such processes.
    if (!isSilent() || m_revealed || m_runUnderWay)
        return;
    endProgram();
}

void UpdateRun::endProgram() {
    m_windowClosed = true;
    UpdateInfo.reset();
    m_view.closeWindow();
    m_view.quit();
}

void UpdateRun::LoadLanguage(const QString &Path) {
    // Each text stands alone: a missing key falls back to its own default only. The file is
    // read once for all of them.
    QList<std::pair<QString, QString>> keys;
    for (const LanguageText &t : languageTexts())
        keys.append({QLatin1String(t.key), t.defaultText});
    for (const LanguageText &t : optionalLanguageTexts())
        keys.append({QLatin1String(t.key), t.defaultText});
    const QStringList texts = IniFile(Path).readStrings(QLatin1String(LanguageSection), keys);
    qsizetype next = 0;
    for (const LanguageText &t : languageTexts())
        FormCaptionText[t.entry] = texts.at(next++);
    for (size_t i = 0; i < optionalLanguageTexts().size(); ++i)
        m_addedTexts[i] = texts.at(next++);
}

QString UpdateRun::rowPath(int row) const {
    return m_files.directory(row) + m_files.name(row);
}

QString UpdateRun::text(Text id) const {
    if (size_t(id) < CaptionTextCount)
        return FormCaptionText[languageTexts()[size_t(id)].entry];
    return m_addedTexts[size_t(id) - CaptionTextCount];
}

RunView::Answer UpdateRun::ask(const QString &question, RunView::Buttons buttons) {
    return m_view.ask(question, text(Text::ShowMessageCaption), buttons);
}
