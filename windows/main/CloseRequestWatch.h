// SPDX-License-Identifier: MIT
#pragma once

// The window system's requests to close one window (a window manager's close box, its window
// menu, the session ending), heard before Qt looks at them. Qt drops such a request while a modal
// window blocks the window it is for, and forgets it; closing the main window must end the
// program whatever other window is open, so this hands every close request for the window to a
// handler, blocked or not. Qt goes on with the request as it would without the watch.
//
// Under X11 the request is the WM_DELETE_WINDOW message of the WM_PROTOCOLS client message. On
// other window systems (and on the offscreen one of the tests) nothing is watched and the handler
// hears nothing.
#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

class CloseRequestWatch : public QAbstractNativeEventFilter
{
public:
    // window must outlive the watch.
    CloseRequestWatch(QWidget &window, std::function<void()> onRequest);
    ~CloseRequestWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool isCloseRequestForWindow(const void *xcbEvent) const;

    QWidget &m_window;
    std::function<void()> m_onRequest;
    bool m_installed = false;
    quint32 m_protocolsAtom = 0;
    quint32 m_deleteWindowAtom = 0;
};
