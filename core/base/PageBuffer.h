// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

#include <utility>

// A page's bytes read into the far end of a block that has room for the page's text in UTF-16
// before them. The page's decoders (base/Decoders) write the text from the front, over bytes
// they have read already, so reading a large page and decoding it faults in one block as large
// as its text instead of one for the bytes and another for the text.
//
// Why the text never reaches a byte not read yet: a decoder makes at most one unit of every byte
// it reads and stores at most 32 bytes past the units it has made, so after p bytes the text
// stays below byte 2p + 32 of the block; the bytes start at capacity + 64, so byte p of them lies
// at capacity + 64 + p, which is never below that.
class PageBuffer
{
public:
    // Room for up to `capacity` bytes.
    explicit PageBuffer(qsizetype capacity = 0);

    qsizetype capacity() const { return m_capacity; }
    qsizetype size() const { return m_size; }
    // Where the bytes go, room for capacity() of them; setSize() says how many there are.
    char *data() { return reinterpret_cast<char *>(m_block.data()) + bytesOffset(m_capacity); }
    void setSize(qsizetype size) { m_size = size; }
    // The bytes of the page, from the first one not dropped.
    QByteArrayView bytes() const
    {
        if (m_size == m_dropped)
            return {};
        return {reinterpret_cast<const char *>(m_block.constData()) + bytesOffset(m_capacity)
                    + m_dropped,
                m_size - m_dropped};
    }
    // The first `count` bytes are no part of the text (a byte-order mark).
    void dropFront(qsizetype count) { m_dropped += count; }

    // The block, given up (the buffer is left empty): its front is for the text, and the bytes
    // that bytes() gave lie where they were in it.
    QString takeBlock()
    {
        m_capacity = m_size = m_dropped = 0;
        return std::exchange(m_block, QString());
    }
    static constexpr qsizetype bytesOffset(qsizetype capacity) { return capacity + 64; }

private:
    QString m_block;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    qsizetype m_dropped = 0;
};
