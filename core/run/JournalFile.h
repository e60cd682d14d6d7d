// SPDX-License-Identifier: MIT
#pragma once

// The pieces a run's journal file is made of (RunJournal): little-endian numbers, texts as
// UTF-16 units, CRC-32 over what is written and read, and reads and writes at an offset of an
// open file that go on until all is done.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace JournalFile {

// Reads go this much at a time.
constexpr qsizetype kChunkBytes = qsizetype(1) << 20;

void putU32(QByteArray &bytes, quint32 value);
void putU64(QByteArray &bytes, quint64 value);
// The number of UTF-16 units, then the units.
void putText(QByteArray &bytes, const QString &text);

// The CRC-32 of nothing, to start from; the CRC of what came before, carried on over the bytes.
quint32 crcStart();
quint32 crcOf(quint32 crc, QByteArrayView bytes);

// False, with errno set, when the file would not take it all.
bool writeAllAt(int fd, QByteArrayView bytes, qint64 offset);

// Gives the folder's entries (a file's new name) to the disk, as far as the system lets it.
void syncFolderOf(const QString &path);

// Reads an open file from an offset up to an end, and keeps the CRC of what it counted. Every
// read is false when the file ends before it (or cannot be read), and reads nothing then.
class Reader
{
public:
    Reader(int fd, qint64 offset, qint64 end);

    qint64 offset() const { return m_offset; }
    qint64 left() const { return m_end - m_offset; }
    quint32 crc() const { return m_crc; }
    void restartCrc() { m_crc = crcStart(); }

    // `counted` false: the bytes are not counted in the CRC (the CRC itself).
    bool read(char *into, qint64 n, bool counted = true);
    bool readBytes(QByteArray &into, qint64 n);
    bool u32(quint32 &value, bool counted = true);
    bool u64(quint64 &value);
    bool text(QString &value);
    // Reads n bytes only to count them.
    bool skip(qint64 n);

private:
    int m_fd;
    qint64 m_offset;
    qint64 m_end;
    quint32 m_crc;
};

} // namespace JournalFile
