// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whatever proxy this machine's environment names, the tests talk to 127.0.0.1 only.
inline void clearProxies()
{
    for (const char *name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ftp_proxy"})
        qunsetenv(name);
    qputenv("no_proxy", QByteArray("127.0.0.1"));
}
