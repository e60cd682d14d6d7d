// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The bounds of one fetch.
struct FetchLimits
{
    long connectTimeoutSeconds = 30;
    // A transfer slower than lowSpeedBytesPerSecond for this long is abandoned: a trickle of a
    // byte now and then cannot hold a fetch.
    long lowSpeedSeconds = 60;
    long lowSpeedBytesPerSecond = 1024;
    // The most a whole page may take, from the connect to its last byte.
    long pageTimeoutSeconds = 300;
    qint64 maxBodyBytes = qint64(64) * 1024 * 1024;
    long maxRedirects = 10;
    // What the bodies of the pages under way may take together, whatever the number of jobs:
    // four pages at the cap. The page being converted and its text come on top.
    qint64 bodyBudgetBytes = qint64(256) * 1024 * 1024;
    // The certificates trusted for https: the system's store, unless a file or a folder of them
    // is named (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR, as curl and wget read them).
    QByteArray certificateFile;
    QByteArray certificateFolder;
    // What every request says it comes from; by default "Morvane/<version>".
    QByteArray userAgent = defaultUserAgent();

    static QByteArray defaultUserAgent();

    // The defaults above, with the three time-outs taken from the environment when set to a
    // whole number of seconds (1 or more): MORVANE_CONNECT_TIMEOUT, MORVANE_LOW_SPEED_TIME and
    // MORVANE_PAGE_TIMEOUT. Tests lower them to see a silent server give up quickly. The
    // certificates come from SSL_CERT_FILE and SSL_CERT_DIR when set.
    static FetchLimits fromEnvironment();
};
