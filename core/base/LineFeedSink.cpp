// SPDX-License-Identifier: MIT
#include "base/LineFeedSink.h"

#include <cstring>
#include <utility>

// Drops the CR of each CR LF on the way to the target, by a byte scan when both are one byte long
// and by comparing whole units otherwise. What the end of a piece leaves undecided, a last CR or
// part of a unit, waits in members for the next write(), so pieces must come in order. commit()
// comes last, as it writes out both before committing the target.
LineFeedSink::LineFeedSink(std::unique_ptr<ByteSink> target, QByteArray cr, QByteArray lf)
    : m_target(std::move(target))
    , m_cr(std::move(cr))
    , m_lf(std::move(lf))
{}

void LineFeedSink::write(QByteArrayView bytes)
{
    // writeBytes() reads the first byte when a CR is held, so an empty piece must stop here.
    if (bytes.isEmpty())
        return;
    if (m_lf.size() == 1 && m_cr.size() == 1)
        writeBytes(bytes);
    else
        writeUnits(bytes);
}

void LineFeedSink::commit()
{
    // The held CR came before the partial unit, so it goes first.
    if (m_heldCr) {
        m_heldCr = false;
        m_target->write(m_cr);
    }
    // A unit cut short stays as it came.
    if (!m_partial.isEmpty()) {
        m_target->write(m_partial);
        m_partial.clear();
    }
    m_target->commit();
}

void LineFeedSink::writeBytes(QByteArrayView bytes)
{
    const char cr = m_cr.front();
    const char lf = m_lf.front();
    const char *from = bytes.data();
    const char *const end = from + bytes.size();
    // One write to the sink for the piece: a stream's write is a system call.
    QByteArray out;
    out.reserve(bytes.size() + 1);
    if (m_heldCr) {
        m_heldCr = false;
        // The CR held back is dropped before an LF, and written before anything else.
        if (*from != lf)
            out += cr;
    }
    while (from < end) {
        const void *found = std::memchr(from, cr, size_t(end - from));
        const char *stop = found ? static_cast<const char *>(found) : end;
        out.append(from, stop - from);
        if (!found)
            break;
        from = stop + 1;
        // The LF itself is copied by the next round. CR CR LF gives CR LF: the first CR meets a CR
        // and is written, the second meets the LF and is dropped.
        if (from == end)
            m_heldCr = true;
        else if (*from != lf)
            out += cr;
    }
    if (!out.isEmpty())
        m_target->write(out);
}

void LineFeedSink::writeUnits(QByteArrayView bytes)
{
    const qsizetype unit = m_lf.size();
    QByteArray joined;
    if (!m_partial.isEmpty()) {
        joined = m_partial;
        joined.append(bytes);
        m_partial.clear();
        // `bytes` now views `joined`, which must therefore outlive the loop.
        bytes = joined;
    }
    // With units of 2, 5 bytes give 4 to convert and 1 to keep.
    const qsizetype whole = bytes.size() - bytes.size() % unit;
    m_partial = bytes.sliced(whole).toByteArray();
    QByteArray out;
    out.reserve(whole);
    for (qsizetype at = 0; at < whole; at += unit) {
        const QByteArrayView here = bytes.sliced(at, unit);
        if (m_heldCr) {
            m_heldCr = false;
            if (here != QByteArrayView(m_lf))
                out += m_cr;
        }
        if (here == QByteArrayView(m_cr))
            m_heldCr = true;
        else
            out += here;
    }
    if (!out.isEmpty())
        m_target->write(out);
}
