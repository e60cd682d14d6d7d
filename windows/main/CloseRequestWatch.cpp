// SPDX-License-Identifier: MIT
#include "windows/main/CloseRequestWatch.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// The atom of the name, 0 when the X server cannot give one.
quint32 internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const quint32 atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

CloseRequestWatch::CloseRequestWatch(QWidget &window, std::function<void()> onRequest)
    : m_window(window)
    , m_onRequest(std::move(onRequest))
{
    auto *app = qGuiApp;
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_protocolsAtom = internAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindowAtom = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocolsAtom == 0 || m_deleteWindowAtom == 0)
        return;
    app->installNativeEventFilter(this);
    m_installed = true;
}

CloseRequestWatch::~CloseRequestWatch()
{
    if (m_installed && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool CloseRequestWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !isCloseRequestForWindow(message))
        return false;
    // The handler may end the program; Qt still gets the request, and for a window that no
    // modal window blocks it goes on to the window's closeEvent as usual.
    m_onRequest();
    return false;
}

bool CloseRequestWatch::isCloseRequestForWindow(const void *xcbEvent) const
{
    const auto *event = static_cast<const xcb_generic_event_t *>(xcbEvent);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(xcbEvent);
    if (client->format != 32 || client->type != m_protocolsAtom
        || client->data.data32[0] != m_deleteWindowAtom)
        return false;
    // Only a window that exists on the X server can be asked to close; winId() would create one.
    const QWindow *handle = m_window.windowHandle();
    return handle && handle->handle() && client->window == handle->winId();
}
