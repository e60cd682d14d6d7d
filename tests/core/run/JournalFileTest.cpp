// SPDX-License-Identifier: MIT
// JournalFile: the CRC-32 a journal's header and records carry, the numbers and texts as the
// file holds them, and the reads and writes at an offset, on a real file and at the sizes where a
// read or a write is split (empty, one byte, the read chunk and a byte either side of it).
#include "run/JournalFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

using namespace JournalFile;

namespace {

// Bytes whose every position differs from its neighbours, so that a piece read from the wrong
// place does not pass.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

class JournalFileTest : public testing::Test
{
protected:
    // An open file in the test's folder holding `bytes`.
    int fileWith(const QByteArray &bytes)
    {
        const QByteArray name = QFile::encodeName(m_dir.filePath(QStringLiteral("journal")));
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(writeAllAt(fd, bytes, 0));
        m_fds.push_back(fd);
        return fd;
    }
    QByteArray contents() const
    {
        QFile file(m_dir.filePath(QStringLiteral("journal")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void TearDown() override
    {
        for (const int fd : m_fds)
            ::close(fd);
    }

    QTemporaryDir m_dir;
    std::vector<int> m_fds;
};

// The CRC is the CRC-32 that zip and PNG use (its check value is that of "123456789"), and it
// carries on over pieces: cut anywhere, empty pieces included, it is the CRC of the whole.
TEST_F(JournalFileTest, CrcIsTheUsualCrc32CarriedOnOverPieces)
{
    struct Case
    {
        QByteArray bytes;
        quint32 crc;
    };
    const Case cases[] = {
        {QByteArray(), 0x00000000},
        {QByteArray("a"), 0xe8b7be43},
        {QByteArray("123456789"), 0xcbf43926},
        {QByteArray("The quick brown fox jumps over the lazy dog"), 0x414fa339},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(crcOf(crcStart(), c.bytes), c.crc);
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            const QByteArrayView whole(c.bytes);
            quint32 crc = crcOf(crcStart(), whole.first(cut));
            crc = crcOf(crc, QByteArrayView());
            EXPECT_EQ(crcOf(crc, whole.sliced(cut)), c.crc) << "cut at " << cut;
        }
    }
}

// Numbers are little-endian and texts are their UTF-16 units after their count, whatever the
// units are: a lone surrogate or a NUL reads back as it was, so no two texts read the same.
TEST_F(JournalFileTest, NumbersAndTextsReadBackAsTheyWereWritten)
{
    QByteArray bytes;
    putU32(bytes, 0x01020304);
    putU64(bytes, 0x0102030405060708);
    EXPECT_EQ(bytes, QByteArray("\x04\x03\x02\x01\x08\x07\x06\x05\x04\x03\x02\x01", 12));
    bytes.clear();
    putText(bytes, QStringLiteral("A\u3042"));
    EXPECT_EQ(bytes, QByteArray("\x02\0\0\0A\0\x42\x30", 8));

    const quint32 u32s[] = {0, 1, 0x7fffffff, std::numeric_limits<quint32>::max()};
    const quint64 u64s[] = {0, quint64(1) << 32, std::numeric_limits<quint64>::max()};
    const QString texts[] = {
        QString(),
        QStringLiteral("x"),
        QStringLiteral("週報 𠮷"),
        QString(QChar(0xd800)) + QChar(u'\0') + QChar(0xdfff),
    };
    bytes.clear();
    for (const quint32 value : u32s)
        putU32(bytes, value);
    for (const quint64 value : u64s)
        putU64(bytes, value);
    for (const QString &text : texts)
        putText(bytes, text);

    Reader in(fileWith(bytes), 0, bytes.size());
    for (const quint32 value : u32s) {
        quint32 read = 1;
        EXPECT_TRUE(in.u32(read));
        EXPECT_EQ(read, value);
    }
    for (const quint64 value : u64s) {
        quint64 read = 1;
        EXPECT_TRUE(in.u64(read));
        EXPECT_EQ(read, value);
    }
    for (const QString &text : texts) {
        QString read = QStringLiteral("?");
        EXPECT_TRUE(in.text(read));
        EXPECT_EQ(read, text);
        EXPECT_EQ(read.size(), text.size());
    }
    EXPECT_EQ(in.left(), 0);
    EXPECT_EQ(in.crc(), crcOf(crcStart(), bytes));
}

// A read that would go past the reader's end, or past the end of the file itself, is false and
// reads nothing: the offset and the CRC stay, and the bytes that are there can still be read.
TEST_F(JournalFileTest, AReadPastTheEndReadsNothing)
{
    const QByteArray bytes = pattern(10);
    struct Case
    {
        const char *name;
        qint64 end; // the reader's
    };
    const Case cases[] = {
        {"the reader's end", 10},
        {"the file's end before the reader's", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader in(fileWith(bytes), 0, c.end);
        QByteArray read;
        EXPECT_FALSE(in.readBytes(read, 11));
        char into[16] = {};
        EXPECT_FALSE(in.read(into, 11));
        EXPECT_EQ(in.offset(), 0);
        EXPECT_EQ(in.crc(), crcStart());

        EXPECT_TRUE(in.readBytes(read, 6));
        EXPECT_EQ(read, bytes.first(6));
        quint64 tooLong = 0;
        EXPECT_FALSE(in.u64(tooLong));
        EXPECT_EQ(in.offset(), 6);
        quint32 last = 0;
        EXPECT_TRUE(in.u32(last));
        EXPECT_EQ(in.offset(), 10);
        EXPECT_EQ(in.crc(), crcOf(crcStart(), bytes));
        EXPECT_FALSE(in.skip(1));
        EXPECT_TRUE(in.skip(0));
    }
}

// A number read without counting it (a stored CRC) leaves the CRC as it was, and restarting the
// CRC counts from there on: a record's CRC covers the record alone.
TEST_F(JournalFileTest, TheCrcCountsWhatItIsToldTo)
{
    QByteArray bytes = pattern(8);
    const quint32 firstCrc = crcOf(crcStart(), bytes);
    putU32(bytes, firstCrc);
    bytes += pattern(5);

    Reader in(fileWith(bytes), 0, bytes.size());
    EXPECT_TRUE(in.skip(8));
    quint32 stored = 0;
    EXPECT_TRUE(in.u32(stored, false));
    EXPECT_EQ(stored, firstCrc);
    EXPECT_EQ(in.crc(), firstCrc);
    in.restartCrc();
    EXPECT_TRUE(in.skip(5));
    EXPECT_EQ(in.crc(), crcOf(crcStart(), pattern(5)));
}

// Skipping counts every byte in the CRC, however many reads it takes; reading bytes gives them
// all, from any offset.
TEST_F(JournalFileTest, LongReadsAndSkipsAtTheSizesWhereTheyAreSplit)
{
    const qint64 sizes[]
        = {0, 1, kChunkBytes - 1, kChunkBytes, kChunkBytes + 1, 2 * kChunkBytes + 3};
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(qsizetype(size) + 7);
        const int fd = fileWith(bytes);
        const QByteArrayView piece = QByteArrayView(bytes).sliced(3, qsizetype(size));

        Reader skipping(fd, 3, bytes.size());
        EXPECT_TRUE(skipping.skip(size));
        EXPECT_EQ(skipping.offset(), 3 + size);
        EXPECT_EQ(skipping.crc(), crcOf(crcStart(), piece));
        EXPECT_FALSE(skipping.skip(skipping.left() + 1));

        Reader reading(fd, 3, 3 + size);
        QByteArray read;
        EXPECT_TRUE(reading.readBytes(read, size));
        EXPECT_TRUE(read == piece);
        EXPECT_EQ(reading.left(), 0);
        EXPECT_EQ(reading.crc(), skipping.crc());
    }
}

// Writes at an offset put every byte there, past the end too (what lies between reads as
// zeros), and change nothing else; one the file does not take is false, with errno set.
TEST_F(JournalFileTest, WritesAtAnOffsetPutEveryByteThere)
{
    const int fd = fileWith(pattern(4));
    EXPECT_TRUE(writeAllAt(fd, QByteArrayView(), 2));
    EXPECT_EQ(contents(), pattern(4));
    EXPECT_TRUE(writeAllAt(fd, "xy", 1));
    EXPECT_EQ(contents(), pattern(4).first(1) + "xy" + pattern(4).sliced(3));

    const QByteArray big = pattern(3 * kChunkBytes + 5);
    EXPECT_TRUE(writeAllAt(fd, big, 10));
    const QByteArray now = contents();
    ASSERT_EQ(now.size(), 10 + big.size());
    EXPECT_EQ(now.first(4), pattern(4).first(1) + "xy" + pattern(4).sliced(3));
    EXPECT_EQ(now.sliced(4, 6), QByteArray(6, '\0'));
    EXPECT_TRUE(now.sliced(10) == big);

    const int readOnly = ::open(
        QFile::encodeName(m_dir.filePath(QStringLiteral("journal"))).constData(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    m_fds.push_back(readOnly);
    errno = 0;
    EXPECT_FALSE(writeAllAt(readOnly, "z", 0));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(contents().size(), 10 + big.size());
}

} // namespace
