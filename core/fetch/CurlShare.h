// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <mutex>

// What the handles of one session share, locked for the workers' threads: when asked for, the
// open connections (so that a limit on the transfers to one host also holds the connections to
// it; otherwise each handle keeps its own, with no lock to take), the host names looked up, and,
// when asked for, the cookies, read from a cookies.txt file (the Netscape
// format that browsers' export tools and wget write).
class CurlShare
{
public:
    // Throws InetError when libcurl cannot make the share.
    explicit CurlShare(bool cookies,
                       const QString &cookieFile = QString(),
                       bool connections = true);
    ~CurlShare();
    CurlShare(const CurlShare &) = delete;
    CurlShare &operator=(const CurlShare &) = delete;

    // Lets a new handle use the share, for as long as the share lives. Throws InetError.
    void attach(CURL *handle);
    bool keepsCookies() const { return m_cookies; }
    // The cookies held now, as a cookies.txt file.
    QByteArray cookieFileBytes();

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user);
    static void unlock(CURL *, curl_lock_data data, void *user);

    CURLSH *m_share = nullptr;
    bool m_cookies = false;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};
