// SPDX-License-Identifier: MIT
#include "render/RenderHost.h"

#include "render/PageLoad.h"
#include "render/RenderPage.h"

#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <unistd.h>

namespace {

// A request is a URL and two numbers; anything near this is not one.
constexpr quint64 kMaxRequestBytes = quint64(16) * 1024 * 1024;
// Each idle page keeps a renderer process; more than a run's usual jobs are not kept.
constexpr std::size_t kMaxIdlePages = 8;

} // namespace

// The two descriptors come from the caller and are not closed here. The settings below sit on the
// profile, so they hold for each page that handle() creates with it, and reused pages need no
// setup of their own.
RenderHost::RenderHost(int input, int output, QObject *parent)
    : QObject(parent)
    , m_input(input)
    , m_output(output)
    , m_readable(input, QSocketNotifier::Read)
    , m_reader(kMaxRequestBytes)
    // No storage name: off the record, nothing on disk.
    , m_profile(new QWebEngineProfile(this))
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // With the viewer and plugins off, a PDF arrives as a download and so meets the cancel handler
    // below.
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    // No downloads: a page that turns out to be one is refused, and its load fails.
    connect(m_profile,
            &QWebEngineProfile::downloadRequested,
            this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    // Installed on the profile, the script runs again in each new document of its pages. Its world
    // must be the one PageLoad polls in, or __morvaneQuietMs would not be found there. The main
    // frame alone is watched, as its document is the one captured.
    QWebEngineScript observer;
    observer.setName(QStringLiteral("morvane-quiet"));
    observer.setSourceCode(PageLoad::observerScript());
    observer.setInjectionPoint(QWebEngineScript::DocumentCreation);
    observer.setWorldId(QWebEngineScript::ApplicationWorld);
    observer.setRunsOnSubFrames(false);
    m_profile->scripts()->insert(observer);

    connect(&m_readable, &QSocketNotifier::activated, this, &RenderHost::onReadable);
}

// Deleting a PageLoad also deletes the RenderPage it holds. Idle pages were left without a parent
// by releasePage(), so nothing else would delete them.
RenderHost::~RenderHost()
{
    // The pages go before the profile they use.
    for (auto &[id, page] : m_pages)
        delete page;
    m_pages.clear();
    for (RenderPage *page : m_idle)
        delete page;
    m_idle.clear();
    // An explicit delete takes the profile off this object's child list, so the QObject destructor
    // does not delete it again.
    delete m_profile;
}

// A failed write has already gone through stop(), so finished() is emitted before this returns
// false.
bool RenderHost::sayHello()
{
    return send(RenderProtocol::hello());
}

// Can be reached several times, from a failed write, the end of the input or a bad request; the
// flag keeps finished() to one emission. Loads still running stay in m_pages until the destructor.
void RenderHost::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_readable.setEnabled(false);
    Q_EMIT finished();
}

// One write may take only part of a frame: if 65,536 of 100,000 bytes go out, the next turn starts
// there with 34,464 left. Callers may ignore the result, because a failure has already stopped the
// host.
bool RenderHost::send(const QByteArray &frame)
{
    const char *at = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        const ssize_t written = ::write(m_output, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The run has gone: nobody wants the pages any more.
            stop();
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

// Reads once per notification, since a second read could block when no more bytes are waiting.
// Bytes left over make the notifier fire again.
void RenderHost::onReadable()
{
    char buffer[64 * 1024];
    const ssize_t got = ::read(m_input, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        stop();
        return;
    }
    m_reader.feed(QByteArray(buffer, got));
    // One read can hold several requests or only part of one, so the reader is drained until it
    // has no whole message. The flag is tested on each turn because handle() may stop the host,
    // and the requests behind are then not acted on.
    while (!m_stopped) {
        const std::optional<RenderProtocol::Message> message = m_reader.next();
        if (!message)
            break;
        handle(*message);
    }
    if (m_reader.broken())
        stop();
}

void RenderHost::handle(const RenderProtocol::Message &message)
{
    switch (message.kind) {
    case RenderProtocol::Kind::Render: {
        // Answers are matched by id alone, so a second request under an id still in use ends the
        // helper. An id is free again once its page is answered or cancelled.
        if (m_pages.count(message.id)) {
            stop();
            return;
        }
        // A malformed address becomes an empty QUrl here, which PageLoad refuses for having no web
        // scheme; the run then gets an ordinary failed answer.
        const QUrl url = QUrl::fromEncoded(message.url, QUrl::StrictMode);
        RenderPage *renderPage = nullptr;
        if (m_idle.empty()) {
            renderPage = new RenderPage(m_profile);
        } else {
            renderPage = m_idle.back();
            m_idle.pop_back();
        }
        // PageLoad becomes the owner of the page. The deadline is capped before the cast:
        // 3,000,000,000 ms would not fit an int and becomes 2,147,483,647.
        auto *page = new PageLoad(renderPage,
                                  message.id,
                                  url,
                                  int(std::min<quint32>(message.deadlineMs, INT_MAX)),
                                  message.maxHtmlBytes,
                                  this);
        connect(page, &PageLoad::done, this, &RenderHost::onPageDone);
        connect(page, &PageLoad::rendererGone, this, &RenderHost::onRendererGone);
        m_pages.emplace(message.id, page);
        break;
    }
    case RenderProtocol::Kind::Cancel: {
        const auto found = m_pages.find(message.id);
        // An unknown id is no error, as the answer may have crossed the cancellation on the wire.
        // A cancelled load sends no answer, and its page is deleted with it instead of becoming
        // idle.
        if (found != m_pages.end()) {
            found->second->deleteLater();
            m_pages.erase(found);
        }
        break;
    }
    case RenderProtocol::Kind::Hello:
    case RenderProtocol::Kind::Answer:
        // Not the run's to send.
        stop();
        break;
    }
}

// Runs inside a signal of the PageLoad it removes, hence deleteLater() and not delete. The page
// has to be released first, or it would be destroyed along with its load.
void RenderHost::forget(quint32 id)
{
    const auto found = m_pages.find(id);
    if (found == m_pages.end())
        return;
    // A page that served its load well serves the next one: a navigation in a page that is up
    // costs about half of a new page's first one.
    if (RenderPage *idle = found->second->releasePage()) {
        if (m_idle.size() < kMaxIdlePages)
            m_idle.push_back(idle);
        else
            idle->deleteLater();
    }
    found->second->deleteLater();
    m_pages.erase(found);
}

// A load cancelled but not yet deleted can still report; the lookup drops that. The html reference
// outlives forget(), which only schedules the deletion.
void RenderHost::onPageDone(quint32 id, bool rendered, const QByteArray &html)
{
    if (!m_pages.count(id))
        return;
    forget(id);
    send(RenderProtocol::answer(id, rendered, html));
}

// releasePage() gives nothing after a lost renderer, so this page never joins the idle ones.
void RenderHost::onRendererGone(quint32 id)
{
    if (!m_pages.count(id))
        return;
    forget(id);
    send(RenderProtocol::rendererGone(id));
}
