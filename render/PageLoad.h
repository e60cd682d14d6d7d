// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QWebEngineLoadingInfo;
class RenderPage;

// One page the run asked for, from its load to its HTML. The page is taken as soon as it has
// loaded and come to rest (RestWatch: nothing in flight, no timer due soon, the document
// unchanged for a frame), so a page that needs nothing after its load is taken at once and one
// whose scripts write it after the load is taken whole. Work that is still going on kHoldMs after
// the load (an interval, a poll, an animation) holds the page no longer: from then on it is taken
// once its document has been quiet (no change seen by the observer script that the host puts into
// every page) for the settle time, or as it stands at the deadline if it never stops changing. A
// page that fails to load, has not loaded by the deadline, goes to an address other than http or
// https, or whose HTML is larger than allowed, fails.
class PageLoad : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHoldMs = 3000;
    static constexpr int kSettleMs = 500;
    static constexpr int kPollMs = 50;
    // What taking the HTML may still take after the deadline (a script that never yields).
    static constexpr int kCaptureGraceMs = 2000;
    // A load that ends without showing a web page (a download, a navigation refused) is given
    // this long for another load to start before the page fails.
    static constexpr int kNoPageGraceMs = 1000;

    // Takes the page, which no other load uses.
    PageLoad(RenderPage *page,
             quint32 id,
             const QUrl &url,
             int deadlineMs,
             quint64 maxHtmlBytes,
             QObject *parent);
    ~PageLoad() override;

    quint32 id() const { return m_id; }
    // Once the page has been taken whole, the page itself, for another load; otherwise (it
    // failed, its renderer went, it was not done) nothing, and the page goes with this load.
    RenderPage *releasePage();

    // The script that tells how long the document has been quiet; see PageLoad.cpp.
    static QString observerScript();

Q_SIGNALS:
    // Once, with the HTML in UTF-8 when rendered; or rendererGone instead.
    void done(quint32 id, bool rendered, const QByteArray &html);
    // The engine's process that held the page went away (a crash, out of memory, killed).
    void rendererGone(quint32 id);

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onRest();
    void poll();
    void capture();
    void onDeadline();
    void end(bool rendered, const QByteArray &html = QByteArray(), bool rendererGone = false);

    RenderPage *m_page;
    quint32 m_id;
    quint64 m_maxHtmlBytes;
    // Our own load has started: what the page says before that is of its last load.
    bool m_started = false;
    bool m_reusable = false;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_everLoaded = false;
    // The document of the load under way has come to rest.
    bool m_rested = false;
    bool m_polling = false;
    bool m_capturing = false;
    bool m_ended = false;
    QElapsedTimer m_sinceLoaded;
    QTimer m_hold;
    QTimer m_poll;
    QTimer m_deadline;
    QTimer m_captureGrace;
    QTimer m_noPage;
};
