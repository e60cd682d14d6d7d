// SPDX-License-Identifier: MIT
#include "base/BoundedRead.h"

#include "base/HugePages.h"

#include <algorithm>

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
