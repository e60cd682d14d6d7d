// SPDX-License-Identifier: MIT
#include "render/RenderPage.h"

#include "render/RestWatch.h"

#include <QWebEngineFullScreenRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

// Lets a web page load with nobody at the screen: requests that would wait for a person are
// refused at once, by the handlers connected here and the overrides below. It also reports on the
// load to PageLoad through two signals. watchNextLoad() has to come before load(), because its
// script is injected as the document is created. That script's word comes back as a console
// message, which javaScriptConsoleMessage() turns into cameToRest(), while
// acceptNavigationRequest() emits refusedNavigation().
RenderPage::RenderPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // Every permission a page asks for (camera, location, notifications...) is refused. Qt 6.8
    // asks with a permission object; before it, with the origin and the feature.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const auto deny = [](const QWebEnginePermission &permission) {
        permission.deny();
    };
    connect(this, &QWebEnginePage::permissionRequested, this, deny);
#else
    connect(this,
            &QWebEnginePage::featurePermissionRequested,
            this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest r) {
        r.reject();
    });
    connect(this,
            &QWebEnginePage::registerProtocolHandlerRequested,
            this,
            [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
}

// A page can serve several loads, so the last load's script is removed before the new one goes in.
// With a new word each time, a late message carrying the old word no longer matches.
void RenderPage::watchNextLoad(int holdMs)
{
    m_restWord = RestWatch::newWord();
    QWebEngineScriptCollection &collection = scripts();
    for (const QWebEngineScript &old : collection.find(QStringLiteral("morvane-rest")))
        collection.remove(old);
    // In the page's own world, where its timers and requests are.
    QWebEngineScript rest;
    rest.setName(QStringLiteral("morvane-rest"));
    rest.setSourceCode(RestWatch::script(m_restWord, holdMs));
    rest.setInjectionPoint(QWebEngineScript::DocumentCreation);
    rest.setWorldId(QWebEngineScript::MainWorld);
    rest.setRunsOnSubFrames(false);
    collection.insert(rest);
}

bool RenderPage::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Null tells the engine that no window is available, so a link meant for a new one opens nothing.
QWebEnginePage *RenderPage::createWindow(WebWindowType)
{
    return nullptr;
}

// An empty list counts as a cancelled file dialog.
QStringList RenderPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

// The base class would open a modal box and hold up the page's script until someone closed it.
void RenderPage::javaScriptAlert(const QUrl &, const QString &) {}

bool RenderPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

// False means dismissed, so the script receives null and the result string is left untouched.
bool RenderPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

void RenderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                          const QString &message,
                                          int,
                                          const QString &)
{
    // Before the first watchNextLoad() the word is empty, and without the first test an empty
    // console message would count as rest. Other messages are dropped.
    if (!m_restWord.isEmpty() && message == m_restWord)
        Q_EMIT cameToRest();
}

bool RenderPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    // Frames inside the page may show what they like; the page itself is web pages only.
    if (!isMainFrame || isWebUrl(url))
        return true;
    // PageLoad fails on this only while no page has loaded; later, the refusal just leaves the
    // current document in place.
    Q_EMIT refusedNavigation();
    return false;
}
