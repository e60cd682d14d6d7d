#include "Inet.h"

#include "Errors.h"
#include "PageDecoder.h"
#include "ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char kUserAgent[] = "Morvane/3.10";
constexpr char kWebProtocols[] = "http,https";

struct EasyCleanup
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

[[noreturn]] void throwCurlError(const char *what, CURLcode code)
{
    throw InetError(std::string("HTTP: ") + what + ": " + curl_easy_strerror(code));
}

void initCurlOnce()
{
    static std::once_flag once;
    // When init fails, call_once lets the next fetch try again.
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            throwCurlError("libcurl cannot start", code);
    });
}

EasyHandle newEasyHandle()
{
    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw InetError("HTTP: libcurl cannot create a transfer");
    return handle;
}

// The codes that say the program itself is broken (or out of memory), as opposed to the page
// or the network.
bool isProgramFailure(CURLcode code)
{
    switch (code) {
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
        return true;
    default:
        return false;
    }
}

// The URL as libcurl gets it: percent-encoded, with an IDN host in punycode. Empty for anything
// that is not an http or https URL with a host; such an item never reaches the network.
QByteArray requestUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    if (url.host().isEmpty())
        return {};
    return url.toEncoded();
}

// The state one transfer shares between libcurl's callbacks (on the worker thread) and the
// caller. The caller reads body and the flags only after the worker has been joined.
struct Transfer
{
    QByteArray body;
    qint64 maxBodyBytes = 0;
    std::atomic<bool> abort{false};
    bool tooLarge = false;
    bool outOfMemory = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    // MAXFILESIZE catches a Content-Length over the limit; this catches a body without one and
    // a compressed body that unpacks to more than the limit.
    if (qint64(length) > transfer->maxBodyBytes - qint64(transfer->body.size())) {
        transfer->tooLarge = true;
        return 0;
    }
    try {
        // append() would grow into a new block and copy while the old one is still held, so a
        // body near the limit would briefly take twice the limit. reserve() grows the block in
        // place where it can, and never past the limit.
        const qint64 needed = qint64(transfer->body.size()) + qint64(length);
        if (needed > transfer->body.capacity())
            transfer->body.reserve(qsizetype(std::min(
                transfer->maxBodyBytes, std::max(needed, 2 * qint64(transfer->body.capacity())))));
        transfer->body.append(data, qsizetype(length));
    } catch (...) {
        // No exception may cross libcurl's C frames.
        transfer->outOfMemory = true;
        return 0;
    }
    return length;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // libcurl calls this at least once a second, also while no data flows, so a transfer is
    // abandoned within about a second of the request.
    return static_cast<Transfer *>(user)->abort.load() ? 1 : 0;
}

template<typename Value> void setOption(CURL *handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throwCurlError("cannot set a transfer option", code);
}

// False when libcurl refuses the URL itself (too long, say): that is the item's failure, not the
// program's.
bool configure(CURL *handle, const QByteArray &url, const Inet::Limits &limits, Transfer *transfer)
{
    // Back to libcurl's defaults, proxies from the environment and TLS verification included;
    // the open connections stay for the next fetch.
    curl_easy_reset(handle);
    const CURLcode urlCode = curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    if (urlCode == CURLE_OUT_OF_MEMORY)
        throwCurlError("cannot set the URL", urlCode);
    if (urlCode != CURLE_OK)
        return false;
    // Never file://, ftp:// and the rest, also not by a redirect.
    setOption(handle, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    setOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(handle, CURLOPT_MAXREDIRS, long(limits.maxRedirects));
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Empty: every content encoding this libcurl can undo.
    setOption(handle, CURLOPT_ACCEPT_ENCODING, "");
    setOption(handle, CURLOPT_CONNECTTIMEOUT, long(limits.connectTimeoutSeconds));
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(handle, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedSeconds));
    // 0 would mean "no limit" to libcurl; the write callback still holds a limit of 0 or less.
    if (limits.maxBodyBytes > 0)
        setOption(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    // The transfer runs on a worker thread; signals are the UI thread's business.
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_USERAGENT, kUserAgent);
    setOption(handle, CURLOPT_WRITEFUNCTION, onBody);
    setOption(handle, CURLOPT_WRITEDATA, static_cast<void *>(transfer));
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
    setOption(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    setOption(handle, CURLOPT_XFERINFODATA, static_cast<void *>(transfer));
    return true;
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

// Holds back user input (keys, clicks, wheel, touch, shortcuts) while a fetch waits and posts it
// again once the wait is over, in its order, so a click made meanwhile takes effect when the run
// next lets events through. The wait itself processes all events: Qt's X11 backend counts the
// window system's close request as user input, so ExcludeUserInputEvents would hold back the
// close box until the fetch ends, and closing the window must end the program at once.
class InputHold : public QObject
{
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }

    // Posts the held events again; whatever is still held when the hold ends unreleased (the
    // program is ending) is dropped.
    void release()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held &held : m_held) {
            if (held.receiver)
                QCoreApplication::postEvent(held.receiver, held.event.release());
        }
        m_held.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event->type()))
            return false;
        m_held.push_back(Held{QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};

// Runs the transfer on a worker thread while this thread processes events, user input held
// back, until the transfer is over. Throws ProgramEnding, after abandoning the transfer, when
// the program ends during the wait.
CURLcode performWhileProcessingEvents(CURL *handle, Transfer *transfer)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return curl_easy_perform(handle);

    std::unique_ptr<InputHold> hold;
    if (QThread::currentThread() == app->thread())
        hold = std::make_unique<InputHold>();

    QEventLoop loop;
    std::atomic<bool> done{false};
    CURLcode result = CURLE_OK;
    std::thread worker;
    // Declared after loop: on every way out, the worker is told to stop and joined before the
    // loop it posts to goes away.
    struct Joiner
    {
        std::thread &worker;
        Transfer *transfer;
        ~Joiner()
        {
            if (worker.joinable()) {
                transfer->abort.store(true);
                worker.join();
            }
        }
    } joiner{worker, transfer};

    try {
        worker = std::thread([&] {
            result = curl_easy_perform(handle);
            done.store(true);
            // Queued, so a finish before exec() starts is still seen: the call waits in the
            // loop's queue.
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &error) {
        throw InetError(std::string("HTTP: cannot start the transfer thread: ") + error.what());
    }

    constexpr QEventLoop::ProcessEventsFlags kFlags = QEventLoop::AllEvents;
    while (!done.load()) {
        loop.exec(kFlags);
        if (ProgramEnd::requested()) {
            transfer->abort.store(true);
            worker.join();
            throw ProgramEnding{};
        }
        // exec() also returns when something asked every loop to quit, and once
        // QCoreApplication::exit() has been called it returns at once every time. The transfer
        // is not over, so go on waiting, blocking until an event (the worker's among them)
        // arrives rather than spinning.
        if (!done.load())
            QCoreApplication::processEvents(kFlags | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    if (hold)
        hold->release();
    return result;
}

// What a finished transfer answered, read off its handle before the handle fetches again.
struct Answer
{
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray contentType;
};

Answer answerOf(CURL *handle, CURLcode code)
{
    Answer answer;
    answer.code = code;
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
        const char *contentType = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
        answer.contentType = QByteArray(contentType);
    }
    return answer;
}

// What a finished transfer gives: the page text, or the empty text for every failure of the
// fetch. Throws InetError for failures of the program itself.
QString pageFromAnswer(const Answer &answer, const Transfer &transfer)
{
    if (transfer.outOfMemory)
        throw InetError("HTTP: out of memory for the page body");
    if (isProgramFailure(answer.code))
        throwCurlError("transfer failed", answer.code);
    if (answer.code != CURLE_OK || answer.status >= 400)
        return {};
    try {
        return PageDecoder::decode(transfer.body, answer.contentType);
    } catch (const std::bad_alloc &) {
        throw InetError("HTTP: out of memory for the page text");
    }
}

// One page fetched ahead. The worker fills in the result; the caller that takes it waits for
// `done`. Shared between the two, so either may let go first.
struct Prefetch
{
    QString urlText;
    QByteArray requestUrl;
    Inet::Limits limits;
    quint64 session = 0;

    Transfer transfer;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::function<void()> onDone; // set by a waiting caller; called once done
    // Decoding is left to the caller that takes the page: the worker is free for the next
    // transfer at once, and the two threads share the work more evenly.
    Answer answer;
    bool fetched = false;       // false: not a URL libcurl takes, or dropped; the empty text
    std::string programFailure; // non-empty: rethrown as InetError when taken

    // Pages queued to follow this one only if this one comes in whole (the pool's mutex
    // guards them); one that is not fetched for that reason is `dropped`, and its caller
    // fetches it anew.
    std::vector<std::shared_ptr<Prefetch>> next;
    bool completedInPool = false;
    bool dropped = false;

    bool cameInWhole() const
    {
        return fetched && programFailure.empty() && !transfer.outOfMemory && answer.code == CURLE_OK
               && answer.status < 400 && !transfer.body.isEmpty();
    }

    void finish()
    {
        {
            // The wake-up runs under the lock: a caller that stops waiting clears it under the
            // same lock, so it is never called for a waiter that has gone.
            std::lock_guard lock(mutex);
            done = true;
            if (onDone)
                onDone();
            onDone = nullptr;
        }
        finished.notify_all();
    }
};

// The workers that fetch ahead, each with a handle of its own kept from page to page
// (keep-alive), up to one transfer per worker at a time.
class PrefetchPool
{
public:
    explicit PrefetchPool(int workers)
    {
        try {
            for (int i = 0; i < workers; ++i)
                m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error &error) {
            stop();
            throw InetError(std::string("HTTP: cannot start the fetching threads: ")
                            + error.what());
        }
    }

    ~PrefetchPool() { stop(); }

    void stop()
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
        std::vector<std::shared_ptr<Prefetch>> unfinished;
        for (const auto &job : m_queue) {
            unfinished.push_back(job);
            dropFollowers(*job, unfinished);
        }
        m_queue.clear();
        for (const auto &job : unfinished)
            job->finish();
    }

    // Queues the job to start once `after` has come in whole, or drops it when `after` does
    // not.
    void submitAfter(std::shared_ptr<Prefetch> job, const std::shared_ptr<Prefetch> &after)
    {
        std::vector<std::shared_ptr<Prefetch>> dropped;
        {
            std::lock_guard lock(m_mutex);
            if (after && !after->completedInPool && !after->dropped) {
                after->next.push_back(std::move(job));
                return;
            }
            // After a page that was itself dropped (it followed one that failed, and is fetched
            // anew when asked for), fetching ahead goes on as usual.
            if (!after || after->dropped || after->cameInWhole()) {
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

    // A job in front goes before every page queued ahead: its caller is waiting for it.
    void submit(std::shared_ptr<Prefetch> job, bool inFront = false)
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

private:
    // Marks every page waiting for the job, and every page waiting for those, as dropped, and
    // adds them to `dropped` to be finished. The pool's mutex is held.
    static void dropFollowers(Prefetch &job, std::vector<std::shared_ptr<Prefetch>> &dropped)
    {
        std::vector<std::shared_ptr<Prefetch>> pending = std::move(job.next);
        job.next.clear();
        while (!pending.empty()) {
            std::shared_ptr<Prefetch> follower = std::move(pending.back());
            pending.pop_back();
            follower->dropped = true;
            for (auto &further : follower->next)
                pending.push_back(std::move(further));
            follower->next.clear();
            dropped.push_back(std::move(follower));
        }
    }

    void work()
    {
        EasyHandle handle;
        quint64 handleSession = 0;
        for (;;) {
            std::shared_ptr<Prefetch> job;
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
                    handle = newEasyHandle();
                    handleSession = job->session;
                }
                if (job->transfer.abort.load()) {
                    // Dropped before it started.
                } else if (configure(handle.get(), job->requestUrl, job->limits, &job->transfer)) {
                    const CURLcode code = curl_easy_perform(handle.get());
                    job->answer = answerOf(handle.get(), code);
                    job->fetched = true;
                }
            } catch (const std::exception &error) {
                job->programFailure = error.what();
                if (job->programFailure.empty())
                    job->programFailure = "HTTP: failure";
            }
            // A page waiting for this one is queued now (this worker takes it at once), or
            // dropped with whatever waits for it.
            std::vector<std::shared_ptr<Prefetch>> dropped;
            {
                std::lock_guard lock(m_mutex);
                std::erase(m_running, job);
                job->completedInPool = true;
                if (job->cameInWhole() && !m_stopping) {
                    for (auto &next : job->next)
                        m_queue.push_back(std::move(next));
                    job->next.clear();
                } else {
                    dropFollowers(*job, dropped);
                }
            }
            job->finish();
            for (const auto &d : dropped)
                d->finish();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Prefetch>> m_queue;
    std::vector<std::shared_ptr<Prefetch>> m_running;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// Waits for a page fetched ahead. On the UI thread events go on being processed, user input
// held back, as during any fetch; elsewhere the thread simply blocks. Throws ProgramEnding,
// after dropping the fetch, when the program ends during the wait.
void waitForPrefetch(Prefetch &job)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::unique_lock lock(job.mutex);
        job.finished.wait(lock, [&job] { return job.done; });
        return;
    }

    InputHold hold;
    QEventLoop loop;
    {
        std::lock_guard lock(job.mutex);
        if (!job.done) {
            // Queued, so a finish before exec() starts is still seen.
            job.onDone = [&loop] {
                QMetaObject::invokeMethod(
                    &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            };
        }
    }
    struct ForgetWake
    {
        Prefetch &job;
        ~ForgetWake()
        {
            std::lock_guard lock(job.mutex);
            job.onDone = nullptr;
        }
    } forget{job};

    const auto isDone = [&job] {
        std::lock_guard lock(job.mutex);
        return job.done;
    };
    while (!isDone()) {
        loop.exec(QEventLoop::AllEvents);
        if (ProgramEnd::requested()) {
            job.transfer.abort.store(true);
            throw ProgramEnding{};
        }
        if (!isDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    hold.release();
}

} // namespace

struct Inet::Impl
{
    ~Impl()
    {
        dropPrefetched();
        pool.reset();
        if (m_easy)
            curl_easy_cleanup(m_easy);
    }

    void dropPrefetched()
    {
        for (const auto &job : prefetched)
            job->transfer.abort.store(true);
        prefetched.clear();
    }

    Limits m_limits;
    qint32 m_session = 0;
    // Kept from fetch to fetch so that libcurl keeps the connections open (keep-alive).
    CURL *m_easy = nullptr;
    bool m_newSession = false;
    // A fetch is waiting; an event handler that fetches again meanwhile gets a handle of its
    // own, since the waiting fetch's handle is in use on the worker thread.
    bool m_busy = false;
    int m_jobs = 0;

    // Fetching ahead: the workers, the session they fetch in, and the pages fetched (or being
    // fetched) ahead that nobody has taken yet, oldest first.
    std::unique_ptr<PrefetchPool> pool;
    quint64 prefetchSession = 1;
    std::deque<std::shared_ptr<Prefetch>> prefetched;

    std::shared_ptr<Prefetch> queueFetch(const QString &url,
                                         const QByteArray &encodedUrl,
                                         bool inFront,
                                         const std::shared_ptr<Prefetch> &after);
};

namespace {

long secondsFromEnvironment(const char *name, long fallback)
{
    bool ok = false;
    const long value = qEnvironmentVariable(name).trimmed().toLong(&ok);
    return ok && value >= 1 ? value : fallback;
}

} // namespace

Inet::Limits Inet::Limits::fromEnvironment()
{
    Limits limits;
    limits.connectTimeoutSeconds
        = secondsFromEnvironment("MORVANE_CONNECT_TIMEOUT", limits.connectTimeoutSeconds);
    limits.lowSpeedSeconds
        = secondsFromEnvironment("MORVANE_LOW_SPEED_TIME", limits.lowSpeedSeconds);
    return limits;
}

Inet::Inet()
    : d(std::make_unique<Impl>())
{
    d->m_limits = Limits::fromEnvironment();
}

Inet::~Inet() = default;

void Inet::setSession(qint32 value)
{
    d->m_session = value;
    d->m_newSession = true;
    // Pages fetched ahead in the last session are not taken any more.
    d->dropPrefetched();
    ++d->prefetchSession;
}

qint32 Inet::session() const
{
    return d->m_session;
}

void Inet::setLimits(const Limits &limits)
{
    d->m_limits = limits;
}

const Inet::Limits &Inet::limits() const
{
    return d->m_limits;
}

void Inet::setJobs(int jobs)
{
    jobs = std::max(0, jobs);
    if (jobs == d->m_jobs)
        return;
    d->dropPrefetched();
    d->pool.reset();
    d->m_jobs = jobs;
}

std::shared_ptr<Prefetch> Inet::Impl::queueFetch(const QString &url,
                                                 const QByteArray &encodedUrl,
                                                 bool inFront,
                                                 const std::shared_ptr<Prefetch> &after)
{
    initCurlOnce();
    if (!pool)
        pool = std::make_unique<PrefetchPool>(m_jobs);
    auto job = std::make_shared<Prefetch>();
    job->urlText = url;
    job->requestUrl = encodedUrl;
    job->limits = m_limits;
    job->transfer.maxBodyBytes = m_limits.maxBodyBytes;
    job->session = prefetchSession;
    if (after)
        pool->submitAfter(job, after);
    else
        pool->submit(job, inFront);
    return job;
}

void Inet::prefetch(const QString &url, bool afterOldestComesInWhole)
{
    if (d->m_jobs <= 0)
        return;
    const QByteArray encodedUrl = requestUrl(url);
    if (encodedUrl.isEmpty())
        return; // OpenURL gives the empty text at once; nothing to fetch ahead
    // A caller that skips what it asked for (an item edited meanwhile) must not pile up pages:
    // beyond twice the jobs, the oldest untaken one goes.
    while (qsizetype(d->prefetched.size()) >= 2 * qsizetype(d->m_jobs)) {
        d->prefetched.front()->transfer.abort.store(true);
        d->prefetched.pop_front();
    }
    // The page the caller takes next is the oldest one queued and not taken yet.
    const std::shared_ptr<Prefetch> after
        = afterOldestComesInWhole && !d->prefetched.empty() ? d->prefetched.front() : nullptr;
    d->prefetched.push_back(d->queueFetch(url, encodedUrl, false, after));
}

QString Inet::OpenURL(const QString &url, int dataType)
{
    if (dataType != 0)
        throw InetError("HTTP: unsupported data type " + std::to_string(dataType));
    const QByteArray encodedUrl = requestUrl(url);
    if (encodedUrl.isEmpty())
        return {};
    // No new transfer once the program is ending; the command unwinds instead.
    ProgramEnd::throwIfRequested();
    initCurlOnce();

    // With workers, a page fetched ahead for the same text is taken instead of fetching it
    // again, and any other page is fetched by a worker too, before the pages queued ahead.
    if (d->m_jobs > 0) {
        std::shared_ptr<Prefetch> job;
        const auto ahead
            = std::find_if(d->prefetched.begin(), d->prefetched.end(), [&url](const auto &queued) {
                  return queued->urlText == url;
              });
        if (ahead != d->prefetched.end()) {
            job = *ahead;
            d->prefetched.erase(ahead);
        } else {
            job = d->queueFetch(url, encodedUrl, true, nullptr);
        }
        waitForPrefetch(*job);
        if (job->dropped) {
            // It waited for a page that did not come in whole: fetched now, as asked.
            job = d->queueFetch(url, encodedUrl, true, nullptr);
            waitForPrefetch(*job);
        }
        if (!job->programFailure.empty())
            throw InetError(job->programFailure);
        if (!job->fetched)
            return {};
        return pageFromAnswer(job->answer, job->transfer);
    }

    // A nested call (from an event handler while a fetch waits) uses a temporary handle, so it
    // neither touches the handle the worker is using nor shares its connections.
    EasyHandle temporary;
    CURL *handle = nullptr;
    const bool nested = d->m_busy;
    if (nested) {
        temporary = newEasyHandle();
        handle = temporary.get();
    } else {
        if (d->m_newSession && d->m_easy) {
            // A new session starts with connections of its own.
            curl_easy_cleanup(d->m_easy);
            d->m_easy = nullptr;
        }
        if (!d->m_easy)
            d->m_easy = newEasyHandle().release();
        d->m_newSession = false;
        handle = d->m_easy;
    }

    Transfer transfer;
    transfer.maxBodyBytes = d->m_limits.maxBodyBytes;
    if (!configure(handle, encodedUrl, d->m_limits, &transfer))
        return {};

    struct BusyFlag
    {
        bool &busy;
        bool previous;
        ~BusyFlag() { busy = previous; }
    } busyFlag{d->m_busy, d->m_busy};
    d->m_busy = true;

    const CURLcode code = performWhileProcessingEvents(handle, &transfer);
    return pageFromAnswer(answerOf(handle, code), transfer);
}
