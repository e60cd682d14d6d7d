// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIODevice>

class PageBuffer;

// Reads an open device to its end, unless it holds more than `cap` bytes: then reading stops
// one byte past the cap, so a file that never ends (/dev/zero, a FIFO that is fed forever) or
// a huge one cannot take all memory.
enum class BoundedRead {
    Read,     // `bytes` holds everything
    TooLarge, // more than `cap` bytes; `bytes` is empty
    Failed,   // a read error; `bytes` is empty
};
BoundedRead readAtMost(QIODevice &device, qint64 cap, QByteArray &bytes);
// The same into the far end of a page's block (base/PageBuffer), for decoding over it.
BoundedRead readAtMost(QIODevice &device, qint64 cap, PageBuffer &page);
