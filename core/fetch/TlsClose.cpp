// SPDX-License-Identifier: MIT
#include "fetch/TlsClose.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace TlsClose {

namespace {

// The mark a watched connection carries once its peer's close_notify came in.
char g_notified;

// The slot of OpenSSL's per-connection data that holds the mark; -1 where none could be had.
int markIndex()
{
    static std::once_flag once;
    static int index = -1;
    std::call_once(once,
                   [] { index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return index;
}

// libcurl links the OpenSSL this program was built with: the same major version under libcurl's
// name for it. Anything else, and the SSL objects libcurl hands out are not ours to read.
bool curlUsesOurOpenSsl()
{
    static const bool same = [] {
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        if (!info || !info->ssl_version)
            return false;
        const char *version = info->ssl_version;
        char expected[32];
        std::snprintf(expected, sizeof expected, "OpenSSL/%u.", OPENSSL_version_major());
        return std::strncmp(version, expected, std::strlen(expected)) == 0;
    }();
    return same;
}

void onTlsEvent(const SSL *ssl, int where, int value)
{
    // The low byte of an alert's value is its description.
    if ((where & SSL_CB_READ_ALERT) && (value & 0xff) == SSL3_AD_CLOSE_NOTIFY && markIndex() >= 0)
        SSL_set_ex_data(const_cast<SSL *>(ssl), markIndex(), &g_notified);
}

CURLcode onNewContext(CURL *, void *context, void *)
{
    SSL_CTX_set_info_callback(static_cast<SSL_CTX *>(context), onTlsEvent);
    return CURLE_OK;
}

} // namespace

void watch(CURL *handle)
{
    if (!curlUsesOurOpenSsl() || markIndex() < 0)
        return;
    // Refused where libcurl's TLS offers no context: then nothing is watched.
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onNewContext);
}

Seen closeNotifyOf(CURL *handle)
{
    if (!curlUsesOurOpenSsl() || markIndex() < 0)
        return Seen::NoTls;
    curl_tlssessioninfo *info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
        || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return Seen::NoTls;
    const auto *ssl = static_cast<SSL *>(info->internals);
    return SSL_get_ex_data(ssl, markIndex()) == &g_notified ? Seen::Notified : Seen::NotNotified;
}

} // namespace TlsClose
