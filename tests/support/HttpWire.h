#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What the tests' HTTP servers share: the status line's words, reading a request head, and a
// listening socket that only ever takes connections from 127.0.0.1.
namespace HttpWire {

QByteArray reasonPhrase(int status);

// The value of a header in a request head, or a null QByteArray.
QByteArray headerValue(const QByteArray &head, QByteArrayView name);

// A socket listening on 127.0.0.1 at a free port, with the given backlog (SO_REUSEADDR when
// asked); -1 when that fails. `port` is set on success.
int listenOnLoopback(int backlog, bool reuseAddress, quint16 &port);

} // namespace HttpWire
