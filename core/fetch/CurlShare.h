// SPDX-License-Identifier: MIT
#pragma once

#include <curl/curl.h>

#include <mutex>

// What the handles of one session share, locked for the workers' threads: the host names looked
// up and, when asked for, the open connections (so that a limit on the transfers to one host also
// holds the connections to it; otherwise each handle keeps its own, with no lock to take). Never
// the cookies: libcurl does not let two transfers use one cookie store at once (CookieJar keeps
// them).
class CurlShare
{
public:
    // Throws InetError when libcurl cannot make the share.
    explicit CurlShare(bool connections = true);
    ~CurlShare();
    CurlShare(const CurlShare &) = delete;
    CurlShare &operator=(const CurlShare &) = delete;

    // Lets a new handle use the share, for as long as the share lives; it keeps it through
    // curl_easy_reset(). Throws InetError.
    void attach(CURL *handle);

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user);
    static void unlock(CURL *, curl_lock_data data, void *user);

    CURLSH *m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};
