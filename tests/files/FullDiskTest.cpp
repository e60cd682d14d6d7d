// SPDX-License-Identifier: MIT
// A disk that fills up while the output file (a run) or a list file (Save) is written: a real,
// small tmpfs.
#include "MainWindowFixture.h"
#include "TmpfsMount.h"
#include "support/LoopbackServer.h"

#include <QFile>

namespace {

// Each case gets its own 64 KiB tmpfs with an old target file on it and, in some cases, a filler
// that takes up space. A run or a save through the main window must then fail and leave the folder
// as it was. Once the filler is gone, a smaller write to the same target must succeed. prepare()
// has to come before write(), as it sets the list or the served pages and works out the bytes that
// the file must hold.
constexpr qint64 kDiskBytes = 64 * 1024;
// Smaller than the disk, so 120 KiB is served as three pages, each of which would fit alone.
constexpr qint64 kPageChunk = 40 * 1024;

enum class Write { Run, Save };

struct FullDiskCase
{
    const char *id;
    const char *name;
    Write what;
    qint64 fillerBytes; // taken from the disk before the write; -1: all that is left
    qint64 newBytes;    // about the size of the new file
    qint64 retryBytes;  // the size written once the filler is gone
};

// gtest names the case by this when it fails.
void PrintTo(const FullDiskCase &c, std::ostream *out)
{
    *out << c.name;
}

// The old file takes space too: with 48 KiB of filler, less than 16 KiB of the 64 KiB is left, so
// a new file of 16 KiB cannot fit beside it.
const FullDiskCase kCases[] = {
    {"RunLargerThanTheDisk",
     "a run whose pages are larger than the whole disk",
     Write::Run,
     0,
     120 * 1024,
     16 * 1024},
    {"RunNearlyFull", "a run on a nearly full disk", Write::Run, 48 * 1024, 16 * 1024, 16 * 1024},
    {"RunFull", "a run on a disk full to the last byte", Write::Run, -1, 100, 100},
    {"SaveLargerThanTheDisk",
     "a save of a list larger than the whole disk",
     Write::Save,
     0,
     120 * 1024,
     16 * 1024},
    {"SaveNearlyFull",
     "a save on a nearly full disk",
     Write::Save,
     48 * 1024,
     16 * 1024,
     16 * 1024},
    {"SaveFull", "a save on a disk full to the last byte", Write::Save, -1, 100, 100},
};

class FullDisk : public MainWindowTest, public ::testing::WithParamInterface<FullDiskCase>
{
protected:
    void SetUp() override
    {
        if (!m_disk.mounted())
            GTEST_SKIP() << m_disk.reason().toStdString();
    }

    // Takes `bytes` of the disk, or all of it that is left (-1).
    void fill(qint64 bytes)
    {
        if (bytes == 0)
            return;
        QFile filler(m_disk.filePath(QStringLiteral("filler")));
        // Unbuffered, so that each write reaches the disk at once and its result tells whether
        // there was room.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'f');
        qint64 written = 0;
        // Bounded: the disk holds fewer chunks than this.
        for (int i = 0; i < 1000 && (bytes < 0 || written < bytes); ++i) {
            const qint64 n = filler.write(
                chunk.constData(),
                bytes < 0 ? chunk.size() : std::min<qint64>(chunk.size(), bytes - written));
            // With -1 this is the expected way out: the disk is full.
            if (n <= 0)
                break;
            written += n;
        }
        if (bytes > 0) {
            ASSERT_EQ(written, bytes) << "the filler did not fit";
        }
    }

    // Makes the window's list (a save) or the server's pages (a run) about `bytes` long and
    // returns the bytes the new file must hold.
    QByteArray prepare(Write what, qint64 bytes)
    {
        const QString crlf = QStringLiteral("\r\n");
        if (what == Write::Run) {
            QStringList urls;
            QString expected = m_settings.FLine + crlf;
            // The last page takes the remainder: 100 bytes give one page of 100, and `bytes` then
            // drops below zero and ends the loop.
            for (int i = 0; bytes > 0; ++i, bytes -= kPageChunk) {
                const QString path = QStringLiteral("/page%1").arg(i);
                const QByteArray body(std::min(bytes, kPageChunk), 'p');
                m_server.setPage(path, body);
                urls << m_server.url(path);
                // The leading line end makes the empty line after the title, but after a page it
                // only ends that page's text.
                expected += crlf + QStringLiteral("--") + urls.last() + QStringLiteral("--") + crlf
                            + QString::fromLatin1(body);
            }
            setItems(urls);
            return (expected + crlf).toLatin1();
        }
        QStringList urls;
        const QString padding(80, u'u');
        // Each URL counts as 100 bytes but takes 109 in the file: 105 characters, two quotes and
        // CR LF. The list is thus never shorter than asked.
        for (qint64 made = 0; made < bytes; made += 100)
            urls << QStringLiteral("http://example.org/%1/%2").arg(urls.size(), 5).arg(padding);
        setItems(urls);
        QString expected = u'"' + m_settings.WFile + u'"' + crlf + u'"' + m_settings.FLine + u'"'
                           + crlf + QString::number(urls.size()) + crlf;
        for (const QString &url : urls)
            expected += u'"' + url + u'"' + crlf;
        return expected.toLatin1();
    }

    void write(Write what, const QString &target)
    {
        m_ui.shown.clear();
        // A run takes its path from m_settings.WFile, so `target` matters only to a save.
        if (what == Write::Run)
            run();
        else
            save(target);
    }

    TmpfsMount m_disk{kDiskBytes};
    LoopbackServer m_server;
};

TEST_P(FullDisk, LeavesTheOldFileAndNoTemporaryFileAndTheNextWriteWorks)
{
    const FullDiskCase &c = GetParam();
    SCOPED_TRACE(c.name);
    const bool isRun = c.what == Write::Run;
    const QString name = isRun ? QStringLiteral("out.txt") : QStringLiteral("list.mvl");
    const QString target = m_disk.filePath(name);
    m_settings.WFile = isRun ? target : QStringLiteral("C:\\out.txt");
    m_settings.FLine = QStringLiteral("Full disk");
    const QByteArray old = "the old file\r\n" + QByteArray(1000, 'o');
    // Written before the filler, while there is still room for it.
    writeBytes(target, old);
    fill(c.fillerBytes);
    // Taken with the filler in place, so a temporary file left by the failed write would show as a
    // difference.
    const QStringList before = m_disk.entries();

    prepare(c.what, c.newBytes);
    write(c.what, target);

    // A save shows no box whether it fails or works, so the file's bytes decide.
    EXPECT_EQ(boxTexts(), isRun ? QStringList{kRunFailed} : QStringList());
    EXPECT_EQ(m_w.LblState->text(), isRun ? DownloadRunner::idleCaption() : FMain::startCaption());
    EXPECT_EQ(readFileBytes(target), old);
    EXPECT_EQ(m_disk.entries(), before);

    QFile::remove(m_disk.filePath(QStringLiteral("filler")));
    const QByteArray expected = prepare(c.what, c.retryBytes);
    write(c.what, target);

    EXPECT_EQ(boxTexts(), isRun ? QStringList{kDone} : QStringList());
    EXPECT_EQ(readFileBytes(target), expected);
    EXPECT_EQ(m_disk.entries(), QStringList{name});
}

INSTANTIATE_TEST_SUITE_P(Writes,
                         FullDisk,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FullDiskCase> &info) {
                             // The id and not the name, as gtest allows no spaces in a test's
                             // name.
                             return std::string(info.param.id);
                         });

} // namespace
