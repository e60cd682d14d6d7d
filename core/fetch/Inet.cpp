// SPDX-License-Identifier: MIT
#include "fetch/Inet.h"

#include "base/AtomicFile.h"
#include "base/Errors.h"
#include "fetch/CookieJar.h"
#include "fetch/CurlTransfer.h"
#include "fetch/FetchPool.h"
#include "fetch/FetchWait.h"
#include "fetch/Renderer.h"

#include <QUrl>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

namespace {

long secondsFromEnvironment(const char *name, long fallback)
{
    bool ok = false;
    const long value = qEnvironmentVariable(name).trimmed().toLong(&ok);
    return ok && value >= 1 ? value : fallback;
}

// Where libcurl connects for the URL, as "scheme://host:port", and the path and query it asks
// for there.
void splitUrl(const QByteArray &encodedUrl, QByteArray &host, QByteArray &pathAndQuery)
{
    const QUrl url = QUrl::fromEncoded(encodedUrl);
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : 80);
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host().toLower());
    origin.setPort(port);
    host = origin.toEncoded();
    // The request URL always has a path after its authority, which holds no "/" of its own;
    // read back through QUrl, "%7E" would turn into "~".
    const qsizetype path = encodedUrl.indexOf('/', encodedUrl.indexOf("://") + 3);
    pathAndQuery = path < 0 ? QByteArray("/") : encodedUrl.sliced(path);
}

} // namespace

QByteArray FetchLimits::defaultUserAgent()
{
    return QByteArrayLiteral("Morvane/" MORVANE_VERSION);
}

FetchLimits FetchLimits::fromEnvironment()
{
    FetchLimits limits;
    limits.connectTimeoutSeconds
        = secondsFromEnvironment("MORVANE_CONNECT_TIMEOUT", limits.connectTimeoutSeconds);
    limits.lowSpeedSeconds
        = secondsFromEnvironment("MORVANE_LOW_SPEED_TIME", limits.lowSpeedSeconds);
    limits.pageTimeoutSeconds
        = secondsFromEnvironment("MORVANE_PAGE_TIMEOUT", limits.pageTimeoutSeconds);
    limits.certificateFile = qgetenv("SSL_CERT_FILE");
    limits.certificateFolder = qgetenv("SSL_CERT_DIR");
    return limits;
}

struct Inet::Impl
{
    ~Impl()
    {
        dropPrefetched();
        pool.reset();
    }

    void dropPrefetched()
    {
        for (const auto &job : prefetched)
            abandon(*job);
        prefetched.clear();
    }

    // A page fetched ahead that nobody will take: it stops, and the pages queued to follow it
    // are not left waiting for it.
    void abandon(FetchJob &job)
    {
        if (pool)
            pool->abandon(job);
        else
            job.transfer->abort.store(true);
    }

    std::shared_ptr<FetchJob> queueFetch(const QString &url,
                                         const QByteArray &encodedUrl,
                                         bool inFront,
                                         const std::shared_ptr<FetchJob> &after,
                                         FetchJob *inPlaceOf = nullptr);
    // Whether the job is one that was not fetched because the page it followed did not come in
    // whole (not one that went over the budget: that one waits for its turn, as urgent).
    static bool droppedAfterAFailure(const FetchJob &job);
    // Waits for the job; a job that waited for a page that did not come in whole is fetched
    // now, as asked.
    std::shared_ptr<FetchJob>
    waitForPage(std::shared_ptr<FetchJob> job, const QString &url, const QByteArray &encodedUrl);

    Limits limits = Limits::fromEnvironment();
    // Declared before the jobs, whose bodies give back what they took from it.
    BodyBudget budget{limits.bodyBudgetBytes};
    qint32 session = 0;
    int jobs = 0;
    std::shared_ptr<const PageStep> step;
    FetchPolicy policy;
    FetchWait ownWait;
    FetchWait *wait = &ownWait;
    // Set in render mode; outlives the workers, which may be waiting for its pages.
    std::shared_ptr<Renderer> renderer;

    // The workers, the session they fetch in, and the pages fetched (or being fetched) ahead
    // that nobody has taken yet, oldest first.
    std::unique_ptr<FetchPool> pool;
    quint64 poolSession = 1;
    std::deque<std::shared_ptr<FetchJob>> prefetched;
};

std::shared_ptr<FetchJob> Inet::Impl::queueFetch(const QString &url,
                                                 const QByteArray &encodedUrl,
                                                 bool inFront,
                                                 const std::shared_ptr<FetchJob> &after,
                                                 FetchJob *inPlaceOf)
{
    CurlTransfer::initOnce();
    if (!pool)
        pool = std::make_unique<FetchPool>(std::max(1, jobs), policy);
    auto job = std::make_shared<FetchJob>();
    job->step = step;
    job->urlText = url;
    job->requestUrl = encodedUrl;
    splitUrl(encodedUrl, job->host, job->pathAndQuery);
    job->limits = limits;
    job->transfer->maxBodyBytes = limits.maxBodyBytes;
    job->transfer->budget = &budget;
    // A job in front is one a caller waits for.
    job->transfer->urgent = inFront;
    job->session = poolSession;
    job->renderer = renderer;
    if (inPlaceOf)
        pool->submitInPlaceOf(job, *inPlaceOf, inFront);
    else if (after)
        pool->submitAfter(job, after);
    else
        pool->submit(job, inFront);
    return job;
}

std::shared_ptr<FetchJob> Inet::Impl::waitForPage(std::shared_ptr<FetchJob> job,
                                                  const QString &url,
                                                  const QByteArray &encodedUrl)
{
    wait->waitFor(job->ticket);
    if (job->dropped) {
        // Fetched now, before the pages queued to follow it.
        const std::shared_ptr<FetchJob> dropped = std::move(job);
        job = queueFetch(url, encodedUrl, true, nullptr, dropped.get());
        wait->waitFor(job->ticket);
    }
    return job;
}

Inet::Inet(FetchWait *wait)
    : d(std::make_unique<Impl>())
{
    if (wait)
        d->wait = wait;
}

Inet::~Inet() = default;

bool Inet::Impl::droppedAfterAFailure(const FetchJob &job)
{
    // Read once the job is done: the pool sets its fields before it finishes it.
    return job.ticket.isDone() && job.dropped && !job.transfer->overBudget
           && !job.transfer->abort.load();
}

void Inet::setSession(qint32 value)
{
    d->session = value;
    // Pages fetched ahead in the last session are not taken any more, and the next fetch starts
    // with connections of its own.
    d->dropPrefetched();
    ++d->poolSession;
    if (d->renderer)
        d->renderer->endSession();
}

void Inet::setRenderMode(bool on)
{
    if (on == bool(d->renderer))
        return;
    d->dropPrefetched();
    d->pool.reset();
    d->renderer = on ? std::make_shared<Renderer>() : nullptr;
}

bool Inet::renderMode() const
{
    return bool(d->renderer);
}

QString Inet::renderProblem() const
{
    return d->renderer ? d->renderer->problem() : QString();
}

qint32 Inet::session() const
{
    return d->session;
}

void Inet::setLimits(const Limits &limits)
{
    d->limits = limits;
    d->budget.setLimit(limits.bodyBudgetBytes);
}

const Inet::Limits &Inet::limits() const
{
    return d->limits;
}

void Inet::setPolicy(const FetchPolicy &policy)
{
    d->dropPrefetched();
    d->pool.reset();
    d->policy = policy;
}

const FetchPolicy &Inet::policy() const
{
    return d->policy;
}

void Inet::saveCookies(const QString &path)
{
    QByteArray bytes = d->pool ? d->pool->cookieFileBytes() : QByteArray();
    if (bytes.isEmpty()) {
        // No transfer was made: the cookies are those the session would have started with.
        CurlTransfer::initOnce();
        bytes = CookieJar(d->policy.cookieFile).cookieFileBytes();
    }
    AtomicFileWriter writer(path);
    writer.restrictToOwner();
    writer.write(bytes);
    writer.commit();
}

void Inet::setJobs(int jobs)
{
    jobs = std::max(0, jobs);
    if (jobs == d->jobs)
        return;
    d->dropPrefetched();
    d->pool.reset();
    d->jobs = jobs;
}

void Inet::setPageStep(std::shared_ptr<const PageStep> step)
{
    if (!step && !d->step)
        return;
    d->dropPrefetched();
    d->pool.reset();
    d->step = std::move(step);
}

void Inet::prefetch(const QString &url, bool afterOldestComesInWhole)
{
    if (d->jobs <= 0)
        return;
    const QByteArray encodedUrl = CurlTransfer::requestUrl(url);
    if (encodedUrl.isEmpty())
        return; // OpenURL gives the empty text at once; nothing to fetch ahead
    // A caller that skips what it asked for (an item edited meanwhile) must not pile up pages:
    // beyond four times the jobs (a run queues at most twice the jobs and one more), the oldest
    // untaken one goes.
    while (qsizetype(d->prefetched.size()) >= 4 * qsizetype(d->jobs)) {
        d->abandon(*d->prefetched.front());
        d->prefetched.pop_front();
    }
    // The page the caller takes next is the oldest one queued and not taken yet.
    const std::shared_ptr<FetchJob> after
        = afterOldestComesInWhole && !d->prefetched.empty() ? d->prefetched.front() : nullptr;
    d->prefetched.push_back(d->queueFetch(url, encodedUrl, false, after));
}

void Inet::dropPrefetched(const QString &url)
{
    const auto ahead = std::find_if(d->prefetched.begin(),
                                    d->prefetched.end(),
                                    [&url](const auto &queued) { return queued->urlText == url; });
    if (ahead == d->prefetched.end())
        return;
    d->abandon(**ahead);
    d->prefetched.erase(ahead);
}

void Inet::requeueDropped()
{
    for (auto &job : d->prefetched) {
        if (Impl::droppedAfterAFailure(*job))
            job = d->queueFetch(job->urlText, job->requestUrl, false, nullptr, job.get());
    }
}

QString Inet::OpenURL(const QString &url, int dataType)
{
    if (dataType != 0)
        throw InetError("HTTP: unsupported data type " + std::to_string(dataType));
    PageState page = takePage(url);
    PageStep::decode(page);
    auto *decoded = std::get_if<DecodedPage>(&page);
    return decoded ? std::move(decoded->text) : QString();
}

PageState Inet::takePage(const QString &url)
{
    const QByteArray encodedUrl = CurlTransfer::requestUrl(url);
    if (encodedUrl.isEmpty())
        return DecodedPage{QString(), CurlTransfer::urlFailure(url)};
    // No new transfer once the program is ending; the command unwinds instead.
    d->wait->beforeStart();

    // A page fetched ahead for the same text is taken instead of fetching it again; any other
    // page goes to the workers before the pages queued ahead.
    std::shared_ptr<FetchJob> job;
    const auto ahead = std::find_if(d->prefetched.begin(),
                                    d->prefetched.end(),
                                    [&url](const auto &queued) { return queued->urlText == url; });
    if (ahead != d->prefetched.end()) {
        job = *ahead;
        d->prefetched.erase(ahead);
        job->transfer->urgent = true;
    } else {
        job = d->queueFetch(url, encodedUrl, true, nullptr);
    }
    job = d->waitForPage(std::move(job), url, encodedUrl);
    PageState page = std::move(job->page);
    PageStep::throwIfFailed(page);
    return page;
}
