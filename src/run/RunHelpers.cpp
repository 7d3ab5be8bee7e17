// What several phases share: the text pane, the version record and the download page.
#include "UpdateRun.h"

#include "manifest/ManifestKeys.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "platform/WebAddress.h"

#include <QUrl>

void UpdateRun::showNotes(const QString &notes) {
    m_notes = notes;
    m_view.showNotes(notes);
}

void UpdateRun::loadNotes(const QString &path) {
    // The pane is for release notes; a large or binary first file would otherwise be read whole
    // and keep the window busy for minutes laying out megabytes of text.
    constexpr qsizetype NotesLimit = 64 * 1024;
    showNotes(platform::readTextFileStart(path, NotesLimit));
}

void UpdateRun::writeInstalledVersion() {
    try {
        m_installation.recordInstalled(NewVersion, m_trust.signedAt);
    } catch (const IniWriteError &) {
        // Still ends the run where it stands, but tells the user in the window's language
        // what it means and what to do.
        throw IniWriteError(fillIn(text(Text::ShowMessageText6), {m_installation.configPath()}));
    }
}

void UpdateRun::offerDownloadPage(const QString &question) {
    if (ask(question, RunView::Buttons::YesNo) != RunView::Answer::Yes)
        return;
    // Only a web address is opened: the manifest comes from a server and must not make us
    // start anything else.
    const QString page = ReadInfoString(ManifestKey::OpenUrl, m_installation.updateServer());
    // Without a browser to open it in, a web address is still the way on: the user gets it in
    // a box to copy from. Anything else the manifest names is not offered at all.
    if (!platform::openWebPage(page) && platform::isWebAddress(QUrl(page)))
        ask(fillIn(text(Text::ShowMessageText13), {page}), RunView::Buttons::Ok);
}
