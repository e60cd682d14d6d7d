// SPDX-License-Identifier: MIT
#include "base/BoundedRead.h"

#include "base/HugePages.h"
#include "base/PageBuffer.h"

#include <algorithm>
#include <cstring>

BoundedRead readAtMost(QIODevice &device, qint64 cap, QByteArray &bytes)
{
    bytes.clear();
    // A file that tells its size is read into one allocation, by one read for all of it and one
    // more that finds the end (or that the file has grown past the cap).
    if (!device.isSequential()) {
        bytes.reserve(qsizetype(std::clamp<qint64>(device.size(), 0, cap) + 1));
        adviseHugePages(bytes.data(), size_t(bytes.capacity()));
    }
    constexpr qint64 kChunk = 1 << 16;
    for (;;) {
        const qsizetype done = bytes.size();
        const qint64 room = cap + 1 - done;
        // What room the array has (for a file of known size, the one byte that finds its end), or
        // one more chunk.
        const qint64 spare = bytes.capacity() - done;
        const qint64 wanted = std::min(room, spare > 0 ? spare : kChunk);
        // Read straight into the array; the bytes added are not initialized.
        bytes.resize(done + qsizetype(wanted));
        const qint64 got = device.read(bytes.data() + done, wanted);
        if (got < 0) {
            bytes.clear();
            return BoundedRead::Failed;
        }
        bytes.resize(done + qsizetype(got));
        if (got == 0)
            return BoundedRead::Read;
        if (bytes.size() > cap) {
            bytes = QByteArray();
            return BoundedRead::TooLarge;
        }
    }
}

BoundedRead readAtMost(QIODevice &device, qint64 cap, PageBuffer &page)
{
    // Room for a file that tells its size and the one byte more that finds its end (or that it
    // has grown past the cap); a stream starts with a chunk, and the block doubles as it fills.
    constexpr qint64 kChunk = 1 << 16;
    const qint64 first = device.isSequential() ? kChunk : device.size() + 1;
    page = PageBuffer(qsizetype(std::clamp<qint64>(first, 1, cap + 1)));
    qsizetype done = 0;
    for (;;) {
        if (done == page.capacity()) {
            if (done > cap) {
                page = PageBuffer();
                return BoundedRead::TooLarge;
            }
            PageBuffer larger(qsizetype(std::min<qint64>(2 * qint64(done), cap + 1)));
            std::memcpy(larger.data(), page.data(), size_t(done));
            page = std::move(larger);
        }
        const qint64 got = device.read(page.data() + done, page.capacity() - done);
        if (got < 0) {
            page = PageBuffer();
            return BoundedRead::Failed;
        }
        done += qsizetype(got);
        page.setSize(done);
        // A full block is looked at again above: the end, or the cap, is only known then.
        if (got == 0)
            return BoundedRead::Read;
    }
}
