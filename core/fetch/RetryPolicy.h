// SPDX-License-Identifier: MIT
#pragma once

// Which answers a page is fetched again after, how long it waits first, and what the log says
// of it: FetchPolicy's retries and its bound on Retry-After. The fetch pool asks it after every
// transfer; the robots.txt cache borrows its words for a failed connection.
#include <QString>

namespace CurlTransfer {
struct Answer;
} // namespace CurlTransfer

class RetryPolicy
{
public:
    // `retries` 0: no page is tried again.
    RetryPolicy(int retries, int maxRetryAfterSeconds);

    // Why a finished transfer may be worth another try, in the words of the log (its failure's
    // text); empty when it is not: a busy server (429, 503), or a connection that failed on the
    // way.
    static QString reason(const CurlTransfer::Answer &answer);
    // The wait before retry `retry` (0 for the first): 1 s, 2 s, 4 s..., each within 20 % either
    // way, so that workers that failed together do not come back together.
    static double backoffSeconds(int retry);

    struct Decision
    {
        bool again = false;
        double seconds = 0; // the wait before the next try
        QString reason;     // as reason() gives it
        // Non-empty for a page that fails because the server asks for a longer wait than is
        // waited for: the log's line for it.
        QString refusal;
    };
    // After try `tries` (1 for the first) of the page at `url`, which answered `answer`.
    Decision after(const CurlTransfer::Answer &answer, int tries, const QString &url) const;
    // The log's line for a page that goes again (the clock time of the next try is taken now).
    QString againLine(const Decision &decision, int tries, const QString &url) const;

private:
    int m_retries;
    int m_maxRetryAfterSeconds;
};
