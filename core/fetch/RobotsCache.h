// SPDX-License-Identifier: MIT
#pragma once

// The robots.txt of each host a session fetches from, and what it allows. The first page of a
// host in a session has its worker fetch the host's robots.txt, on the worker's own handle
// (keep-alive, cookies); the pages of that host on other workers wait for it meanwhile, and
// every page after it is answered from the cache. RFC 9309: a robots.txt that is not there (4xx)
// allows everything; one that the host cannot give (5xx, no connection) forbids everything for
// the session. The groups obeyed are those for the product token of the User-Agent the pages
// are sent with. What is not fetched for that reason is said in the log.
#include "fetch/FetchFailure.h"
#include "fetch/FetchLimits.h"
#include "fetch/RobotsTxt.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

class RobotsCache
{
public:
    // Told, on the workers, of a page not fetched because of robots.txt. May be null.
    using Log = std::function<void(const QString &line)>;
    explicit RobotsCache(Log log);

    // A page to be fetched, as the cache asks about it.
    struct Page
    {
        quint64 session = 0;
        QByteArray host;         // where the transfer connects: "http://host:80"
        QByteArray pathAndQuery; // what it asks there: "/a?b"
        QString urlText;         // for the log
        FetchLimits limits;      // the robots.txt is fetched under the page's limits
        // Set when the page's transfer is to stop: a wait for the host's robots.txt ends, and so
        // does its fetch.
        const std::atomic<bool> *abort = nullptr;
    };
    // Performs the transfer configured on the handle (the worker's, with its session's cookies).
    // Throws InetError.
    using Perform = std::function<CURLcode()>;

    // Whether the page may be fetched; false also once the page is to stop or the cache has
    // stopped. A robots.txt still to fetch is fetched on `handle` through `perform`, on this
    // thread. For a page that must not be fetched, `why` (when given) is set to the reason: the
    // rules forbid it, or the host's robots.txt could not be fetched.
    bool
    allows(const Page &page, CURL *handle, const Perform &perform, FetchFailure *why = nullptr);
    // Every wait ends, and no page is allowed any more: the pool stops.
    void stop();

private:
    struct Entry
    {
        bool ready = false; // false: a worker is fetching it
        RobotsTxt rules;
        // Why the file could not be fetched, when it could not (and the rules forbid all).
        FetchFailure unavailable;
    };
    bool fetchRules(const Page &page, CURL *handle, const Perform &perform, FetchFailure *why);
    static QByteArray keyOf(const Page &page);
    void log(const QString &line) const;
    void logForbidden(const Page &page) const;

    const Log m_log;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::map<QByteArray, Entry> m_hosts; // by host and the crawler's product token
    quint64 m_session = 0;
    bool m_stopping = false;
};
