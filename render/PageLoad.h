// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class RenderPage;

// One page the run asked for, from its load to its HTML. The page is taken once it has loaded
// and its document has been quiet (no change seen by the observer script that the host puts
// into every page) for the settle time, or as it stands at the deadline if it has loaded but
// never stops changing. A page that fails to load, has not loaded by the deadline, goes to an
// address other than http or https, or whose HTML is larger than allowed, fails.
class PageLoad : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSettleMs = 500;
    static constexpr int kPollMs = 50;
    // What taking the HTML may still take after the deadline (a script that never yields).
    static constexpr int kCaptureGraceMs = 2000;
    // A load that ends without showing a web page (a download, a navigation refused) is given
    // this long for another load to start before the page fails.
    static constexpr int kNoPageGraceMs = 1000;

    PageLoad(QWebEngineProfile *profile,
             quint32 id,
             const QUrl &url,
             int deadlineMs,
             quint64 maxHtmlBytes,
             QObject *parent);
    ~PageLoad() override;

    quint32 id() const { return m_id; }

    // The script that tells how long the document has been quiet; see PageLoad.cpp.
    static QString observerScript();

Q_SIGNALS:
    // Once, with the HTML in UTF-8 when rendered; or rendererGone instead.
    void done(quint32 id, bool rendered, const QByteArray &html);
    // The engine's process that held the page went away (a crash, out of memory, killed).
    void rendererGone(quint32 id);

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void poll();
    void capture();
    void onDeadline();
    void end(bool rendered, const QByteArray &html = QByteArray(), bool rendererGone = false);

    RenderPage *m_page;
    quint32 m_id;
    quint64 m_maxHtmlBytes;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_everLoaded = false;
    bool m_polling = false;
    bool m_capturing = false;
    bool m_ended = false;
    QElapsedTimer m_sinceLoaded;
    QTimer m_poll;
    QTimer m_deadline;
    QTimer m_captureGrace;
    QTimer m_noPage;
};
