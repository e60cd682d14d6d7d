// SPDX-License-Identifier: MIT
#include "fetch/RetryPolicy.h"

#include "base/MaskedUrl.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"

#include <QDateTime>

#include <algorithm>
#include <random>

// Judges a finished transfer and words the log lines about it. A decision either asks for another
// try with its wait, carries a refusal, or has neither, and then the page is simply not tried
// again. One that asks for another try is what the line announcing it is built from. The two
// limits are only read after construction and the random generator belongs to its thread, so calls
// share no changing state of this class.
RetryPolicy::RetryPolicy(int retries, int maxRetryAfterSeconds)
    : m_retries(retries)
    , m_maxRetryAfterSeconds(maxRetryAfterSeconds)
{}

QString RetryPolicy::reason(const CurlTransfer::Answer &answer)
{
    using Kind = FetchFailure::Kind;
    switch (answer.failure.kind) {
    case Kind::HttpStatus:
        if (answer.failure.number != 429 && answer.failure.number != 503)
            return QString();
        break;
    case Kind::ConnectionRefused:
    case Kind::HostUnreachable:
    case Kind::CouldNotConnect:
    case Kind::ConnectTimeout:
    case Kind::PageTimeout:
    case Kind::TooSlow:
    case Kind::ConnectionCut:
    case Kind::EmptyReply:
        break;
    // Any kind not listed above is final, one added later included.
    default:
        return QString();
    }
    return answer.failure.text();
}

double RetryPolicy::backoffSeconds(int retry)
{
    // One generator for each thread, seeded separately, so no lock is needed and threads draw
    // different waits.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    // The cap keeps the shift within an int. Retry 3 gives 8 s, spread from 6.4 to 9.6 s.
    return double(1 << std::min(retry, 16)) * jitter(random);
}

RetryPolicy::Decision
RetryPolicy::after(const CurlTransfer::Answer &answer, int tries, const QString &url) const
{
    Decision decision;
    // With 3 retries, tries 1 to 3 may be followed by another and the fourth is the last.
    if (m_retries <= 0 || tries > m_retries)
        return decision;
    decision.reason = reason(answer);
    if (decision.reason.isEmpty())
        return decision;
    // A transfer that did not complete counts as asking for nothing.
    const qint64 asked = answer.code == CURLE_OK ? answer.retryAfterSeconds : -1;
    // A wait equal to the bound is still accepted.
    if (asked > m_maxRetryAfterSeconds) {
        // Reason and URL go in together, last: a URL's "%20" would be taken for a place marker by
        // a later arg().
        decision.refusal = (MessageLanguage::english()
                                ? QStringLiteral("The server asks for %1 s (at most %2 s are "
                                                 "waited for): the page fails (%3): %4")
                                : QStringLiteral("サーバーが %1 秒後にと言うので（%2 秒まで待ち"
                                                 "ます）、取得をあきらめます（%3）: %4"))
                               .arg(asked)
                               .arg(m_maxRetryAfterSeconds)
                               .arg(decision.reason, maskedUrl(url));
        return decision;
    }
    decision.again = true;
    // A request for 0 s falls back to the backoff too.
    decision.seconds = asked > 0 ? double(asked) : backoffSeconds(tries - 1);
    return decision;
}

QString RetryPolicy::againLine(const Decision &decision, int tries, const QString &url) const
{
    const QString when = QDateTime::currentDateTime()
                             .addMSecs(qint64(decision.seconds * 1000))
                             .toString(QStringLiteral("HH:mm:ss"));
    return (MessageLanguage::english()
                ? QStringLiteral("Fetching again in %1 s (%2), try %3 of %4 (%5): %6")
                : QStringLiteral("%1 秒後（%2）にもう一度取得します（%3/%4 回目、%5）: %6"))
        .arg(QString::number(decision.seconds, 'f', 1), when)
        .arg(tries)
        .arg(m_retries)
        .arg(decision.reason, maskedUrl(url));
}
