// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

// The cookies of one session, kept by the program for the workers' handles. libcurl does not let
// two transfers use one cookie store at once, so each handle keeps a cookie engine of its own and
// the jar is the one place they meet: before a transfer the jar is copied into the handle (when
// it changed since the handle last took it), after it what the transfer changed of the handle's
// cookies is merged back, under the jar's lock. Two transfers at once never lose each other's
// cookies: each brings back only its own changes.
//
// A cookie is a line of a cookies.txt file (the Netscape format) exactly as libcurl writes it,
// known by its domain, path and name; the jar holds only lines that libcurl made (a file is read
// through a handle and taken back from it), so a line copied into a handle comes back
// byte-identical and is never taken for a change.
class CookieJar
{
public:
    // What one handle holds of the jar: the jar's version it last took, and the lines it held
    // after its last transfer. A handle's own, used on its worker's thread alone.
    struct Held
    {
        quint64 version = 0; // 0: not taken yet
        bool engineOn = false;
        std::map<QByteArray, QByteArray> lines; // by key
    };

    // A jar holds at most this many cookies of one domain, and this many in all (far more than
    // a site sets: a domain's cookies in use stay while the run keeps setting new ones), and
    // reads at most this much of a cookie file: libcurl looks through every cookie of a domain
    // for each one it is given, so a jar without bounds costs the square of its size, before
    // the first request and on every transfer after a change.
    static constexpr int kMaxPerDomain = 1000;
    static constexpr int kMaxCookies = 10000;
    static constexpr qint64 kMaxFileBytes = qint64(4) << 20;

    using Warn = std::function<void(const QString &line)>;

    // Starts with the cookies of a cookies.txt file, when one is named, as libcurl reads it:
    // the last ones of a domain, and of the file, within the bounds, and its first 4 MiB. `warn`
    // (may be null) is told, in one line each, of a file that went past a bound or of which no
    // cookie could be read, and of a domain whose cookies went past the bound in the run (the
    // oldest go). Throws InetError when libcurl cannot make the handle that reads it or list
    // what it read.
    explicit CookieJar(const QString &cookieFile = QString(), Warn warn = nullptr);
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    // Before a transfer on the handle: makes its cookies those of the jar, unless they are since
    // it last took them; turns the handle's cookie engine on the first time (it stays on through
    // curl_easy_reset). Throws InetError when libcurl refuses a line.
    void copyIn(CURL *handle, Held &held);
    // After the transfer: the cookies it added or changed go into the jar, and those it removed
    // (deleted or expired) leave it, unless another transfer has changed them meanwhile. True when
    // the jar changed. Throws InetError when libcurl cannot list the handle's cookies.
    bool copyOut(CURL *handle, Held &held);

    // The cookies held now and not expired, as lines, by key.
    QList<QByteArray> lines() const;
    // The same as a cookies.txt file, with the header line libcurl writes.
    QByteArray cookieFileBytes() const;

private:
    void load(const QString &cookieFile);
    // Drops the oldest cookies of the domains in `domains` past their bound, then the oldest of
    // all past theirs; the lines to warn with go to `warnings`. True when any went. The lock is
    // held.
    bool dropOldest(const std::set<QByteArray> &domains, QList<QString> &warnings);

    Warn m_warn;
    mutable std::mutex m_mutex;
    std::map<QByteArray, QByteArray> m_lines; // by key
    // When each cookie came or last changed, by key: the larger, the newer.
    std::map<QByteArray, quint64> m_age;
    quint64 m_clock = 0;
    std::set<QByteArray> m_warnedDomains;
    bool m_warnedTotal = false;
    quint64 m_version = 1;
};
