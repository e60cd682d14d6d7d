// SPDX-License-Identifier: MIT
#include "run/JournalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace JournalFile {

// Appends the value lowest byte first whatever the machine's own byte order, so 258 goes in as 02
// 01 00 00 and Reader::u32 gets the same number back on any host.
void putU32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

void putU64(QByteArray &bytes, quint64 value)
{
    char le[8];
    qToLittleEndian(value, le);
    bytes.append(le, 8);
}

void putText(QByteArray &bytes, const QString &text)
{
    // The count is in UTF-16 units, not bytes or characters: "AB" takes 4 + 4 = 8 bytes, and a
    // character outside the basic plane counts as two.
    putU32(bytes, quint32(text.size()));
    const qsizetype at = bytes.size();
    bytes.resize(at + text.size() * 2);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + at);
}

quint32 crcOf(quint32 crc, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // zlib takes the length as a uInt, so a long range goes in slices of at most 1 GiB;
        // carrying the CRC on from slice to slice gives the same result as one pass.
        const qsizetype n = std::min<qsizetype>(bytes.size(), 1 << 30);
        crc = quint32(::crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), uInt(n)));
        bytes = bytes.sliced(n);
    }
    return crc;
}

bool writeAllAt(int fd, QByteArrayView bytes, qint64 offset)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), size_t(bytes.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing ends the loop as a failure, since going on with the same
        // range might never end.
        if (n <= 0)
            return false;
        // After a short write both move together: with 4 of 10 bytes taken, the other 6 go to
        // offset + 4.
        bytes = bytes.sliced(n);
        offset += n;
    }
    return true;
}

void syncFolderOf(const QString &path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

quint32 crcStart()
{
    return quint32(::crc32(0, nullptr, 0));
}

Reader::Reader(int fd, qint64 offset, qint64 end)
    : m_fd(fd)
    , m_offset(offset)
    , m_end(end)
    , m_crc(crcStart())
{}

bool Reader::read(char *into, qint64 n, bool counted)
{
    // Checked before the file is touched, so m_offset never passes m_end, even when the file
    // itself goes on beyond it.
    if (n > left())
        return false;
    qint64 done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, into + done, size_t(n - done), m_offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    // CRC and offset move only once all n bytes are in; a failed read leaves both as they were,
    // though part of the buffer may be filled.
    if (counted)
        m_crc = crcOf(m_crc, QByteArrayView(into, n));
    m_offset += n;
    return true;
}

bool Reader::readBytes(QByteArray &into, qint64 n)
{
    // Comes before the resize, so a damaged length cannot ask for more memory than there are bytes
    // left to read.
    if (n > left())
        return false;
    into.resize(qsizetype(n));
    return read(into.data(), n);
}

bool Reader::u32(quint32 &value, bool counted)
{
    char le[4];
    if (!read(le, 4, counted))
        return false;
    value = qFromLittleEndian<quint32>(le);
    return true;
}

bool Reader::u64(quint64 &value)
{
    char le[8];
    if (!read(le, 8))
        return false;
    value = qFromLittleEndian<quint64>(le);
    return true;
}

bool Reader::text(QString &value)
{
    quint32 units = 0;
    QByteArray bytes;
    // Widened before doubling: a count of 0x80000000 units would wrap to 0 bytes in 32 bits.
    if (!u32(units) || !readBytes(bytes, qint64(units) * 2))
        return false;
    value.resize(units);
    qFromLittleEndian<quint16>(bytes.constData(), units, value.data());
    return true;
}

bool Reader::skip(qint64 n)
{
    QByteArray chunk;
    while (n > 0) {
        // Piecewise, so memory stays at one chunk: 2.5 MiB goes as 1, 1 and 0.5 MiB, each counted
        // in the CRC by readBytes.
        const qint64 piece = std::min<qint64>(n, kChunkBytes);
        if (!readBytes(chunk, piece))
            return false;
        n -= piece;
    }
    return true;
}

} // namespace JournalFile
