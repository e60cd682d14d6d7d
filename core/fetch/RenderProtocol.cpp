// SPDX-License-Identifier: MIT
#include "fetch/RenderProtocol.h"

#include <QtEndian>

namespace RenderProtocol {

namespace {

// Builds and takes apart the frames of the wire. Each builder hands its payload to frame(), which
// puts the length, kind and id before it. Reader::next() undoes this on the bytes fed so far, one
// frame a call, so its caller repeats it until it gives nothing, and broken() then tells a bad
// wire from a frame still on its way.
constexpr qsizetype kHeadBytes = 1 + 4; // kind, id

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void put64(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

QByteArray frame(Kind kind, quint32 id, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(4 + kHeadBytes + payload.size());
    // The length leaves out its own four bytes: a cancel, with no payload, says 5 and takes 9
    // bytes.
    put32(out, quint32(kHeadBytes + payload.size()));
    out.append(char(kind));
    put32(out, id);
    out.append(payload);
    return out;
}

} // namespace

QByteArray hello()
{
    return frame(Kind::Hello, 0, QByteArray(kHelloText));
}

QByteArray render(quint32 id, quint32 deadlineMs, quint64 maxHtmlBytes, const QByteArray &url)
{
    QByteArray payload;
    put32(payload, deadlineMs);
    put64(payload, maxHtmlBytes);
    payload.append(url);
    return frame(Kind::Render, id, payload);
}

QByteArray answer(quint32 id, bool rendered, const QByteArray &html)
{
    QByteArray payload;
    payload.reserve(1 + html.size());
    payload.append(rendered ? '\0' : '\1');
    // A failed page sends the status byte alone, whatever html holds.
    if (rendered)
        payload.append(html);
    return frame(Kind::Answer, id, payload);
}

QByteArray rendererGone(quint32 id)
{
    return frame(Kind::Answer, id, QByteArray(1, '\2'));
}

QByteArray cancel(quint32 id)
{
    return frame(Kind::Cancel, id, QByteArray());
}

std::optional<Message> Reader::next()
{
    // Once a frame is refused, nothing tells where the next one starts.
    if (m_broken)
        return std::nullopt;
    const qsizetype available = m_buffer.size() - m_start;
    if (available < 4)
        return std::nullopt;
    const char *at = m_buffer.constData() + m_start;
    const quint32 length = qFromBigEndian<quint32>(at);
    // Checked before the body is waited for, so a bad length breaks the wire at once; below 5,
    // payloadBytes would be negative.
    if (length < kHeadBytes || length > m_maxBody) {
        m_broken = true;
        return std::nullopt;
    }
    // m_start has not moved, so the next call reads this length again.
    if (available - 4 < qsizetype(length))
        return std::nullopt;

    const char *body = at + 4;
    const char *payload = body + kHeadBytes;
    const qsizetype payloadBytes = qsizetype(length) - kHeadBytes;
    Message message;
    // Any byte fits the enum's char; the default case refuses unknown ones.
    message.kind = Kind(body[0]);
    message.id = qFromBigEndian<quint32>(body + 1);
    switch (message.kind) {
    case Kind::Hello:
        message.text = QByteArray(payload, payloadBytes);
        break;
    case Kind::Render:
        // Deadline 4 and size 8; an empty URL passes.
        if (payloadBytes < 12) {
            m_broken = true;
            return std::nullopt;
        }
        message.deadlineMs = qFromBigEndian<quint32>(payload);
        message.maxHtmlBytes = qFromBigEndian<quint64>(payload + 4);
        message.url = QByteArray(payload + 12, payloadBytes - 12);
        break;
    case Kind::Answer:
        if (payloadBytes < 1 || quint8(payload[0]) > 2) {
            m_broken = true;
            return std::nullopt;
        }
        message.rendered = payload[0] == '\0';
        message.rendererGone = payload[0] == '\2';
        message.text = QByteArray(payload + 1, payloadBytes - 1);
        break;
    case Kind::Cancel:
        break;
    default:
        m_broken = true;
        return std::nullopt;
    }

    m_start += 4 + qsizetype(length);
    // What has been read goes once it is most of the buffer, so the buffer holds about one frame.
    if (m_start > m_buffer.size() / 2) {
        // With two 9-byte frames buffered, the first leaves m_start at 9, not above 18 / 2; the
        // second empties the buffer. The message has its own copies.
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    return message;
}

} // namespace RenderProtocol
