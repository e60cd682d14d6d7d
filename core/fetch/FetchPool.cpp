#include "FetchPool.h"

#include "Errors.h"
#include "Renderer.h"

#include <algorithm>
#include <system_error>
#include <utility>

bool FetchJob::isDone()
{
    std::lock_guard lock(mutex);
    return done;
}

void FetchJob::finish()
{
    {
        // The wake-up runs under the lock: a caller that stops waiting clears it under the same
        // lock, so it is never called for a waiter that has gone.
        std::lock_guard lock(mutex);
        done = true;
        if (onDone)
            onDone();
        onDone = nullptr;
    }
    finished.notify_all();
}

FetchPool::FetchPool(int workers)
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
        for (const auto &job : m_queue)
            job->transfer.abort.store(true);
        for (const auto &job : m_running)
            job->transfer.abort.store(true);
    }
    m_wake.notify_all();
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

void FetchPool::submitInPlaceOf(std::shared_ptr<FetchJob> job, FetchJob &dropped)
{
    {
        std::lock_guard lock(m_mutex);
        job->next = std::move(dropped.next);
        dropped.next.clear();
        m_queue.push_front(std::move(job));
    }
    m_wake.notify_one();
}

void FetchPool::abandon(FetchJob &job)
{
    std::vector<std::shared_ptr<FetchJob>> dropped;
    {
        std::lock_guard lock(m_mutex);
        job.transfer.abort.store(true);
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
    CurlTransfer::EasyHandle handle;
    quint64 handleSession = 0;
    for (;;) {
        std::shared_ptr<FetchJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running.push_back(job);
        }
        try {
            // A new session starts with connections of its own.
            if (!handle || handleSession != job->session) {
                handle = CurlTransfer::newEasyHandle();
                handleSession = job->session;
            }
            if (job->transfer.abort.load()) {
                // Dropped before it started.
            } else if (job->renderer) {
                renderPage(*job);
            } else if (CurlTransfer::configure(
                           handle.get(), job->requestUrl, job->limits, &job->transfer)) {
                const CURLcode code = curl_easy_perform(handle.get());
                job->answer = CurlTransfer::answerOf(handle.get(), code);
                job->fetched = true;
            }
        } catch (const std::exception &error) {
            job->programFailure = error.what();
            if (job->programFailure.empty())
                job->programFailure = "HTTP: failure";
        }
        // A page waiting for this one is queued now (this worker takes it at once, or another
        // one while this one works on the page), or dropped with whatever waits for it.
        std::vector<std::shared_ptr<FetchJob>> dropped;
        bool pageWork = false;
        bool queuedNext = false;
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_running, job);
            job->completedInPool = true;
            if (job->transfer.overBudget) {
                // Fetched anew, as urgent, when the caller asks for it.
                job->transfer.releaseBody();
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
            // The page's work is done here, once the pages waiting for this one are on their
            // way; a page fetched while the pool stops goes to its caller as it is (the caller
            // decodes it itself).
            pageWork = job->work && job->fetched && !job->dropped && !m_stopping
                       && !job->transfer.abort.load();
        }
        for (const auto &d : dropped)
            d->finish();
        // Straight on this thread: handing the page to another thread costs a wake-up a page,
        // more than the transfer it would let this worker start sooner.
        if (pageWork) {
            if (queuedNext)
                m_wake.notify_one();
            doPageWork(*job);
        }
        job->finish();
    }
}

void FetchPool::renderPage(FetchJob &job)
{
    Renderer::Result result = job.renderer->render(job.requestUrl, job.limits, job.transfer.abort);
    if (!result.helperFailure.isEmpty()) {
        job.programFailure = result.helperFailure.toStdString();
        return;
    }
    job.fetched = true;
    // A page the engine could not load is a transfer that brought nothing.
    job.answer.code = result.rendered ? CURLE_OK : CURLE_GOT_NOTHING;
    job.answer.status = result.rendered ? 200 : 0;
    // The engine's document, serialized, is UTF-8 whatever the page's own charset said.
    job.answer.contentType = "text/html; charset=utf-8";
    CurlTransfer::Transfer &transfer = job.transfer;
    const qint64 size = result.html.size();
    if (size > job.limits.maxBodyBytes) {
        job.answer.code = CURLE_FILESIZE_EXCEEDED;
        return;
    }
    if (transfer.budget && !transfer.budget->take(size, transfer.urgent.load())) {
        transfer.overBudget = true;
        return;
    }
    transfer.budgetTaken = size;
    transfer.body = std::move(result.html);
}

void FetchPool::doPageWork(FetchJob &job)
{
    try {
        job.text = CurlTransfer::pageFromAnswer(job.answer, job.transfer);
        job.decoded = true;
        if (!job.text.isEmpty()) {
            job.workedPage = (*job.work)(job.text);
            job.worked = true;
            job.text = QString();
        }
    } catch (...) {
        job.workFailure = std::current_exception();
    }
    // The decoded page is all the caller takes; the body's memory is free for the next pages.
    job.transfer.releaseBody();
}
