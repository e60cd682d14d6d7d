// SPDX-License-Identifier: MIT
#include "fetch/RobotsCache.h"

#include "base/MaskedUrl.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"

#include <chrono>
#include <utility>

RobotsCache::RobotsCache(Log log)
    : m_log(std::move(log))
{}

namespace {

// The reason for a page the rules do not allow.
void setWhy(FetchFailure *why, const FetchFailure &unavailable)
{
    if (why)
        *why = unavailable.known() ? unavailable
                                   : FetchFailure::of(FetchFailure::Kind::RobotsForbidden);
}

} // namespace

bool RobotsCache::allows(const Page &page, CURL *handle, const Perform &perform, FetchFailure *why)
{
    using namespace std::chrono_literals;
    {
        std::unique_lock lock(m_mutex);
        if (m_session != page.session) {
            m_hosts.clear();
            m_session = page.session;
        }
        const QByteArray key = keyOf(page);
        for (;;) {
            const auto known = m_hosts.find(key);
            if (known == m_hosts.end()) {
                m_hosts[key] = Entry(); // this worker fetches it
                break;
            }
            if (known->second.ready) {
                // Matched after the lock is let go (the copy shares the rules): a long path
                // against many rules must not keep the other workers waiting.
                const RobotsTxt rules = known->second.rules;
                const FetchFailure unavailable = known->second.unavailable;
                lock.unlock();
                const bool allowed = rules.allows(page.pathAndQuery);
                if (!allowed) {
                    logForbidden(page);
                    setWhy(why, unavailable);
                }
                return allowed;
            }
            if (m_stopping || page.abort->load())
                return false;
            // The page's own stop is looked at five times a second.
            m_ready.wait_for(lock, 200ms);
        }
    }
    return fetchRules(page, handle, perform, why);
}

void RobotsCache::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
}

bool RobotsCache::fetchRules(const Page &page,
                             CURL *handle,
                             const Perform &perform,
                             FetchFailure *why)
{
    CurlTransfer::Transfer transfer;
    transfer.maxBodyBytes = RobotsTxt::kMaxBytes;
    transfer.alsoAbort = page.abort;
    RobotsTxt rules = RobotsTxt::disallowingAll();
    // Until the transfer says otherwise: the handle could not even be set up for it.
    FetchFailure problem = FetchFailure::of(FetchFailure::Kind::Transfer, CURLE_FAILED_INIT);
    bool stopped = false;
    try {
        // The first 500 KiB are read whatever length the answer announces: the page limit,
        // which refuses a longer announced body before it comes, is not the file's.
        FetchLimits limits = page.limits;
        limits.maxBodyBytes = 0;
        if (CurlTransfer::configure(handle, page.host + "/robots.txt", limits, &transfer)) {
            const CURLcode code = perform();
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            // A file longer than what is read of it is read as far as that.
            const bool answered
                = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.tooLarge);
            stopped = page.abort->load();
            if (answered && status >= 200 && status < 300) {
                rules = RobotsTxt::parse(transfer.body, RobotsTxt::productToken(limits.userAgent));
                problem = FetchFailure();
            } else if (answered && status >= 400 && status < 500) {
                rules = RobotsTxt::allowingAll();
                problem = FetchFailure();
            } else if (answered) {
                problem = FetchFailure::of(FetchFailure::Kind::HttpStatus, status);
            } else {
                problem = CurlTransfer::answerOf(handle, code, transfer, limits).failure;
            }
        }
    } catch (const std::exception &) {
        // Ignored on purpose: the handle could not be set up, so nothing is known of the
        // host's rules.
    }
    problem.ofRobotsTxt = problem.known();
    {
        std::lock_guard lock(m_mutex);
        if (stopped) {
            // The next page of the host fetches it anew.
            m_hosts.erase(keyOf(page));
        } else {
            Entry &entry = m_hosts[keyOf(page)];
            entry.ready = true;
            entry.rules = rules;
            entry.unavailable = problem;
        }
    }
    m_ready.notify_all();
    if (stopped)
        return false;
    if (problem.known()) {
        FetchFailure reason = problem;
        reason.ofRobotsTxt = false;
        log((MessageLanguage::english()
                 ? QStringLiteral("The robots.txt of %1 could not be fetched (%2): no "
                                  "page of that host is fetched: %3")
                 : QStringLiteral("%1 の robots.txt を受け取れなかったので（%2）、"
                                  "このホストのページは取得しません: %3"))
                .arg(QString::fromLatin1(page.host), reason.text(), maskedUrl(page.urlText)));
    }
    const bool allowed = rules.allows(page.pathAndQuery);
    if (!allowed && !problem.known())
        logForbidden(page);
    if (!allowed)
        setWhy(why, problem);
    return allowed;
}

QByteArray RobotsCache::keyOf(const Page &page)
{
    // The rules read for one crawler's name (in any case) are not another's: pages sent with
    // another User-Agent have the file read for theirs.
    return page.host + ' ' + RobotsTxt::productToken(page.limits.userAgent).toLower();
}

void RobotsCache::logForbidden(const Page &page) const
{
    log((MessageLanguage::english() ? QStringLiteral("Not fetched, robots.txt forbids it: %1")
                                    : QStringLiteral("robots.txt が禁じているので取得しません: %1"))
            .arg(maskedUrl(page.urlText)));
}

void RobotsCache::log(const QString &line) const
{
    if (m_log)
        m_log(line);
}
