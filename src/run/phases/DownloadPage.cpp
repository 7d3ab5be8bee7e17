#include "DownloadPage.h"

#include "run/RunContext.h"

#include "platform/FileSystem.h"
#include "platform/WebAddress.h"

#include <QUrl>

void offerDownloadPage(RunContext &context, const QString &question, const QString &page) {
    if (context.ask(question, RunView::Buttons::YesNo) != RunView::Answer::Yes)
        return;
    // Only a web address is opened: the manifest comes from a server and must not make us
    // start anything else.
    const QString address = page.isEmpty() ? context.installation.updateServer() : page;
    // Without a browser to open it in, a web address is still the way on: the user gets it in
    // a box to copy from. Anything else the manifest names is not offered at all.
    if (!platform::openWebPage(address) && platform::isWebAddress(QUrl(address)))
        context.ask(fillIn(context.text(Text::ShowMessageText13), {address}), RunView::Buttons::Ok);
}
