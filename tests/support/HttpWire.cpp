// SPDX-License-Identifier: MIT
#include "support/HttpWire.h"

#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace HttpWire {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // An unlisted status still gets a word, so the status line keeps its usual shape.
    default:
        return "Status";
    }
}

// Returns the first match and skips the request line at index 0. Splitting at '\n' leaves a '\r'
// on each line, which trimmed() removes; later colons stay in the value, so "Host: a:80" gives
// "a:80".
QByteArray headerValue(const QByteArray &head, QByteArrayView name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

int listenOnLoopback(int backlog, bool reuseAddress, quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // only ever 127.0.0.1
    // Port 0 lets the kernel choose a free one, and getsockname() below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // The calls run in this order and the first failure skips the rest; `port` is then left
    // untouched.
    if ((reuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

LoopbackListener::LoopbackListener(const char *owner, Serve serve, Limits limits)
    : m_serve(std::move(serve))
    , m_limits(limits)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string(owner) + ": pipe failed");
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_listenFd = listenOnLoopback(64, true, m_port);
    if (m_listenFd < 0) {
        // The destructor does not run when a constructor throws, so stop() closes the pipe here.
        // It copes with the missing thread and socket.
        stop();
        throw std::runtime_error(std::string(owner) + ": cannot listen on 127.0.0.1");
    }
    // Started last, because acceptLoop() uses the pipe, the socket and the limits at once.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener()
{
    stop();
}

int LoopbackListener::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionCount;
}

void LoopbackListener::acceptLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto end = m_limits.maxLifetimeMs < 0
                         ? Clock::time_point::max()
                         : Clock::now() + std::chrono::milliseconds(m_limits.maxLifetimeMs);
    int accepted = 0;
    // The limits are looked at once per poll, so they take effect up to one slice late. When the
    // loop ends the socket still listens until stop(), but nobody accepts from it.
    while (!m_stopping.load() && accepted < m_limits.maxConnections && Clock::now() < end) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, m_limits.pollSliceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++accepted;
        // Held to the end of the round, so counting, listing and starting the thread happen as one
        // step.
        std::lock_guard lock(m_mutex);
        // A stop may have come between poll and here. This socket is not in the list yet, so it
        // has to be closed on the spot.
        if (m_stopping.load()) {
            ::close(fd);
            return;
        }
        reapFinished();
        ++m_connectionCount;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The list holds pointers, so this address stays valid while other entries come and go.
        // Only this thread reaps, so the entry cannot vanish before its thread is assigned.
        Connection *raw = connection.get();
        m_connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { serveConnection(raw); });
    }
}

// m_serve runs on many threads at once and must allow for that. An exception leaving it would end
// the whole program.
void LoopbackListener::serveConnection(Connection *connection)
{
    const bool reset = m_serve(connection->fd);
    {
        // Closing and clearing fd under the lock keeps stop() from shutting down a number the
        // system has since given to another file.
        std::lock_guard lock(connection->fdMutex);
        if (reset) {
            // Closing with a zero linger time sends RST instead of FIN.
            const linger abortive{1, 0};
            ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(connection->fd);
        connection->fd = -1;
    }
    // Set last: from here on the accept thread may join this thread and delete the connection.
    connection->finished.store(true);
}

// The caller holds m_mutex. Joining is brief, as a finished thread has nothing left to do but
// return.
void LoopbackListener::reapFinished()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Must not be called from a serving thread, which would then have to join itself.
void LoopbackListener::stop()
{
    m_stopping.store(true);
    if (m_acceptThread.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
        m_acceptThread.join();
    }
    // The accept thread has ended, so the list no longer grows.
    for (const auto &connection : m_connections) {
        // Shut down rather than closed, since the serving thread still uses the number. All
        // sockets are shut down before the first join, so the threads wind down side by side.
        std::lock_guard lock(connection->fdMutex);
        if (connection->fd >= 0)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    for (const auto &connection : m_connections) {
        if (connection->thread.joinable())
            connection->thread.join();
    }
    m_connections.clear();
    // Closed after the joins, when no thread polls them any more; -1 makes a second call skip
    // them.
    for (int *fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace HttpWire
