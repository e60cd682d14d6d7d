// SPDX-License-Identifier: MIT
#include "support/LoopbackServer.h"

#include "support/HttpWire.h"

#include <QHash>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace {

// A request head larger than this is not something the tests send; the connection is dropped.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

using HttpWire::headerValue;
using HttpWire::reasonPhrase;

// Sends the whole view, since one send() may take only part of it: each pass drops the bytes
// already taken and goes on with the rest. False means the connection can no longer be written to.
bool sendAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE; without it SIGPIPE
        // would end the whole test program.
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

} // namespace

// Shared by the test's thread, which sets answers and reads the records, and the serving threads,
// which run serve(). The maps are keyed by request target, with or without its query, as serve()
// picks the key.
struct LoopbackServer::Impl
{
    mutable std::mutex mutex; // guards everything below, and is the mutex of stopped
    std::condition_variable stopped;
    bool stopping = false;
    QHash<QString, Response> routes;
    QHash<QString, int> requestCounts;
    QHash<QString, QByteArray> lastHeads;
    QList<QByteArray> requestLines;
    QHash<QString, QList<Response>> sequences;
    QHash<QString, QList<qint64>> requestTimes;
    int totalRequests = 0;
    int openConnections = 0;
    int mostOpenConnections = 0;
    std::unique_ptr<HttpWire::LoopbackListener> listener;

    // One connection, until it ends; true to end it with RST.
    bool serve(int fd);
    // Waits for the time or for the server to stop; false when it stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds time);
    void stop();
};

// wait_for returns the predicate's last value, so a plain time-out gives true. A stop that came
// before the wait began is seen at once, and spurious wake-ups just resume the wait.
bool LoopbackServer::Impl::sleepUnlessStopped(std::chrono::milliseconds time)
{
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, time, [this] { return stopping; });
}

namespace {

// Appends what the peer sends next; false once the connection is closed or broken.
bool receiveMore(int fd, QByteArray &buffer)
{
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer.append(chunk, got);
        return true;
    }
}

} // namespace

// Each pass of the outer loop handles one request: read a head, skip its body, choose and record
// the answer under the lock, then wait and send without it. Leaving the loop ends the connection;
// only resetConnection makes the result true.
bool LoopbackServer::Impl::serve(int fd)
{
    {
        std::lock_guard lock(mutex);
        mostOpenConnections = std::max(mostOpenConnections, ++openConnections);
    }
    // Takes the connection off the count however serve() is left. The destructor locks the mutex,
    // so serve() must not hold it when it returns.
    struct Closed
    {
        Impl *impl;
        ~Closed()
        {
            std::lock_guard lock(impl->mutex);
            --impl->openConnections;
        }
    } closed{this};
    QByteArray buffer;
    bool reset = false;
    while (true) {
        // The buffer may already hold the next request from an earlier read, so it is searched
        // before anything is received.
        qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        while (headEnd < 0) {
            if (buffer.size() > kMaxHeadBytes)
                break;
            if (!receiveMore(fd, buffer))
                break;
            // Whatever does not start like a request line (a TLS hello, say) is not HTTP.
            if (!(buffer[0] >= 'A' && buffer[0] <= 'Z'))
                break;
            headEnd = buffer.indexOf("\r\n\r\n");
        }
        if (headEnd < 0)
            break;
        const QByteArray head = buffer.left(headEnd);
        // The 4 is the length of the blank-line mark; what follows it is the body or the next
        // request.
        buffer.remove(0, headEnd + 4);

        // A request body (the tests send none, but keep the stream in step).
        const qint64 contentLength = headerValue(head, "Content-Length").toLongLong();
        while (buffer.size() < contentLength && receiveMore(fd, buffer)) {
        }
        buffer.remove(0, std::min<qsizetype>(buffer.size(), contentLength));

        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QString target = QString::fromLatin1(requestLine.value(1));
        // Without a '?' indexOf gives -1, for which left() returns the whole string, so path
        // equals target.
        const QString path = target.left(target.indexOf(u'?'));
        const bool clientCloses
            = headerValue(head, "Connection").compare("close", Qt::CaseInsensitive) == 0;

        Response response;
        bool found = false;
        {
            std::lock_guard lock(mutex);
            // A sequence goes before a route, and within each the full target before the bare
            // path. With only "/a" set, "/a?x=1" is recorded under "/a"; with nothing set it is
            // recorded under "/a?x=1".
            QString key = target;
            if (sequences.contains(target) || sequences.contains(path)) {
                key = sequences.contains(target) ? target : path;
                const QList<Response> &answers = sequences[key];
                // The count is read before it is raised below, so the first request sees 0. With
                // three responses, counts 0, 1, 2 and 5 give indexes 0, 1, 2 and 2.
                response = answers.value(
                    std::min<qsizetype>(requestCounts.value(key), answers.size() - 1));
                found = true;
            } else if (routes.contains(target)) {
                response = routes.value(target);
                found = true;
            } else if (routes.contains(path)) {
                key = path;
                response = routes.value(path);
                found = true;
            }
            // Recorded before any delay, reset or stall, so a request that never gets its answer
            // counts too, as does one answered with 404.
            ++requestCounts[key];
            lastHeads[key] = head;
            requestLines.append(head.left(head.indexOf("\r\n")));
            requestTimes[key].append(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
            ++totalRequests;
        }
        if (!found) {
            response.status = 404;
            response.headers = {{"Content-Type", "text/plain"}};
            response.body = "not found\n";
        }

        // The response is a copy and the lock is gone by now, so other connections and the setters
        // go on during the delay.
        if (response.delayMs > 0
            && !sleepUnlessStopped(std::chrono::milliseconds(response.delayMs)))
            break;
        if (response.resetConnection) {
            reset = true;
            break;
        }

        QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                            + reasonPhrase(response.status) + "\r\n";
        bool hasLength = false;
        bool serverCloses = false;
        for (const auto &[name, value] : std::as_const(response.headers)) {
            hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
            serverCloses = serverCloses
                           || (name.compare("Connection", Qt::CaseInsensitive) == 0
                               && value.compare("close", Qt::CaseInsensitive) == 0);
            answer += name + ": " + value + "\r\n";
        }
        // A route may give its own Content-Length, e.g. one that promises more than it sends.
        if (!hasLength)
            answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (clientCloses && !serverCloses)
            answer += "Connection: close\r\n";
        answer += "\r\n";
        // The Content-Length above is still that of the full body, so the client goes on waiting
        // for the rest. A limit equal to the body's size is no stall: 10 of 10 bytes is a complete
        // answer.
        const bool stall
            = response.stallAfterBytes >= 0 && response.stallAfterBytes < response.body.size();
        // HEAD gets the same headers, length included, but no body.
        if (method != "HEAD")
            answer += stall ? response.body.left(response.stallAfterBytes) : response.body;
        if (!sendAll(fd, answer))
            break;
        if (stall) {
            std::unique_lock lock(mutex);
            // The wait gives up the mutex while it sleeps, so a stalled connection does not block
            // the others.
            stopped.wait(lock, [this] { return stopping; });
            break;
        }
        if (clientCloses || serverCloses)
            break;
    }
    return reset;
}

void LoopbackServer::Impl::stop()
{
    {
        // Set under the mutex so that a thread between checking the flag and going to sleep cannot
        // miss the notification.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    // Connections that wait (a delay, a stall) end once told; the listener then shuts down the
    // rest and joins every thread.
    stopped.notify_all();
    // The mutex must be free here: the threads being joined lock it on their way out of serve().
    if (listener)
        listener->stop();
}

LoopbackServer::LoopbackServer()
    : d(std::make_unique<Impl>())
{
    // Created after the rest of Impl, which the serving threads use through a plain pointer. That
    // pointer holds because the destructor joins them before Impl goes.
    d->listener = std::make_unique<HttpWire::LoopbackListener>(
        "LoopbackServer",
        [impl = d.get()](int fd) { return impl->serve(fd); },
        HttpWire::LoopbackListener::Limits{});
}

LoopbackServer::~LoopbackServer()
{
    d->stop();
}

quint16 LoopbackServer::port() const
{
    return d->listener->port();
}

QString LoopbackServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->listener->port()) + path;
}

void LoopbackServer::setRoute(const QString &path, const Response &response)
{
    std::lock_guard lock(d->mutex);
    d->routes.insert(path, response);
}

void LoopbackServer::setRouteSequence(const QString &path, const QList<Response> &responses)
{
    std::lock_guard lock(d->mutex);
    // Removing the entry for an empty list keeps every stored sequence non-empty, which the index
    // in serve() relies on. Counts are not reset: after two requests for the path, a new sequence
    // starts at its third response.
    if (responses.isEmpty())
        d->sequences.remove(path);
    else
        d->sequences.insert(path, responses);
}

void LoopbackServer::setPage(const QString &path,
                             const QByteArray &body,
                             const QByteArray &contentType)
{
    Response response;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    // setRoute() takes the mutex itself, and it is not recursive, so it must not be held here.
    setRoute(path, response);
}

int LoopbackServer::requestCount(const QString &path) const
{
    std::lock_guard lock(d->mutex);
    return d->requestCounts.value(path);
}

int LoopbackServer::totalRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->totalRequests;
}

int LoopbackServer::connectionCount() const
{
    return d->listener->connectionCount();
}

QList<QByteArray> LoopbackServer::requestLines() const
{
    std::lock_guard lock(d->mutex);
    return d->requestLines;
}

QByteArray LoopbackServer::lastRequestHead(const QString &path) const
{
    std::lock_guard lock(d->mutex);
    return d->lastHeads.value(path);
}

QList<qint64> LoopbackServer::requestTimesMs(const QString &path) const
{
    // The values come from a steady clock, so only the differences between them mean anything.
    std::lock_guard lock(d->mutex);
    return d->requestTimes.value(path);
}

int LoopbackServer::mostOpenConnections() const
{
    std::lock_guard lock(d->mutex);
    return d->mostOpenConnections;
}
