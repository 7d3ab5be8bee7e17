#pragma once

#include <QUrl>

namespace platform {

// Whether the address is one the updater may fetch or open: http or https, with a host.
bool isWebAddress(const QUrl &url);

} // namespace platform
