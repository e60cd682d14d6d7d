// SPDX-License-Identifier: MIT
#include "fetch/RobotsCache.h"

#include "base/MaskedUrl.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"
#include "fetch/RetryPolicy.h"

#include <chrono>
#include <utility>

RobotsCache::RobotsCache(Log log)
    : m_log(std::move(log))
{}

bool RobotsCache::allows(const Page &page, CURL *handle, const Perform &perform)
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
                lock.unlock();
                const bool allowed = rules.allows(page.pathAndQuery);
                if (!allowed)
                    logForbidden(page);
                return allowed;
            }
            if (m_stopping || page.abort->load())
                return false;
            // The page's own stop is looked at five times a second.
            m_ready.wait_for(lock, 200ms);
        }
    }
    return fetchRules(page, handle, perform);
}

void RobotsCache::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
}

bool RobotsCache::fetchRules(const Page &page, CURL *handle, const Perform &perform)
{
    CurlTransfer::Transfer transfer;
    transfer.maxBodyBytes = RobotsTxt::kMaxBytes;
    transfer.alsoAbort = page.abort;
    RobotsTxt rules = RobotsTxt::disallowingAll();
    QString problem = MessageLanguage::english() ? QStringLiteral("not fetched")
                                                 : QStringLiteral("取得できません");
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
                problem.clear();
            } else if (answered && status >= 400 && status < 500) {
                rules = RobotsTxt::allowingAll();
                problem.clear();
            } else if (answered) {
                problem = QStringLiteral("HTTP %1").arg(status);
            } else {
                CurlTransfer::Answer failed;
                failed.code = code;
                const QString reason = RetryPolicy::reason(failed);
                if (!reason.isEmpty())
                    problem = reason;
            }
        }
    } catch (const std::exception &) {
        // Ignored on purpose: the handle could not be set up, so nothing is known of the
        // host's rules.
    }
    {
        std::lock_guard lock(m_mutex);
        if (stopped) {
            // The next page of the host fetches it anew.
            m_hosts.erase(keyOf(page));
        } else {
            Entry &entry = m_hosts[keyOf(page)];
            entry.ready = true;
            entry.rules = rules;
        }
    }
    m_ready.notify_all();
    if (stopped)
        return false;
    if (!problem.isEmpty())
        log((MessageLanguage::english()
                 ? QStringLiteral("The robots.txt of %1 could not be fetched (%2): no "
                                  "page of that host is fetched: %3")
                 : QStringLiteral("%1 の robots.txt を受け取れなかったので（%2）、"
                                  "このホストのページは取得しません: %3"))
                .arg(QString::fromLatin1(page.host), problem, maskedUrl(page.urlText)));
    const bool allowed = rules.allows(page.pathAndQuery);
    if (!allowed && problem.isEmpty())
        logForbidden(page);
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
