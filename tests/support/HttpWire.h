// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <climits>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// What the tests' HTTP servers share: the status line's words, reading a request head, a
// listening socket that only ever takes connections from 127.0.0.1, and the threads that accept
// and serve its connections.
namespace HttpWire {

QByteArray reasonPhrase(int status);

// The value of a header in a request head, or a null QByteArray.
QByteArray headerValue(const QByteArray &head, QByteArrayView name);

// A socket listening on 127.0.0.1 at a free port, with the given backlog (SO_REUSEADDR when
// asked); -1 when that fails. `port` is set on success.
int listenOnLoopback(int backlog, bool reuseAddress, quint16 &port);

// Accepts connections on 127.0.0.1 and serves each on a thread of its own until stop(). Every
// wait is bounded by the limits, so a test that forgets its server still ends.
class LoopbackListener
{
public:
    struct Limits
    {
        int pollSliceMs = -1; // how long the accept thread waits before looking at the limits
        int maxConnections = INT_MAX;
        int maxLifetimeMs = -1; // after this long no more connections are accepted; -1: never
    };
    // Serves one connection on its socket and returns true to end it with RST instead of FIN.
    // The socket is closed afterwards; only the serving thread closes it.
    using Serve = std::function<bool(int fd)>;

    // Throws std::runtime_error naming `owner` when 127.0.0.1 cannot be listened on.
    LoopbackListener(const char *owner, Serve serve, Limits limits);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    quint16 port() const { return m_port; }
    int connectionCount() const;

    // Stops accepting, shuts every open connection down (a thread blocked reading or writing
    // returns) and joins every thread. A serving thread that waits on its own must be told to
    // stop first. Safe to call more than once.
    void stop();

private:
    struct Connection
    {
        std::mutex fdMutex; // guards fd: the connection's thread closes it, stop() shuts it down
        int fd = -1;
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    void acceptLoop();
    void serveConnection(Connection *connection);
    void reapFinished();

    Serve m_serve;
    Limits m_limits;
    int m_listenFd = -1;
    int m_wakeRead = -1; // a byte written to m_wakeWrite ends the accept thread's wait
    int m_wakeWrite = -1;
    quint16 m_port = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex; // guards the two below
    int m_connectionCount = 0;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace HttpWire
