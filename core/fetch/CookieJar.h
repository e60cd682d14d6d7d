// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <map>
#include <mutex>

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

    // Starts with the cookies of a cookies.txt file, when one is named, as libcurl reads it.
    // Throws InetError when libcurl cannot make the handle that reads it or list what it read.
    explicit CookieJar(const QString &cookieFile = QString());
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
    mutable std::mutex m_mutex;
    std::map<QByteArray, QByteArray> m_lines; // by key
    quint64 m_version = 1;
};
