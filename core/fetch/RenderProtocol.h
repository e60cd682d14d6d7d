// SPDX-License-Identifier: MIT
#pragma once

// What the run and its page-rendering helper (morvane-render) say to each other over the
// helper's standard input and output. Both sides use these functions, so the wire is written
// down once, here.
//
// Every message is a frame: a 4-byte length, big-endian, then that many bytes of body. The
// body starts with one byte that names the kind and a 4-byte id (big-endian), the rest depends
// on the kind:
//
//   'H' hello   helper -> run   id 0; the text "morvane-render 1". Sent once the engine is up;
//                               until then the run sends nothing.
//   'R' render  run -> helper   deadline in ms (4 bytes), most bytes of HTML (8 bytes), the
//                               URL in UTF-8 (the rest). Ids are the run's, each used once.
//   'A' answer  helper -> run   one byte: 0 the page was rendered, 1 it failed, 2 the engine's
//                               process that held it went away (not the page's doing, or not
//                               only: the run may ask again); then, when rendered, the
//                               document's HTML in UTF-8 (the rest). One answer for each render
//                               that was not cancelled.
//   'C' cancel  run -> helper   the page with this id is not wanted any more; it gets no answer.
//
// All numbers are unsigned and big-endian. A frame longer than the reader's bound, a kind that
// is not one of these or a body too short for its kind is a broken wire: the reader refuses
// it, and the side that reads it stops talking to the other.
#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace RenderProtocol {

constexpr char kHelloText[] = "morvane-render 1";

enum class Kind : char {
    Hello = 'H',
    Render = 'R',
    Answer = 'A',
    Cancel = 'C',
};

struct Message
{
    Kind kind = Kind::Hello;
    quint32 id = 0;
    // Render
    quint32 deadlineMs = 0;
    quint64 maxHtmlBytes = 0;
    QByteArray url;
    // Answer: rendered, and the HTML; Hello: the text.
    bool rendered = false;
    // Answer: not rendered since the process that held the page went away.
    bool rendererGone = false;
    QByteArray text;
};

// The whole frame, its length included.
QByteArray hello();
QByteArray render(quint32 id, quint32 deadlineMs, quint64 maxHtmlBytes, const QByteArray &url);
QByteArray answer(quint32 id, bool rendered, const QByteArray &html);
QByteArray rendererGone(quint32 id);
QByteArray cancel(quint32 id);

// Takes the bytes as they come, in pieces of any size, and hands out whole messages.
class Reader
{
public:
    // Bodies longer than maxBodyBytes break the wire.
    explicit Reader(quint64 maxBodyBytes)
        : m_maxBody(maxBodyBytes)
    {}
    void feed(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next whole message, or nothing yet. Once broken() it gives nothing more.
    std::optional<Message> next();
    bool broken() const { return m_broken; }

private:
    quint64 m_maxBody;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    bool m_broken = false;
};

} // namespace RenderProtocol
