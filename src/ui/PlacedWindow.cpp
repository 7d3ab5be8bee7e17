#include "PlacedWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <optional>

namespace {

// Where the server shows the window's own top left corner, in the screen's pixels.
std::optional<QPoint> placedCorner(QWidget *window) {
#if QT_CONFIG(xcb)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    const xcb_translate_coordinates_cookie_t cookie =
        xcb_translate_coordinates(connection, xcb_window_t(window->winId()), screen->root, 0, 0);
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(connection, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint corner(reply->dst_x, reply->dst_y);
    std::free(reply);
    return corner;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

} // namespace

void followPlacedGeometry(QWidget *window) {
    if (!window || !window->isWindow() || !window->isVisible())
        return;
    const std::optional<QPoint> corner = placedCorner(window);
    if (!corner)
        return;
    // The server counts in device pixels, the widget in the toolkit's.
    const qreal ratio = window->devicePixelRatioF();
    const QPoint placed(qRound(corner->x() / ratio), qRound(corner->y() / ratio));
    const QPoint believed = window->geometry().topLeft();
    if (placed != believed)
        window->move(window->pos() + (placed - believed));
}
