/*
 * Follows the desktop portal's colour scheme and passes it to the window manager as an X11 window
 * property. Each value the portal reports runs through the base class's apply(), which calls
 * applyDarkTitleBar() here. Without an X11 connection that function returns early and the title
 * bar stays as it is.
 */
#include "color_scheme_portal_linux.h"
#include "title_bar_theme.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace wexa::platform
{

namespace
{

class PortalTitleBarTheme : public TitleBarTheme
{
public:
    explicit PortalTitleBarTheme(QWindow *window)
        : TitleBarTheme(window), _portal(QDBusConnection::sessionBus(), this)
    {
        connect(&_portal, &ColorSchemePortal::schemeRead, this,
                [this](std::optional<quint32> value) {
                    // Without an answer the window keeps the desktop's default.
                    if (value)
                        apply(darkFromPortalColorScheme(value));
                });
        // Started after the connection is made, so the first reading is not missed.
        _portal.start();
    }

private:
    ColorSchemePortal _portal;
};

// Creates the atom if the server does not have it yet; XCB_ATOM_NONE means the request failed.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

TitleBarTheme *TitleBarTheme::follow(QWindow *window)
{
    // The window is the parent and deletes the object.
    return new PortalTitleBarTheme(window);
}

void applyDarkTitleBar(QWindow *window, bool dark)
{
    // On X11 the window manager picks the decoration variant from _GTK_THEME_VARIANT;
    // other platforms (Wayland, offscreen) offer nothing comparable to a client.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t property = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const char *variant = dark ? "dark" : "light";
    // The length leaves out the terminating zero: 4 bytes for "dark", 5 for "light".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property,
                        utf8, 8, uint32_t(std::strlen(variant)), variant);
    // xcb buffers requests, so without the flush the change could sit unsent.
    xcb_flush(connection);
}

} // namespace wexa::platform
