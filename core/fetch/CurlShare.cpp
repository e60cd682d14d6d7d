// SPDX-License-Identifier: MIT
#include "CurlShare.h"

#include "CurlTransfer.h"
#include "Errors.h"
#include "FetchPolicy.h"

#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

void shareOption(CURLSH *share, CURLSHoption option, long value)
{
    const CURLSHcode code = curl_share_setopt(share, option, value);
    if (code != CURLSHE_OK)
        throw InetError(std::string("HTTP: cannot share between transfers: ")
                        + curl_share_strerror(code));
}

} // namespace

CurlShare::CurlShare(bool cookies, const QString &cookieFile, bool connections)
    : m_share(curl_share_init())
    , m_cookies(cookies)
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
        if (cookies)
            shareOption(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        if (cookies && !cookieFile.isEmpty()) {
            // libcurl reads the file into the share through a handle of its own.
            CurlTransfer::EasyHandle loader = CurlTransfer::newEasyHandle();
            attach(loader.get());
            const QByteArray path = QFile::encodeName(cookieFile);
            curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, path.constData());
            curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD");
        }
    } catch (...) {
        curl_share_cleanup(m_share);
        throw;
    }
}

CurlShare::~CurlShare()
{
    curl_share_cleanup(m_share);
}

bool cookieFileReadable(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')) || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

void CurlShare::attach(CURL *handle)
{
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SHARE, m_share);
    if (code == CURLE_OK && m_cookies) {
        // The handle's cookie engine is turned on once, here, and stays on through the
        // curl_easy_reset() before every transfer: an empty cookie file read at once starts it,
        // the emptied list of files lets the handle go without leaking the list (a reset drops it
        // unfreed), and attaching the share again gives the handle the shared jar back.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, "RELOAD");
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
        code = curl_easy_setopt(handle, CURLOPT_SHARE, m_share);
    }
    if (code != CURLE_OK)
        throw InetError(std::string("HTTP: cannot share between transfers: ")
                        + curl_easy_strerror(code));
}

QByteArray CurlShare::cookieFileBytes()
{
    QByteArray bytes = "# Netscape HTTP Cookie File\n";
    if (!m_cookies)
        return bytes;
    CurlTransfer::EasyHandle reader = CurlTransfer::newEasyHandle();
    attach(reader.get());
    curl_slist *list = nullptr;
    if (curl_easy_getinfo(reader.get(), CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (const curl_slist *line = list; line; line = line->next)
            bytes += QByteArray(line->data) + '\n';
    }
    curl_slist_free_all(list);
    return bytes;
}

void CurlShare::lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    static_cast<CurlShare *>(user)->m_locks[data].lock();
}

void CurlShare::unlock(CURL *, curl_lock_data data, void *user)
{
    static_cast<CurlShare *>(user)->m_locks[data].unlock();
}
