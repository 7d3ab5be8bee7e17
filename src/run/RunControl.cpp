// Start-up of a run, progress with its pauses, the cancel request, the abort routine and the
// end of a silent run.
#include "UpdateRun.h"

#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "config/UpdateServer.h"
#include "manifest/ManifestLines.h"

#include <QLockFile>

UpdateRun::UpdateRun(RunView &view, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , RunMode(QStringLiteral("show"))
    , NewVersion(QStringLiteral("0.00")) {
    IdFTP1.OnWork = [this](qint64 count) { IdFTP1Work(count); };
    // Cancel and close reach every wait on the FTP server, not only a transfer of known size.
    IdFTP1.StopRequested = [this] { return CancelFlag; };
    // Files over HTTP report as FTP transfers do; a size the manifest did not promise is learnt
    // from the server as the file arrives.
    HttpFiles.OnWork = [this](qint64 count) { IdFTP1Work(count); };
    HttpFiles.OnSize = [this](qint64 size) {
        if (FileSizeKB <= 0)
            FileSizeKB = qint32(size / 1024);
    };
    HttpFiles.StopRequested = [this] { return CancelFlag; };
}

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
}

void UpdateRun::setUpInstallation(const QString &appDir) {
    FormCaptionText[Entry::LanguagesDir] = appDir + QStringLiteral("Languages/");
    FormCaptionText[Entry::AppDir] = appDir;
    FormCaptionText[Entry::UpdateDir] = appDir + QStringLiteral("Update/");
    m_files.setDirectories(FormCaptionText[Entry::AppDir], FormCaptionText[Entry::UpdateDir]);
    // Certificates a maker's own servers use, trusted for HTTPS besides the system's.
    IdHTTP1.CertificateFile = HttpFiles.CertificateFile = trustedCertificates(appDir);
    // The office's proxy, when Config.ini names one, for every request of the run.
    IdHTTP1.Proxy = HttpFiles.Proxy = IdFTP1.Proxy = configuredProxy(appDir);
    m_record.setFile(FormCaptionText[Entry::UpdateDir] + QStringLiteral("update.log"), recordsRuns(appDir));

    const QString language =
        IniFile(FormCaptionText[Entry::AppDir] + QStringLiteral("Config.ini"))
            .readString(QStringLiteral("Language"), QStringLiteral("Name"), QStringLiteral("简体中文"));
    LoadLanguage(FormCaptionText[Entry::LanguagesDir] + language + QStringLiteral(".lng"));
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
    m_record.finish(!UpdateInfo  ? QStringLiteral("ended: the window was closed")
                    : CancelFlag ? QStringLiteral("cancelled")
                                 : QStringLiteral("stopped"));
    m_view.showStatus(text(Text::MessageCaption2));
    IdFTP1.disconnect();
    HttpFiles.close();
    SetProgress(0, 0);
    m_view.showRunning(false);
}

void UpdateRun::FormClose() {
    // A phase still running below must not read the manifest any more: its look-ups answer
    // with their defaults from now on, and the phases end at their next test.
    UpdateInfo.reset();
}

void UpdateRun::endIfStoppedSilently() {
    // A silent run that stopped without showing its window (a mode that does nothing, a
    // refused manifest, an error already reported) has no window and no tray icon: nobody could
    // ever end it, and a host that starts it at every launch would collect such processes.
    if (!isSilent() || m_revealed || m_runUnderWay)
        return;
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
