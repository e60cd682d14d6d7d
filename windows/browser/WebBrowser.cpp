// SPDX-License-Identifier: MIT
#include "windows/browser/WebBrowser.h"

#include "fetch/PageDecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <memory>

#include <unistd.h>

namespace {

// The engine silently drops a navigation it cannot parse; Navigate must tell those apart before
// handing them over, or ReadyState would wait for a load that never starts. A navigation the
// engine drops for a reason we do not foresee is given this long to show a sign of life.
constexpr int kSilenceGraceMs = 5000;
// A load that ends before the new page has been shown is either the end of the page before or
// a navigation that shows no page (a download, "204 No Content"). In the first case the engine
// starts the new load right behind it.
constexpr int kRestartGraceMs = 1000;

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

// A script can ask for one dialog after another (alert() in an endless loop): each one is modal,
// and the next comes as soon as the last is answered, so neither the browser window nor the main
// window could be used again. As browsers do, a page gets a few dialogs in a row and no more: a
// dialog asked for within a moment of the end of the one before counts in the row, and from the
// one past the limit on every dialog of that page is refused at once, an alert() returning,
// confirm() and prompt() answering as if cancelled. A new page starts with none counted.
class ScriptDialogLimit
{
public:
    static constexpr int kInARow = 3;
    static constexpr int kInARowWithinMs = 1000;

    // Whether the dialog asked for now may be shown; call dialogEnded() after it.
    bool allow()
    {
        if (m_refused)
            return false;
        const bool inARow
            = m_sinceLastEnded.isValid() && m_sinceLastEnded.elapsed() < kInARowWithinMs;
        m_count = inARow ? m_count + 1 : 1;
        m_refused = m_count > kInARow;
        return !m_refused;
    }
    void dialogEnded() { m_sinceLastEnded.start(); }
    void newPage() { *this = ScriptDialogLimit(); }

private:
    int m_count = 0;
    bool m_refused = false;
    QElapsedTimer m_sinceLastEnded;
};

// A script dialog's title names where it comes from, as a Japanese browser does
// ("127.0.0.1:8080 の内容"); the engine's own dialogs are titled in English.
QString scriptDialogTitle(const QUrl &origin)
{
    if (origin.host().isEmpty())
        return QStringLiteral("このページの内容");
    const QString where = origin.port() >= 0 ? origin.host() + u':' + QString::number(origin.port())
                                             : origin.host();
    return where + QStringLiteral(" の内容");
}

// Looks, once a page has loaded, for what the page gave in bytes: the page itself from the
// engine's cache (no request goes out), unless a declaration in it or its header's charset
// names its encoding. Leaves the answer in the isolated world's __morvaneCharset: "pending",
// then "none" or {set: the encoding the engine read it in, bytes: the body in base64}.
constexpr auto kEncodingCheck = R"js(
(function () {
  window.__morvaneCharset = 'pending';
  const none = () => { window.__morvaneCharset = 'none'; };
  if (!/^https?:$/.test(location.protocol)
      || document.querySelector('meta[charset], meta[http-equiv="content-type" i]')) {
    none();
    return;
  }
  fetch(location.href, {cache: 'only-if-cached', mode: 'same-origin', credentials: 'include'})
    .then(r => r.ok && !/charset\s*=/i.test(r.headers.get('content-type') || '')
                   ? r.arrayBuffer() : null)
    .then(b => {
      if (!b || b.byteLength > 8388608) { none(); return; }
      const u = new Uint8Array(b);
      let s = '';
      for (let i = 0; i < u.length; i += 32768)
        s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));
      window.__morvaneCharset = {set: document.characterSet, bytes: btoa(s)};
    }, none);
})();
)js";

// The engine's name for an encoding the run may guess.
QString engineName(const QByteArray &encoding)
{
    if (encoding == "windows-31j")
        return QStringLiteral("shift_jis");
    return QString::fromLatin1(encoding).toLower();
}

class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, WebBrowser *browser)
        : QWebEnginePage(profile, browser)
        , m_browser(browser)
    {
        // Most pages that name no encoding are in UTF-8 today.
        settings()->setDefaultTextEncoding(QStringLiteral("utf-8"));
        connect(this, &QWebEnginePage::loadStarted, this, [this] {
            m_dialogs.newPage();
            ++m_load;
        });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (ok)
                checkEncoding();
        });
        m_poll.setSingleShot(true);
        connect(&m_poll, &QTimer::timeout, this, [this] { pollEncoding(m_load); });
    }
    ~BrowserPage() override { *m_alive = false; }
    BrowserPage(const BrowserPage &) = delete;
    BrowserPage &operator=(const BrowserPage &) = delete;

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        return new NewWindowCatcher(profile(), m_browser);
    }

    // Script dialogs, within the limit.
    void javaScriptAlert(const QUrl &origin, const QString &text) override
    {
        if (!m_dialogs.allow())
            return;
        QMessageBox box(
            QMessageBox::NoIcon, scriptDialogTitle(origin), text, QMessageBox::Ok, m_browser);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        m_dialogs.dialogEnded();
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &text) override
    {
        if (!m_dialogs.allow())
            return false;
        QMessageBox box(QMessageBox::NoIcon,
                        scriptDialogTitle(origin),
                        text,
                        QMessageBox::Ok | QMessageBox::Cancel,
                        m_browser);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Ok);
        const int result = box.exec();
        const bool answer = box.clickedButton() ? box.clickedButton() == box.button(QMessageBox::Ok)
                                                : result == QDialog::Accepted;
        m_dialogs.dialogEnded();
        return answer;
    }
    bool javaScriptPrompt(const QUrl &origin,
                          const QString &text,
                          const QString &defaultValue,
                          QString *result) override
    {
        if (!m_dialogs.allow())
            return false;
        QInputDialog dialog(m_browser);
        dialog.setWindowTitle(scriptDialogTitle(origin));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setLabelText(text);
        dialog.setTextValue(defaultValue);
        const bool answer = dialog.exec() == QDialog::Accepted;
        if (answer && result)
            *result = dialog.textValue();
        m_dialogs.dialogEnded();
        return answer;
    }

private:
    // A page that names no encoding is read as the run reads it: the run's guess from its bytes
    // (UTF-8 when they are valid UTF-8, else a Japanese encoding), where the engine would take
    // its default. When the two differ the page is loaded again in the run's encoding, once.
    void checkEncoding()
    {
        m_polls = 0;
        runJavaScript(QLatin1String(kEncodingCheck), QWebEngineScript::ApplicationWorld);
        m_poll.start(kPollMs);
    }

    void pollEncoding(int load)
    {
        runJavaScript(QStringLiteral("window.__morvaneCharset"),
                      QWebEngineScript::ApplicationWorld,
                      [this, load, alive = m_alive](const QVariant &answer) {
                          // The engine answers the calls still open when the page goes, after
                          // this class's part of it has gone.
                          if (!*alive || load != m_load)
                              return; // gone, or another page since
                          if (answer.toString() == u"pending") {
                              if (++m_polls < kMostPolls)
                                  m_poll.start(kPollMs);
                              return;
                          }
                          const QVariantMap found = answer.toMap();
                          if (!found.isEmpty())
                              readAsTheRunDoes(
                                  found.value(QStringLiteral("set")).toString(),
                                  QByteArray::fromBase64(
                                      found.value(QStringLiteral("bytes")).toString().toLatin1()));
                      });
    }

    void readAsTheRunDoes(const QString &readIn, const QByteArray &body)
    {
        const std::optional<QByteArray> guessed = PageDecoder::unlabelledEncoding(body);
        if (!guessed)
            return;
        const QString wanted = engineName(*guessed);
        if (wanted == readIn.toLower())
            return;
        const QString again = url().toString() + u'\n' + wanted;
        if (again == m_readAgain)
            return; // read in it once already: the engine keeps its own reading
        m_readAgain = again;
        settings()->setDefaultTextEncoding(wanted);
        triggerAction(QWebEnginePage::Reload);
    }

    static constexpr int kPollMs = 30;
    static constexpr int kMostPolls = 100;

    WebBrowser *m_browser;
    ScriptDialogLimit m_dialogs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_load = 0;
    int m_polls = 0;
    QTimer m_poll;
    QString m_readAgain;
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
    m_watch.setSingleShot(true);
    connect(&m_watch, &QTimer::timeout, this, &WebBrowser::onWatchExpired);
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
    if (url.scheme() != QLatin1String("javascript")) {
        m_awaiting = true;
        m_loadSeenSince = false;
        m_shownSince = false;
        m_readyState = ReadyStateLoading;
        m_watch.start(kSilenceGraceMs);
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

// The engine's signals do not say which navigation they belong to. A navigation started while a
// load is in progress is folded into it (one start and one end for both), or it follows the end
// of a load that was just finishing, and its own start may then come only after its page is
// shown. So the end of "our" load is the first end after the new page has been shown.

void WebBrowser::onLoadStarted()
{
    m_engineLoading = true;
    m_loadSeenSince = true;
    m_readyState = ReadyStateLoading;
    if (m_awaiting)
        m_watch.stop();
}

void WebBrowser::onUrlChanged()
{
    if (!m_awaiting)
        return;
    // A jump within the current page (to a #fragment) changes the address and loads nothing.
    if (!m_loadSeenSince && !m_engineLoading) {
        navigationEnded();
        return;
    }
    m_shownSince = true;
    if (m_engineLoading) {
        m_watch.stop(); // the load's end will come
        return;
    }
    // The engine reported an end before this page came. The new page's own start and end may
    // follow, or nothing more: then this page was the end.
    m_watch.start(kRestartGraceMs);
}

void WebBrowser::onLoadFinished()
{
    m_engineLoading = false;
    m_loadSeenSince = true;
    if (!m_awaiting || m_shownSince) {
        navigationEnded();
        return;
    }
    m_watch.start(kRestartGraceMs);
}

void WebBrowser::onWatchExpired()
{
    // Nothing is loading and nothing more came: the navigation has ended, with the page shown,
    // without a page (a download, "204 No Content"), or dropped by the engine.
    if (m_awaiting && !m_engineLoading)
        navigationEnded();
}

void WebBrowser::navigationEnded()
{
    m_awaiting = false;
    m_watch.stop();
    m_readyState = ReadyStateComplete;
}
