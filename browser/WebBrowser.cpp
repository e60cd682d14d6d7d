#include "WebBrowser.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <unistd.h>

namespace {

// The engine silently drops a navigation it cannot parse; Navigate must tell those apart before
// handing them over, or ReadyState would wait for a load that never starts. A navigation dropped
// for a reason we do not foresee is given this long before it counts as finished.
constexpr int kStartGraceMs = 3000;
// A load that ends while a new navigation has not been seen to start: either the new one was
// folded into it, or it is the end of the page before, and the new start follows at once.
constexpr int kFoldedGraceMs = 500;

// The schemes whose addresses need a host, as the engine parses them: "http://" alone or
// "http://:80/" is no address. ("http:example" has one: the engine reads it as
// "http://example/".)
bool needsHost(const QString &scheme)
{
    static const QStringList schemes{QStringLiteral("http"),
                                     QStringLiteral("https"),
                                     QStringLiteral("ftp"),
                                     QStringLiteral("ws"),
                                     QStringLiteral("wss")};
    return schemes.contains(scheme);
}

bool engineCanParse(const QUrl &url)
{
    // An address QUrl cannot parse would reach the engine as an empty one, which it shows as
    // about:blank: not what was asked for.
    if (!url.isValid() || url.isRelative())
        return false;
    if (needsHost(url.scheme()) && url.host().isEmpty()) {
        QString path = url.path();
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        return !path.isEmpty();
    }
    return true;
}

// A page that opens in a new window (a target="_blank" link, window.open) opens in this browser
// instead: the window has one browser and no others. The engine asks for the new page before it
// knows its address, so it gets a stand-in page that passes the first navigation on and goes.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile *profile, WebBrowser *browser)
        : QWebEnginePage(profile, browser)
        , m_browser(browser)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_passedOn) {
            m_passedOn = true;
            // Not from inside the engine's call: the browser starts a navigation of its own.
            QMetaObject::invokeMethod(
                m_browser,
                [browser = m_browser, url] { browser->Navigate(url.toString(QUrl::FullyEncoded)); },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    WebBrowser *m_browser;
    bool m_passedOn = false;
};

class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, WebBrowser *browser)
        : QWebEnginePage(profile, browser)
        , m_browser(browser)
    {}

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        return new NewWindowCatcher(profile(), m_browser);
    }

private:
    WebBrowser *m_browser;
};

} // namespace

WebBrowser::WebBrowser(QWidget *parent)
    : QWebEngineView(parent)
    // No storage name: off the record.
    , m_profile(new QWebEngineProfile(this))
{
    setPage(new BrowserPage(m_profile, this));
    // The engine's own widget, which shows the page and takes the keys, comes only when the view
    // is first shown; until then the view stands in for it in the tab order, and hands the focus
    // on to it once it exists.
    setFocusPolicy(Qt::StrongFocus);
    m_startWatch.setSingleShot(true);
    connect(&m_startWatch, &QTimer::timeout, this, &WebBrowser::onStartOverdue);
    connect(this, &QWebEngineView::loadStarted, this, &WebBrowser::onLoadStarted);
    connect(this, &QWebEngineView::loadFinished, this, &WebBrowser::onLoadFinished);
    connect(this, &QWebEngineView::urlChanged, this, &WebBrowser::onUrlChanged);
    connect(this, &QWebEngineView::titleChanged, this, &WebBrowser::TitleChange);
}

WebBrowser::~WebBrowser()
{
    // A page going away reports an empty title and address; nobody is to hear of it, the window
    // around us is going too.
    blockSignals(true);
    // The pages must go before the profile they use, which, as the older child, the QObject
    // destructor would delete first.
    const auto pages = findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly);
    for (QWebEnginePage *p : pages)
        delete p;
}

void WebBrowser::prepareApplication()
{
    // The engine shares OpenGL contexts with the widgets it renders into.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine refuses to start as root with its sandbox on. Switch it off only then: for
    // every other user the sandbox stays.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool WebBrowser::Navigate(const QString &address)
{
    const QUrl url(address);
    if (!engineCanParse(url))
        return false;
    // A script address runs in the current page and loads nothing by itself.
    const bool runsScript = url.scheme() == QLatin1String("javascript");
    if (!runsScript) {
        m_awaitingStart = true;
        m_readyState = ReadyStateLoading;
        // While a load is in progress the engine reports no second start, only one finish for
        // both; that finish will come, so nothing needs watching then.
        if (!m_engineLoading)
            m_startWatch.start(kStartGraceMs);
    }
    load(url);
    return true;
}

void WebBrowser::GoBack()
{
    back();
}

void WebBrowser::GoForward()
{
    forward();
}

void WebBrowser::GoHome()
{
    Navigate(homeAddress());
}

QString WebBrowser::homeAddress()
{
    const QString configured = qEnvironmentVariable("MORVANE_HOME");
    return configured.isEmpty() ? QStringLiteral("about:blank") : configured;
}

QString WebBrowser::LocationURL() const
{
    return url().toString(QUrl::FullyEncoded);
}

int WebBrowser::ReadyState() const
{
    return m_readyState;
}

void WebBrowser::onLoadStarted()
{
    m_startWatch.stop();
    m_awaitingStart = false;
    m_engineLoading = true;
    m_readyState = ReadyStateLoading;
}

void WebBrowser::onLoadFinished()
{
    m_engineLoading = false;
    if (m_awaitingStart) {
        // Navigate came while the engine was loading. The engine reports one start and one end
        // for a navigation folded into a load in progress, but the end of a load that was just
        // finishing may also come first, with the new start right behind it. Only the absence
        // of that start tells the two apart.
        m_startWatch.start(kFoldedGraceMs);
        return;
    }
    m_startWatch.stop();
    m_readyState = ReadyStateComplete;
}

void WebBrowser::onUrlChanged()
{
    // A jump within the current page (to a #fragment) changes the address without any load.
    if (m_awaitingStart && !m_engineLoading) {
        m_startWatch.stop();
        m_awaitingStart = false;
        m_readyState = ReadyStateComplete;
    }
}

void WebBrowser::onStartOverdue()
{
    // No new start: the navigation ended with the load it was folded into, or the engine dropped
    // it without a word.
    if (m_awaitingStart && !m_engineLoading) {
        m_awaitingStart = false;
        m_readyState = ReadyStateComplete;
    }
}
