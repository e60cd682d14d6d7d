// SPDX-License-Identifier: MIT
#include "fetch/CurlShare.h"

#include "base/Errors.h"

#include <string>

namespace {

// Wraps a libcurl share handle: the constructor registers the lock callbacks before it names the
// data to share, attach() points an easy handle at the share, and libcurl then calls lock() and
// unlock() around its use of that data.
void shareOption(CURLSH *share, CURLSHoption option, long value)
{
    const CURLSHcode code = curl_share_setopt(share, option, value);
    if (code != CURLSHE_OK)
        throw InetError(std::string("HTTP: cannot share between transfers: ")
                        + curl_share_strerror(code));
}

} // namespace

CurlShare::CurlShare(bool connections)
    : m_share(curl_share_init())
{
    if (!m_share)
        throw InetError("HTTP: libcurl cannot make a share");
    try {
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, static_cast<void *>(this));
        if (connections)
            shareOption(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        shareOption(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the share is freed
        // here.
        curl_share_cleanup(m_share);
        throw;
    }
}

CurlShare::~CurlShare()
{
    // libcurl refuses to free a share that a handle still uses, so attached handles must go first.
    curl_share_cleanup(m_share);
}

void CurlShare::attach(CURL *handle)
{
    const CURLcode code = curl_easy_setopt(handle, CURLOPT_SHARE, m_share);
    if (code != CURLE_OK)
        throw InetError(std::string("HTTP: cannot share between transfers: ")
                        + curl_easy_strerror(code));
}

void CurlShare::lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    // One mutex for each kind of data, so host lookups do not wait for the connection cache; read
    // access locks exclusively too.
    static_cast<CurlShare *>(user)->m_locks[data].lock();
}

void CurlShare::unlock(CURL *, curl_lock_data data, void *user)
{
    static_cast<CurlShare *>(user)->m_locks[data].unlock();
}
