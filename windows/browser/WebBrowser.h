// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTimer>
#include <QWebEngineView>

class QWebEngineProfile;

// The embedded web browser of the browser window, on Qt WebEngine, with the members the window
// uses under their usual names: Navigate, GoBack, GoForward, GoHome, LocationURL, ReadyState and
// the TitleChange signal.
//
// Every WebBrowser browses in an off-the-record profile of its own: cookies, cache and history
// live in memory only and go with the browser, so nothing of one opening of the window reaches
// the next one or the disk.
//
// A page's script dialogs (alert, confirm, prompt) are the engine's own; a page that asks for one
// after another gets a few in a row and no more, so that a script cannot hold the windows.
//
// Home is "about:blank". The environment variable MORVANE_HOME, when set and not empty, names
// another home address; it is read at every GoHome.
class WebBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    // The values ReadyState reports.
    enum : int {
        ReadyStateUninitialized = 0, // nothing has been navigated to yet
        ReadyStateLoading = 1,
        ReadyStateComplete = 4, // the last load has finished, successfully or not
    };

    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    // Qt WebEngine needs a few things settled before the QApplication exists; call this first
    // thing in main(), in the program and in every test program that creates a WebBrowser.
    static void prepareApplication();

    // Starts loading the address and returns at once. An address the engine cannot parse is
    // refused: nothing happens and false is returned.
    bool Navigate(const QString &address);
    // Without a page to go to, these do nothing.
    void GoBack();
    void GoForward();
    void GoHome();

    // The address of the current page as the engine reports it, fully percent-encoded; empty
    // before anything has been shown.
    QString LocationURL() const;
    int ReadyState() const;

Q_SIGNALS:
    // Every change of the page's title, the placeholder titles the engine shows while a page
    // loads included.
    void TitleChange();

private:
    static QString homeAddress();
    void onLoadStarted();
    void onLoadFinished();
    void onUrlChanged();
    void onWatchExpired();
    void navigationEnded();

    QWebEngineProfile *m_profile;
    int m_readyState = ReadyStateUninitialized;
    bool m_engineLoading = false;
    // From Navigate until its load has ended (ReadyState 4 again): whether the engine has
    // reported a load starting or ending since, and whether it has shown a new address since.
    bool m_awaiting = false;
    bool m_loadSeenSince = false;
    bool m_shownSince = false;
    QTimer m_watch;
};
