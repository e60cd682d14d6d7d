// SPDX-License-Identifier: MIT
#include "base/AtomicFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file large enough for the disk to be synced several times while it is being written.
constexpr int kPieces = 100;
// One mebibyte, so a hundred pieces come to 100 MiB. The type makes count * kPieceBytes a
// qsizetype product and not an int one.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

// Byte i of piece n is the low byte of i * 31 + n * 7: piece 0 starts 00 1F 3E, piece 1 starts 07
// 26 45. No two of the hundred pieces are alike, so a lost, doubled or swapped piece shows.
QByteArray piece(int n)
{
    QByteArray bytes(kPieceBytes, Qt::Uninitialized);
    char *const to = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        to[i] = char((i * 31 + n * 7) & 0xFF);
    return bytes;
}

// Whether the file holds pieces 0 to count - 1, and nothing else.
bool holdsPieces(const QString &path, int count)
{
    QFile file(path);
    // The loop below reads just count pieces, so it is the size that rules out bytes after them.
    if (!file.open(QIODevice::ReadOnly) || file.size() != count * kPieceBytes)
        return false;
    for (int n = 0; n < count; ++n) {
        if (file.read(kPieceBytes) != piece(n))
            return false;
    }
    return true;
}

QStringList namesIn(const QTemporaryDir &dir)
{
    // Hidden names count too, so a temporary file left behind under a dot name would be listed.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class LargeReplace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile old(m_path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old text\r\n");
    }

    QTemporaryDir m_dir;
    // Built from m_dir, which must therefore stay declared before it.
    const QString m_path = m_dir.filePath(QStringLiteral("out.txt"));
};

TEST_F(LargeReplace, EveryByteArrivesAndTheOldFileStaysUntilCommit)
{
    {
        AtomicFileWriter writer(m_path);
        for (int n = 0; n < kPieces; ++n) {
            const QByteArray bytes = piece(n);
            // Pieces of uneven sizes, so that the steps fall inside them.
            const qsizetype cut = (n * 4099) % bytes.size();
            // The cut moves by 4099 bytes a piece: 0 for piece 0, which makes this first write
            // empty, and 405801 for piece 99.
            writer.write(QByteArrayView(bytes).first(cut));
            writer.write(QByteArrayView(bytes).sliced(cut));
        }
        QFile old(m_path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("the old text\r\n"));
        writer.commit();
    }
    EXPECT_TRUE(holdsPieces(m_path, kPieces));
    EXPECT_EQ(namesIn(m_dir), QStringList{QStringLiteral("out.txt")});
}

TEST_F(LargeReplace, AWriterLeftMidwayLeavesTheOldFileAlone)
{
    {
        // Goes out of scope after 50 pieces with no commit.
        AtomicFileWriter writer(m_path);
        for (int n = 0; n < kPieces / 2; ++n)
            writer.write(piece(n));
    }
    QFile old(m_path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old text\r\n"));
    EXPECT_EQ(namesIn(m_dir), QStringList{QStringLiteral("out.txt")});
}

} // namespace
