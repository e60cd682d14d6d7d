#include "BoundedRead.h"

#include <algorithm>

BoundedRead readAtMost(QIODevice &device, qint64 cap, QByteArray &bytes)
{
    bytes.clear();
    // A file that tells its size is read into one allocation.
    if (!device.isSequential())
        bytes.reserve(qsizetype(std::clamp<qint64>(device.size(), 0, cap) + 1));
    char buffer[1 << 16];
    for (;;) {
        const qint64 room = cap + 1 - bytes.size();
        const qint64 got = device.read(buffer, std::min<qint64>(sizeof buffer, room));
        if (got < 0) {
            bytes.clear();
            return BoundedRead::Failed;
        }
        if (got == 0)
            return BoundedRead::Read;
        bytes.append(buffer, qsizetype(got));
        if (bytes.size() > cap) {
            bytes = QByteArray();
            return BoundedRead::TooLarge;
        }
    }
}
