// SPDX-License-Identifier: MIT
#pragma once

#include <QWebEnginePage>

// A page of the helper, as the run wants it loaded: http and https only, no pop-ups, no script
// dialogs, no file choosers, no permissions, no full screen; the page's console stays quiet. A
// page serves one load after another (RenderHost keeps the idle ones).
class RenderPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit RenderPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // The next load's document is watched by RestWatch with a word of its own, so what the
    // document before it says is not heard as this one's rest.
    void watchNextLoad(int holdMs);

    static bool isWebUrl(const QUrl &url);

Q_SIGNALS:
    // The page tried to go to an address that is not http or https; it stays where it was.
    void refusedNavigation();
    // The document has come to rest (see RestWatch).
    void cameToRest();

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode,
                            const QStringList &oldFiles,
                            const QStringList &types) override;
    void javaScriptAlert(const QUrl &origin, const QString &text) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &text) override;
    bool javaScriptPrompt(const QUrl &origin,
                          const QString &text,
                          const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                  const QString &message,
                                  int line,
                                  const QString &source) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QString m_restWord;
};
