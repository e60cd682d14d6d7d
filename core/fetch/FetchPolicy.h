// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

// How politely and how stubbornly a run fetches: the same for every page of an Inet. The
// defaults are the window's: no retries, no limit per host but the workers', no robots.txt, no
// cookies. (The User-Agent is one of the FetchLimits.)
struct FetchPolicy
{
    // A 429 or 503, a refused or reset connection, a time-out or an empty reply is tried again
    // up to this many times, after 1 s, 2 s, 4 s... (each within 20 % either way), or after the
    // answer's Retry-After when it gives one.
    int retries = 0;
    // A Retry-After longer than this is not waited for: the page fails at once.
    int maxRetryAfterSeconds = 120;
    // At most this many transfers at once to one host (scheme, host and port); 0: no limit but
    // the number of workers.
    int perHost = 0;
    // The least time between the starts of two requests to the same host.
    double waitSeconds = 0;
    // Whether robots.txt is fetched for each host (once a session) and obeyed.
    bool robots = false;
    // Whether the transfers keep cookies, shared between them; each session starts with those
    // of cookieFile (a cookies.txt file, as libcurl reads it) when one is named.
    bool cookies = false;
    QString cookieFile;
    // Told, on the workers, what the fetching does beyond one request a page: a retry and when
    // it comes, a page that robots.txt forbids, in the language of MessageLanguage. May be null.
    std::function<void(const QString &line)> log;
    // Told, on a worker and once for each host, the first time the limit per host is all that
    // keeps a page waiting while a worker is free for it: the host ("scheme://host:port") gets
    // fewer transfers at once than there are workers. May be null.
    std::function<void(const QByteArray &host)> hostAtLimit;
};

// Whether the path names a cookie file that can be read: a regular file that opens.
bool cookieFileReadable(const QString &path);
