// SPDX-License-Identifier: MIT
#include "render/PageLoad.h"

#include "render/RenderPage.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

#include <algorithm>

namespace {

constexpr quint32 kWorld = QWebEngineScript::ApplicationWorld;

// In the page's own world a script of the page could stand in for these; in the application's
// world it sees the same document and nothing of the page's scripts.
QString quietQuery()
{
    return QStringLiteral("typeof __morvaneQuietMs === 'function' ? __morvaneQuietMs() : -1");
}

// The document as the engine holds it, with its doctype; null when it is surely larger than
// the limit (every UTF-16 unit is at least one byte of UTF-8), so a huge document is not sent
// across only to be refused.
QString captureScript(quint64 maxHtmlBytes)
{
    return QStringLiteral("(function (limit) {"
                          "  const root = document.documentElement;"
                          "  if (!root) return '';"
                          "  const type = document.doctype"
                          "      ? new XMLSerializer().serializeToString(document.doctype) : '';"
                          "  const html = type + root.outerHTML;"
                          "  return html.length > limit ? null : html;"
                          "})(%1)")
        .arg(QString::number(std::min<quint64>(maxHtmlBytes, quint64(1) << 52)));
}

} // namespace

QString PageLoad::observerScript()
{
    // Every change of the document (nodes added or removed, attributes, text) resets the quiet
    // time; it runs as the document is created, before any script of the page.
    return QStringLiteral(
        "(function () {"
        "  let last = performance.now();"
        "  new MutationObserver(function () { last = performance.now(); })"
        "      .observe(document, {subtree: true, childList: true, attributes: true,"
        "                          characterData: true});"
        "  window.__morvaneQuietMs = function () { return performance.now() - last; };"
        "})();");
}

PageLoad::PageLoad(RenderPage *page,
                   quint32 id,
                   const QUrl &url,
                   int deadlineMs,
                   quint64 maxHtmlBytes,
                   QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_id(id)
    , m_maxHtmlBytes(maxHtmlBytes)
{
    m_page->setParent(this);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &PageLoad::onLoadingChanged);
    connect(m_page, &RenderPage::cameToRest, this, &PageLoad::onRest);
    connect(m_page, &RenderPage::refusedNavigation, this, [this] {
        if (!m_everLoaded)
            end(false);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // Several pages may share a renderer: this one may not be the one that ended it.
        if (m_ended)
            return;
        end(false, QByteArray(), true);
    });
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, &m_poll, qOverload<>(&QTimer::start));
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &PageLoad::poll);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &PageLoad::onDeadline);
    m_captureGrace.setSingleShot(true);
    connect(&m_captureGrace, &QTimer::timeout, this, [this] { end(false); });
    m_noPage.setSingleShot(true);
    connect(&m_noPage, &QTimer::timeout, this, [this] {
        if (!m_loading)
            end(false);
    });

    if (!RenderPage::isWebUrl(url)) {
        // Told once the caller is listening.
        const auto refuse = [this] {
            end(false);
        };
        QMetaObject::invokeMethod(this, refuse, Qt::QueuedConnection);
        return;
    }
    m_deadline.start(std::max(1, deadlineMs));
    m_page->watchNextLoad(kHoldMs);
    m_page->load(url);
}

PageLoad::~PageLoad()
{
    // The page's pending script answers must find nobody to call.
    m_ended = true;
    delete m_page;
}

RenderPage *PageLoad::releasePage()
{
    if (!m_reusable || !m_page)
        return nullptr;
    RenderPage *page = m_page;
    m_page = nullptr;
    page->disconnect(this);
    page->setParent(nullptr);
    // What the page kept for its tab (not for its site, as the profile does) goes with it.
    page->runJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (e) {}"
                                       " window.name = '';"),
                        kWorld);
    return page;
}

void PageLoad::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && !m_started)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_started = true;
        m_loading = true;
        m_loaded = false;
        m_rested = false;
        m_hold.stop();
        m_poll.stop();
        m_noPage.stop();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // Refused, unreachable, an HTTP status of 400 or more: as for a fetch, the page failed.
        end(false);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_loading = false;
        // A load that shows no web page: a download (refused), or a navigation that the next
        // one replaces.
        if (!RenderPage::isWebUrl(m_page->url())) {
            if (!m_everLoaded)
                m_noPage.start(kNoPageGraceMs);
            break;
        }
        // A load stopped by the page itself leaves the document as it stands; one stopped by
        // the next navigation is followed by that one's start.
        m_loaded = true;
        m_everLoaded = true;
        m_sinceLoaded.start();
        if (m_rested)
            capture();
        else
            m_hold.start(kHoldMs);
        break;
    }
}

void PageLoad::onRest()
{
    // The script may tell before the engine does that the load is over, or after.
    m_rested = true;
    if (m_loaded)
        capture();
}

void PageLoad::poll()
{
    if (m_polling || m_capturing || m_ended)
        return;
    m_polling = true;
    QPointer<PageLoad> self(this);
    m_page->runJavaScript(quietQuery(), kWorld, [self](const QVariant &answer) {
        if (!self || self->m_ended)
            return;
        self->m_polling = false;
        if (!self->m_loaded)
            return;
        bool ok = false;
        double quietMs = answer.toDouble(&ok);
        // No observer (a document the script could not watch): quiet since the load.
        if (!ok || quietMs < 0)
            quietMs = double(self->m_sinceLoaded.elapsed());
        quietMs = std::min(quietMs, double(self->m_sinceLoaded.elapsed()));
        if (quietMs >= kSettleMs)
            self->capture();
    });
}

void PageLoad::capture()
{
    if (m_capturing || m_ended)
        return;
    m_capturing = true;
    m_hold.stop();
    m_poll.stop();
    QPointer<PageLoad> self(this);
    m_page->runJavaScript(captureScript(m_maxHtmlBytes), kWorld, [self](const QVariant &answer) {
        if (!self || self->m_ended)
            return;
        if (answer.typeId() != QMetaType::QString) {
            self->end(false);
            return;
        }
        const QByteArray html = answer.toString().toUtf8();
        if (quint64(html.size()) > self->m_maxHtmlBytes)
            self->end(false);
        else
            self->end(true, html);
    });
}

void PageLoad::onDeadline()
{
    // A page that has loaded is taken as it stands; one that has not failed, as a fetch that
    // did not come in whole in its time does.
    if (!m_loaded) {
        end(false);
        return;
    }
    m_captureGrace.start(kCaptureGraceMs);
    capture();
}

void PageLoad::end(bool rendered, const QByteArray &html, bool rendererGone)
{
    if (m_ended)
        return;
    m_ended = true;
    m_hold.stop();
    m_poll.stop();
    m_deadline.stop();
    m_captureGrace.stop();
    m_noPage.stop();
    if (rendererGone) {
        Q_EMIT this->rendererGone(m_id);
        return;
    }
    m_page->triggerAction(QWebEnginePage::Stop);
    m_reusable = rendered;
    Q_EMIT done(m_id, rendered, html);
}
