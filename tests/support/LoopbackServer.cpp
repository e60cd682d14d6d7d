#include "LoopbackServer.h"

#include "HttpWire.h"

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

bool sendAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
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

struct LoopbackServer::Impl
{
    struct Connection
    {
        std::mutex fdMutex; // guards fd: the connection's thread closes it, stop() shuts it down
        int fd = -1;
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    int listenFd = -1;
    int wakeRead = -1; // a byte written to wakeWrite ends the accept thread's poll
    int wakeWrite = -1;
    quint16 port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex; // guards everything below, and is the mutex of stopped
    std::condition_variable stopped;
    bool stopping = false;
    QHash<QString, Response> routes;
    QHash<QString, int> requestCounts;
    QHash<QString, QByteArray> lastHeads;
    int totalRequests = 0;
    int connectionCount = 0;
    std::list<std::unique_ptr<Connection>> connections;

    void acceptLoop();
    void serve(Connection *connection);
    // Waits for the time or for the server to stop; false when it stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds time);
    void closeConnection(Connection *connection, bool reset);
    void reapFinished();
    void stop();
};

void LoopbackServer::Impl::acceptLoop()
{
    while (true) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        reapFinished();
        ++connectionCount;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection *raw = connection.get();
        connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { serve(raw); });
    }
}

void LoopbackServer::Impl::reapFinished()
{
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

bool LoopbackServer::Impl::sleepUnlessStopped(std::chrono::milliseconds time)
{
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, time, [this] { return stopping; });
}

void LoopbackServer::Impl::closeConnection(Connection *connection, bool reset)
{
    std::lock_guard lock(connection->fdMutex);
    if (connection->fd < 0)
        return;
    if (reset) {
        // Closing with a zero linger time sends RST instead of FIN.
        const linger abortive{1, 0};
        ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(connection->fd);
    connection->fd = -1;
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

void LoopbackServer::Impl::serve(Connection *connection)
{
    const int fd = connection->fd; // only this thread closes it, so it stays valid until then
    QByteArray buffer;
    bool reset = false;
    while (true) {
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
        buffer.remove(0, headEnd + 4);

        // A request body (the tests send none, but keep the stream in step).
        const qint64 contentLength = headerValue(head, "Content-Length").toLongLong();
        while (buffer.size() < contentLength && receiveMore(fd, buffer)) {
        }
        buffer.remove(0, std::min<qsizetype>(buffer.size(), contentLength));

        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QString target = QString::fromLatin1(requestLine.value(1));
        const QString path = target.left(target.indexOf(u'?'));
        const bool clientCloses
            = headerValue(head, "Connection").compare("close", Qt::CaseInsensitive) == 0;

        Response response;
        bool found = false;
        {
            std::lock_guard lock(mutex);
            QString key = target;
            if (routes.contains(target)) {
                response = routes.value(target);
                found = true;
            } else if (routes.contains(path)) {
                key = path;
                response = routes.value(path);
                found = true;
            }
            ++requestCounts[key];
            lastHeads[key] = head;
            ++totalRequests;
        }
        if (!found) {
            response.status = 404;
            response.headers = {{"Content-Type", "text/plain"}};
            response.body = "not found\n";
        }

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
        const bool stall
            = response.stallAfterBytes >= 0 && response.stallAfterBytes < response.body.size();
        if (method != "HEAD")
            answer += stall ? response.body.left(response.stallAfterBytes) : response.body;
        if (!sendAll(fd, answer))
            break;
        if (stall) {
            std::unique_lock lock(mutex);
            stopped.wait(lock, [this] { return stopping; });
            break;
        }
        if (clientCloses || serverCloses)
            break;
    }
    closeConnection(connection, reset);
    connection->finished.store(true);
}

void LoopbackServer::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
    if (acceptThread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
        acceptThread.join();
    }
    // The accept thread has ended, so the list no longer grows. A connection thread blocked in
    // recv() or send() returns once its socket is shut down.
    for (const auto &connection : connections) {
        std::lock_guard lock(connection->fdMutex);
        if (connection->fd >= 0)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    for (const auto &connection : connections) {
        if (connection->thread.joinable())
            connection->thread.join();
    }
    connections.clear();
    for (int *fd : {&listenFd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

LoopbackServer::LoopbackServer()
    : d(std::make_unique<Impl>())
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("LoopbackServer: pipe failed");
    d->wakeRead = pipeFds[0];
    d->wakeWrite = pipeFds[1];

    d->listenFd = HttpWire::listenOnLoopback(64, true, d->port);
    if (d->listenFd < 0) {
        d->stop();
        throw std::runtime_error("LoopbackServer: cannot listen on 127.0.0.1");
    }
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    d->stop();
}

quint16 LoopbackServer::port() const
{
    return d->port;
}

QString LoopbackServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port) + path;
}

void LoopbackServer::setRoute(const QString &path, const Response &response)
{
    std::lock_guard lock(d->mutex);
    d->routes.insert(path, response);
}

void LoopbackServer::setPage(const QString &path,
                             const QByteArray &body,
                             const QByteArray &contentType)
{
    Response response;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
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
    std::lock_guard lock(d->mutex);
    return d->connectionCount;
}

QByteArray LoopbackServer::lastRequestHead(const QString &path) const
{
    std::lock_guard lock(d->mutex);
    return d->lastHeads.value(path);
}
