// SPDX-License-Identifier: MIT
#include "fetch/FetchPool.h"

#include "base/Errors.h"
#include "fetch/CurlShare.h"
#include "fetch/Renderer.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

FetchPool::FetchPool(int workers, FetchPolicy policy)
    : m_policy(std::move(policy))
    , m_retry(m_policy.retries, m_policy.maxRetryAfterSeconds)
    , m_robots(m_policy.log)
    , m_workerCount(workers)
{
    try {
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error &error) {
        stop();
        throw InetError(std::string("HTTP: cannot start the fetching threads: ") + error.what());
    }
}

FetchPool::~FetchPool()
{
    stop();
}

void FetchPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stopped.store(true);
        // A transfer waiting for the network would notice only at libcurl's next progress call,
        // up to a second later, and the program's end waits for it here.
        for (CURLM *multi : m_wakeable)
            curl_multi_wakeup(multi);
        for (const auto &job : m_queue)
            job->transfer->abort.store(true);
        for (const auto &job : m_running)
            job->transfer->abort.store(true);
    }
    m_wake.notify_all();
    m_robots.stop();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
    // Whatever never started still has a caller that may wait for it.
    std::vector<std::shared_ptr<FetchJob>> unfinished;
    for (const auto &job : m_queue) {
        unfinished.push_back(job);
        dropFollowers(*job, unfinished);
    }
    m_queue.clear();
    for (const auto &job : unfinished)
        job->finish();
}

void FetchPool::submitAfter(std::shared_ptr<FetchJob> job, const std::shared_ptr<FetchJob> &after)
{
    std::vector<std::shared_ptr<FetchJob>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // A page that was itself dropped (it followed one that failed, or went over the
        // budget) is fetched anew when its caller asks for it, before anything that follows
        // it: started now, a follower could take the only worker that fetch needs.
        if (after && (after->dropped || !after->completedInPool)) {
            after->next.push_back(std::move(job));
            return;
        }
        if (!after || after->cameWhole) {
            m_queue.push_back(std::move(job));
        } else {
            job->dropped = true;
            dropped.push_back(std::move(job));
        }
    }
    if (dropped.empty())
        m_wake.notify_one();
    for (const auto &d : dropped)
        d->finish();
}

void FetchPool::submitInPlaceOf(std::shared_ptr<FetchJob> job, FetchJob &dropped, bool inFront)
{
    {
        std::lock_guard lock(m_mutex);
        job->next = std::move(dropped.next);
        dropped.next.clear();
        if (inFront)
            m_queue.push_front(std::move(job));
        else
            m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void FetchPool::abandon(FetchJob &job)
{
    std::vector<std::shared_ptr<FetchJob>> dropped;
    {
        std::lock_guard lock(m_mutex);
        job.transfer->abort.store(true);
        // A job still to be fetched, or under way, drops its followers as it ends.
        if (job.completedInPool || job.dropped)
            dropFollowers(job, dropped);
    }
    for (const auto &d : dropped)
        d->finish();
}

void FetchPool::submit(std::shared_ptr<FetchJob> job, bool inFront)
{
    {
        std::lock_guard lock(m_mutex);
        if (inFront)
            m_queue.push_front(std::move(job));
        else
            m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

// Marks every job waiting for the job, and every job waiting for those, as dropped, and adds
// them to `dropped` to be finished. The pool's mutex is held.
void FetchPool::dropFollowers(FetchJob &job, std::vector<std::shared_ptr<FetchJob>> &dropped)
{
    std::vector<std::shared_ptr<FetchJob>> pending = std::move(job.next);
    job.next.clear();
    while (!pending.empty()) {
        std::shared_ptr<FetchJob> follower = std::move(pending.back());
        pending.pop_back();
        follower->dropped = true;
        for (auto &further : follower->next)
            pending.push_back(std::move(further));
        follower->next.clear();
        dropped.push_back(std::move(follower));
    }
}

void FetchPool::work()
{
    Worker worker;
    // Before the worker's handles go, stop() must no longer wake them. Ends after the lock that
    // a return below holds.
    struct Forget
    {
        FetchPool *pool;
        Worker &worker;
        ~Forget() { pool->setWakeable(worker, nullptr); }
    } forget{this, worker};
    for (;;) {
        std::shared_ptr<FetchJob> job;
        {
            std::unique_lock lock(m_mutex);
            job = nextJob(lock);
            if (!job)
                return;
            m_running.push_back(job);
        }
        try {
            // A new session starts with connections of its own.
            if (!worker.handle || worker.session != job->session)
                startSession(worker, job->session);
            fetchPage(*job, worker);
        } catch (const std::exception &error) {
            job->programFailure = error.what();
            if (job->programFailure.empty())
                job->programFailure = "HTTP: failure";
        }
        if (retryLater(job))
            continue;
        // A page waiting for this one is queued now (this worker takes it at once, or another
        // one while this one works on the page), or dropped with whatever waits for it.
        std::vector<std::shared_ptr<FetchJob>> dropped;
        bool pageWork = false;
        bool queuedNext = false;
        bool freedHostSlot = false;
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_running, job);
            Host &host = m_hosts[job->host];
            freedHostSlot = m_policy.perHost > 0 && host.running-- >= m_policy.perHost;
            job->completedInPool = true;
            if (job->transfer->overBudget) {
                // Fetched anew, as urgent, when the caller asks for it.
                job->transfer->releaseBody();
                job->dropped = true;
            }
            job->cameWhole = job->cameInWhole();
            if (job->cameWhole && !m_stopping) {
                queuedNext = !job->next.empty();
                for (auto &next : job->next)
                    m_queue.push_back(std::move(next));
                job->next.clear();
            } else {
                dropFollowers(*job, dropped);
            }
            // The page's step is taken here, once the pages waiting for this one are on their
            // way; a page fetched while the pool stops goes to its caller as it is (the caller
            // takes it all the way itself).
            pageWork = job->step && job->fetched && !job->dropped && job->programFailure.empty()
                       && !m_stopping && !job->transfer->abort.load();
        }
        settlePage(job);
        // A worker waiting for the host's turn may go on; only when the host was at its limit,
        // and only one: waking every idle worker after every page cost more than the pages.
        if (freedHostSlot)
            m_wake.notify_one();
        for (const auto &d : dropped)
            d->finish();
        // Straight on this thread: handing the page to another thread costs a wake-up a page,
        // more than the transfer it would let this worker start sooner.
        if (pageWork) {
            if (queuedNext)
                m_wake.notify_one();
            job->step->advanceOnWorker(job->page);
        }
        job->finish();
    }
}

void FetchPool::fetchPage(FetchJob &job, Worker &worker)
{
    // A page dropped before it started, or one robots.txt forbids, is not fetched: the empty
    // text.
    if (job.transfer->abort.load() || (m_policy.robots && !robotsAllow(job, worker)))
        return;
    if (job.renderer) {
        renderPage(job);
        return;
    }
    if (!CurlTransfer::configure(
            worker.handle.get(), job.requestUrl, job.limits, job.transfer.get())) {
        job.notFetched = FetchFailure::of(FetchFailure::Kind::UrlRefused);
        return;
    }
    ++job.tries;
    const CURLcode code = perform(worker);
    job.answer = CurlTransfer::answerOf(worker.handle.get(), code, *job.transfer, job.limits);
    job.fetched = true;
}

void FetchPool::startSession(Worker &worker, quint64 session)
{
    worker.handle.reset();
    worker.cookies = CookieJar::Held();
    worker.shares = sharesFor(session);
    setWakeable(worker, CurlTransfer::newMultiHandle());
    worker.handle = CurlTransfer::newEasyHandle();
    if (worker.shares.share)
        worker.shares.share->attach(worker.handle.get());
    worker.session = session;
}

void FetchPool::setWakeable(Worker &worker, CurlTransfer::MultiHandle multi)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_wakeable, worker.multi.get());
        if (multi)
            m_wakeable.push_back(multi.get());
    }
    worker.multi = std::move(multi);
}

namespace {

// What curl_easy_perform makes of a failure of its multi handle.
CURLcode transferCode(CURLMcode code)
{
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

CURLcode finishedCode(CURLM *multi)
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    }
    return CURLE_OK;
}

} // namespace

// curl_easy_perform's own loop, with a wait that stop() can end.
CURLcode FetchPool::perform(Worker &worker) const
{
    CURL *handle = worker.handle.get();
    CURLM *multi = worker.multi.get();
    CookieJar *cookies = worker.shares.cookies.get();
    if (cookies)
        cookies->copyIn(handle, worker.cookies);
    CURLcode code = CURLE_OK;
    if (const CURLMcode added = curl_multi_add_handle(multi, handle); added != CURLM_OK)
        return transferCode(added);
    for (;;) {
        int running = 0;
        if (const CURLMcode step = curl_multi_perform(multi, &running); step != CURLM_OK) {
            code = transferCode(step);
            break;
        }
        if (running == 0) {
            code = finishedCode(multi);
            break;
        }
        if (m_stopped.load()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // At most a second, as curl_easy_perform waits, and less when libcurl has a timer due.
        if (const CURLMcode waited = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            waited != CURLM_OK) {
            code = transferCode(waited);
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    if (cookies)
        cookies->copyOut(handle, worker.cookies);
    return code;
}

void FetchPool::renderPage(FetchJob &job)
{
    Renderer::Result result = job.renderer->render(job.requestUrl, job.limits, job.transfer->abort);
    if (!result.helperFailure.isEmpty()) {
        job.programFailure = result.helperFailure.toStdString();
        return;
    }
    job.fetched = true;
    // A page the engine could not load is a transfer that brought nothing.
    job.answer.code = result.rendered ? CURLE_OK : CURLE_GOT_NOTHING;
    job.answer.status = result.rendered ? 200 : 0;
    if (!result.rendered)
        job.answer.failure = FetchFailure::of(FetchFailure::Kind::NotLoaded);
    // The engine's document, serialized, is UTF-8 whatever the page's own charset said.
    job.answer.contentType = "text/html; charset=utf-8";
    CurlTransfer::Transfer &transfer = *job.transfer;
    const qint64 size = result.html.size();
    if (size > job.limits.maxBodyBytes) {
        job.answer.code = CURLE_FILESIZE_EXCEEDED;
        job.answer.failure
            = FetchFailure::of(FetchFailure::Kind::TooLarge, job.limits.maxBodyBytes);
        return;
    }
    if (transfer.budget && !transfer.budget->take(size, transfer.urgent.load())) {
        transfer.overBudget = true;
        return;
    }
    transfer.budgetTaken = size;
    transfer.body = std::move(result.html);
}

void FetchPool::settlePage(const std::shared_ptr<FetchJob> &job)
{
    if (!job->programFailure.empty())
        job->page = FailedPage{std::make_exception_ptr(InetError(job->programFailure))};
    else if (job->fetched && !job->dropped)
        job->page
            = FetchedPage{std::make_shared<const CurlTransfer::Answer>(job->answer), job->transfer};
    else if (!job->dropped)
        job->page = DecodedPage{QString(), job->notFetched};
}

bool FetchPool::atItsLimit(Host &host, const QByteArray &name, const QByteArray *&atLimit) const
{
    if (m_policy.perHost <= 0 || host.running < m_policy.perHost)
        return false;
    if (!host.limitTold && !atLimit)
        atLimit = &name;
    return true;
}

std::shared_ptr<FetchJob> FetchPool::nextJob(std::unique_lock<std::mutex> &lock)
{
    using namespace std::chrono_literals;
    const auto spacing = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, m_policy.waitSeconds)));
    for (;;) {
        if (m_stopping)
            return nullptr;
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> earliest;
        // A host whose limit keeps a page from this worker, not told of yet.
        const QByteArray *atLimit = nullptr;
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            FetchJob &queued = **it;
            Host &host = m_hosts[queued.host];
            // A dropped job is taken at once, whatever its host: it only finishes.
            if (!queued.transfer->abort.load()) {
                if (atItsLimit(host, queued.host, atLimit))
                    continue;
                Clock::time_point ready = queued.notBefore;
                if (host.started && spacing.count() > 0)
                    ready = std::max(ready, host.lastStart + spacing);
                if (ready > now) {
                    earliest = earliest ? std::min(*earliest, ready) : ready;
                    continue;
                }
                host.started = true;
                host.lastStart = now;
            }
            ++host.running;
            std::shared_ptr<FetchJob> job = std::move(*it);
            m_queue.erase(it);
            return job;
        }
        // This worker is free, and only the host's limit keeps a page from it: told once, without
        // the lock, then the queue is looked at anew.
        if (atLimit && m_policy.hostAtLimit) {
            const QByteArray host = *atLimit;
            m_hosts[host].limitTold = true;
            lock.unlock();
            m_policy.hostAtLimit(host);
            lock.lock();
            continue;
        }
        // A job that waits for its time or its host is looked at again at least five times a
        // second, so one dropped meanwhile goes at once; nothing sleeps past the pool's stop.
        if (m_queue.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, earliest ? std::min(*earliest, now + 200ms) : now + 200ms);
    }
}

bool FetchPool::retryLater(const std::shared_ptr<FetchJob> &job)
{
    // A rendered page is not tried again: the engine has waited its deadline already.
    if (job->renderer || !job->fetched || !job->programFailure.empty()
        || job->transfer->abort.load())
        return false;
    const RetryPolicy::Decision next = m_retry.after(job->answer, job->tries, job->urlText);
    if (!next.refusal.isEmpty())
        log(next.refusal);
    if (!next.again)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        std::erase(m_running, job);
        --m_hosts[job->host].running;
        job->transfer->resetForRetry();
        job->answer = CurlTransfer::Answer();
        job->fetched = false;
        job->notBefore = Clock::now()
                         + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(next.seconds));
        // The page a caller waits for goes first once its time has come.
        if (job->transfer->urgent.load())
            m_queue.push_front(job);
        else
            m_queue.push_back(job);
    }
    m_wake.notify_all();
    log(m_retry.againLine(next, job->tries, job->urlText));
    return true;
}

bool FetchPool::robotsAllow(FetchJob &job, Worker &worker)
{
    RobotsCache::Page page;
    page.session = job.session;
    page.host = job.host;
    page.pathAndQuery = job.pathAndQuery;
    page.urlText = job.urlText;
    page.limits = job.limits;
    page.abort = &job.transfer->abort;
    return m_robots.allows(
        page, worker.handle.get(), [this, &worker] { return perform(worker); }, &job.notFetched);
}

FetchPool::SessionShares FetchPool::sharesFor(quint64 session)
{
    std::lock_guard lock(m_mutex);
    if (m_sharesSession != session) {
        m_shares = SessionShares();
        // The connections are shared only where the limit per host is below the workers: at
        // or above it no host can see more connections than the limit anyway, and the shared
        // cache's lock costs every transfer. A session that keeps cookies shares the host names
        // looked up all the same.
        const bool limitsHosts = m_policy.perHost > 0 && m_policy.perHost < m_workerCount;
        if (limitsHosts || m_policy.cookies)
            m_shares.share = std::make_shared<CurlShare>(limitsHosts);
        if (m_policy.cookies)
            m_shares.cookies = std::make_shared<CookieJar>(m_policy.cookieFile, m_policy.log);
        m_sharesSession = session;
    }
    return m_shares;
}

QByteArray FetchPool::cookieFileBytes()
{
    std::shared_ptr<CookieJar> cookies;
    {
        std::lock_guard lock(m_mutex);
        cookies = m_shares.cookies;
    }
    return cookies ? cookies->cookieFileBytes() : QByteArray();
}

void FetchPool::log(const QString &line) const
{
    if (m_policy.log)
        m_policy.log(line);
}
