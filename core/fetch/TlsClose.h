// SPDX-License-Identifier: MIT
#pragma once

// Whether a TLS connection ended the way TLS ends it: with the peer's close_notify. For a body
// whose length is framed by the connection's close, that alert is the only sign that the server
// sent all of it; a connection cut by the network, or by someone between, ends without it.
//
// Watching needs libcurl on the OpenSSL this program is built with. On any other TLS library
// nothing is watched and every connection counts as closed properly, as libcurl itself counts it.
#include <curl/curl.h>

namespace TlsClose {

// Lets the connections that the handle's transfer opens be watched. Set with the other options,
// after curl_easy_reset().
void watch(CURL *handle);

enum class Seen {
    NoTls,       // the transfer has no TLS connection, or it is not watched
    Notified,    // the peer's close_notify came in
    NotNotified, // not (yet)
};

// What the connection of the handle's transfer received so far. Only while the transfer runs,
// from its own callbacks: once it is over the connection may be gone.
Seen closeNotifyOf(CURL *handle);

} // namespace TlsClose
