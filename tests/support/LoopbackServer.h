// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// A real HTTP/1.1 server on 127.0.0.1 (a free port) for the tests, on threads of its own.
// Keeps connections alive, answers each path with the response set for it, and 404 otherwise.
class LoopbackServer
{
public:
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Content-Type", "text/html"}
        QByteArray body;
        int delayMs = 0;              // wait this long before answering
        bool resetConnection = false; // close the connection (RST) instead of answering
        // Send only this many bytes of the body, then keep the connection open and silent
        // until the server stops (for time-out tests). -1: send everything.
        qint64 stallAfterBytes = -1;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" + path
    QString url(const QString &path) const;

    // Thread-safe; may be changed while the server runs.
    void setRoute(const QString &path, const Response &response);
    // The nth request for the path gets the nth response, the last one every request after.
    void setRouteSequence(const QString &path, const QList<Response> &responses);
    // Shorthand: 200 with the given body and Content-Type.
    void setPage(const QString &path,
                 const QByteArray &body,
                 const QByteArray &contentType = "text/html");

    int requestCount(const QString &path) const;
    int totalRequests() const;
    int connectionCount() const;
    // The request line of every request, as it came ("GET /a?b HTTP/1.1"), oldest first.
    QList<QByteArray> requestLines() const;
    // The raw head (request line and headers) of the last request for the path.
    QByteArray lastRequestHead(const QString &path) const;
    // When each request for the path came, in milliseconds on a steady clock, oldest first.
    QList<qint64> requestTimesMs(const QString &path) const;
    // The most connections that were open at once, as the server counted them.
    int mostOpenConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
