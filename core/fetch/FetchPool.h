// SPDX-License-Identifier: MIT
#pragma once

// The workers that make every fetch, and the jobs they take. Each worker keeps one libcurl
// handle from page to page (keep-alive) and runs one transfer at a time; a new session starts
// with handles of its own. The handles of a session share a CurlShare (host names, and
// connections where a limit per host asks for it) and, when cookies are kept, a CookieJar that
// every transfer takes its cookies from and gives its changes back to. A job is shared between the
// worker that fetches it and the caller that takes it, so either may let go first.
//
// A job may carry the step its page takes (PageStep): the worker that fetched the page takes it
// as far as a worker goes as soon as the page has come in, before its next transfer.
#include "fetch/CookieJar.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FetchLimits.h"
#include "fetch/FetchPolicy.h"
#include "fetch/FetchWait.h"
#include "fetch/RetryPolicy.h"
#include "fetch/RobotsCache.h"
#include "run/PageStep.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Renderer;

// Which thread may touch what of a job, field by field: "set before" fields are set by Inet
// before the job is submitted and only read after; "worker" fields only by the worker that runs
// the job, until finish(), and then only by the caller that takes it; "pool" fields under the
// pool's mutex; the ticket under its own; atomics anywhere.
struct FetchJob
{
    QString urlText;       // set before
    QByteArray requestUrl; // set before
    FetchLimits limits;    // set before
    quint64 session = 0;   // set before
    // Set before. Set: the page is loaded in the rendering helper instead of fetched with
    // libcurl, and its HTML is the body, as if a server had sent it in UTF-8.
    std::shared_ptr<Renderer> renderer;
    // Set before. Where the transfer connects ("http://host:80") and what it asks there
    // ("/a?b"), for the limits per host and robots.txt.
    QByteArray host;
    QByteArray pathAndQuery;
    // Worker: the tries made so far.
    int tries = 0;
    // Pool: the earliest time of the next try.
    std::chrono::steady_clock::time_point notBefore{};

    // Shared with the page the caller takes (FetchedPage) until the page is decoded. Its body and
    // flags are the worker's (libcurl's callbacks run on it); abort and urgent are atomics that
    // the caller and the pool set; its budget is set before.
    const std::shared_ptr<CurlTransfer::Transfer> transfer
        = std::make_shared<CurlTransfer::Transfer>();
    // What the caller's wait sees of the job: its own mutex.
    FetchTicket ticket{transfer->abort};
    CurlTransfer::Answer answer; // worker
    bool fetched = false; // worker; false: not a URL libcurl takes, or dropped: the empty text
    // Worker: why a page that was not fetched gives the empty text (robots.txt forbids it,
    // libcurl refuses its URL).
    FetchFailure notFetched;
    std::string programFailure; // worker; non-empty: rethrown as InetError when taken

    // Set before. Null: the page goes to the caller as its body, which the caller decodes
    // itself: the worker is free for the next transfer at once, and the two threads share the
    // work more evenly. Otherwise the worker takes the page as far as the step goes on a worker
    // before the next transfer.
    std::shared_ptr<const PageStep> step;
    // Worker: the page as the caller takes it, once the job is done; the empty text until the
    // worker has made more of it.
    PageState page = DecodedPage{};

    // Pool: jobs queued to follow this one only if this one comes in whole; one that is not
    // fetched for that reason is `dropped`, and its caller fetches it anew.
    std::vector<std::shared_ptr<FetchJob>> next;
    bool completedInPool = false; // pool
    // Pool, and its caller reads it once the job is done. Only the job's own worker sets it on
    // a job that runs (over the budget), so that worker reads it without the lock too.
    bool dropped = false;
    // Pool: whether the page came in whole, as its worker saw it once the transfer was over (the
    // body may go before the page is taken, once the worker has decoded it).
    bool cameWhole = false;

    // The worker's view, once the transfer is over.
    bool cameInWhole() const
    {
        return fetched && programFailure.empty() && CurlTransfer::cameInWhole(answer, *transfer);
    }
    // Marks the job done and wakes its caller.
    void finish() { ticket.finish(); }
};

class CurlShare;

class FetchPool
{
public:
    // Throws InetError when the threads cannot be started.
    explicit FetchPool(int workers, FetchPolicy policy = {});
    ~FetchPool();
    FetchPool(const FetchPool &) = delete;
    FetchPool &operator=(const FetchPool &) = delete;

    // A job in front goes before every job queued: its caller is waiting for it.
    void submit(std::shared_ptr<FetchJob> job, bool inFront = false);
    // Queues the job to start once `after` has come in whole, or drops it when `after` does not.
    // After a job that was dropped (to be fetched anew when its caller asks for it), the job
    // waits for that fetch: see submitInPlaceOf.
    void submitAfter(std::shared_ptr<FetchJob> job, const std::shared_ptr<FetchJob> &after);
    // Queues `job` as the page fetched anew for `dropped`: in front when its caller now asks for
    // it. The jobs queued to follow `dropped` follow `job` instead.
    void submitInPlaceOf(std::shared_ptr<FetchJob> job, FetchJob &dropped, bool inFront);
    // The caller lets the job go without taking it: its transfer stops, and whatever is queued
    // to follow it is dropped (fetched anew when asked for), never left waiting.
    void abandon(FetchJob &job);

    // The cookies of the current session as a cookies.txt file; empty when none are kept or no
    // transfer has been made yet. Throws InetError.
    QByteArray cookieFileBytes();

private:
    using Clock = std::chrono::steady_clock;
    struct Host
    {
        int running = 0;
        bool started = false;
        bool limitTold = false; // FetchPolicy::hostAtLimit
        Clock::time_point lastStart{};
    };
    // What one session's handles share.
    struct SessionShares
    {
        std::shared_ptr<CurlShare> share;
        std::shared_ptr<CookieJar> cookies; // null: no cookies kept
    };
    // A worker's handle, in the session it was made for.
    struct Worker
    {
        quint64 session = 0;
        // Declared before the handles: the share outlives the handles that use it.
        SessionShares shares;
        // The handle's transfers run in it; its connections are the session's.
        CurlTransfer::MultiHandle multi;
        CurlTransfer::EasyHandle handle;
        CookieJar::Held cookies;
    };

    void stop();
    void work();
    // The job's transfer on the worker's handle, or its page rendered; nothing for a page that
    // is dropped or that robots.txt forbids. Throws InetError.
    void fetchPage(FetchJob &job, Worker &worker);
    // Gives the worker a new handle for the session. Throws InetError.
    void startSession(Worker &worker, quint64 session);
    // The transfer configured on the worker's handle, with the session's cookies copied into the
    // handle before it and its changes to them merged back after. Once the pool stops it ends at
    // once (CURLE_ABORTED_BY_CALLBACK). Throws InetError.
    CURLcode perform(Worker &worker) const;
    // The worker's multi handle is the one stop() wakes; null forgets it. The lock is not held.
    void setWakeable(Worker &worker, CurlTransfer::MultiHandle multi);
    // Loads the job's page in the rendering helper; the answer reads as a fetch's would.
    static void renderPage(FetchJob &job);
    // The next job a worker may start: one that was dropped, or one whose time has come and
    // whose host takes another transfer. Null once the pool stops. The lock is held.
    std::shared_ptr<FetchJob> nextJob(std::unique_lock<std::mutex> &lock);
    // Whether the host takes no more transfers now; the first such host of a look at the queue
    // that has not been told of goes into `atLimit` (FetchPolicy::hostAtLimit). The lock is held.
    bool atItsLimit(Host &host, const QByteArray &name, const QByteArray *&atLimit) const;
    // What the job's host may be sent (RobotsCache), fetching its robots.txt on the worker's
    // handle when it is the first page of the host in the session; false for a page that must
    // not be fetched, with why in the job's notFetched.
    bool robotsAllow(FetchJob &job, Worker &worker);
    // True when the job is queued for another try, after a wait that does not hold a worker.
    bool retryLater(const std::shared_ptr<FetchJob> &job);
    SessionShares sharesFor(quint64 session);
    void log(const QString &line) const;
    // The page as the worker hands it on, once it is through with the job's transfer.
    static void settlePage(const std::shared_ptr<FetchJob> &job);
    static void dropFollowers(FetchJob &job, std::vector<std::shared_ptr<FetchJob>> &dropped);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<FetchJob>> m_queue;
    std::vector<std::shared_ptr<FetchJob>> m_running;
    bool m_stopping = false;
    // Set by stop() with m_stopping, read by transfers without the lock.
    std::atomic<bool> m_stopped{false};
    // The workers' multi handles, which stop() wakes from their wait for the network.
    std::vector<CURLM *> m_wakeable;
    const FetchPolicy m_policy;
    const RetryPolicy m_retry;
    RobotsCache m_robots;
    std::map<QByteArray, Host> m_hosts;
    SessionShares m_shares;
    quint64 m_sharesSession = 0;
    std::vector<std::thread> m_workers;
    int m_workerCount = 0; // set before the first worker starts
};
