/*
 * Opens web pages through the desktop, after checking the address.
 */
#include "WebAddress.h"

#include "FileSystem.h"

#include <QDesktopServices>

namespace platform {

bool isWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool openWebPage(const QString &url) {
    const QUrl address(url);
    // openUrl() also takes other schemes, such as file:, so they are turned away first.
    if (!isWebAddress(address))
        return false;
    return QDesktopServices::openUrl(address);
}

} // namespace platform
