// SPDX-License-Identifier: MIT
// Reading a whole file or pipe with a cap: everything up to the cap, and nothing once it is
// passed, at the exact boundary too; into a byte array and into a page's block alike.
#include "base/BoundedRead.h"
#include "base/PageBuffer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where a case's bytes come from. A file has a size that can be asked for beforehand; a pipe has
// none, so its end is found by reading. The test runs its table of sizes and caps through both,
// and through both overloads of readAtMost, with a forked child feeding the pipe.
enum class Source { File, Pipe };

TEST(BoundedRead, ReadsUpToTheCapAndRefusesOneBytePastIt)
{
    const struct
    {
        qint64 size;
        qint64 cap;
        BoundedRead expected;
    } cases[] = {
        {0, 0, BoundedRead::Read},
        {1, 0, BoundedRead::TooLarge},
        {0, 10, BoundedRead::Read},
        {9, 10, BoundedRead::Read},
        {10, 10, BoundedRead::Read},
        {11, 10, BoundedRead::TooLarge},
        // Across the reader's 64 KiB chunks.
        {(1 << 16) * 2, (1 << 16) * 2, BoundedRead::Read},
        {(1 << 16) * 2 + 1, (1 << 16) * 2, BoundedRead::TooLarge},
        {(1 << 16) + 7, 1 << 20, BoundedRead::Read},
        // A pipe's page block doubles twice.
        {(1 << 18) + 3, 1 << 20, BoundedRead::Read},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        for (const auto &[source, intoPage] : {std::pair{Source::File, false},
                                               {Source::Pipe, false},
                                               {Source::File, true},
                                               {Source::Pipe, true}}) {
            SCOPED_TRACE(testing::Message() << c.size << " bytes, cap " << c.cap << ", "
                                            << (source == Source::File ? "file" : "pipe")
                                            << (intoPage ? ", into a page block" : ""));
            // The letters repeat every 26 bytes, which does not divide 64 KiB: the second chunk
            // starts with 'q' (65536 % 26 is 16), so chunks that were swapped or read twice would
            // show.
            QByteArray content(c.size, '\0');
            for (qint64 i = 0; i < c.size; ++i)
                content[i] = char('a' + i % 26);
            QFile file;
            int fds[2] = {-1, -1};
            pid_t child = -1;
            if (source == Source::File) {
                file.setFileName(dir.filePath(QStringLiteral("f")));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(content), c.size);
                file.close();
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            } else {
                // The pipe is fed from a child so that any size fits.
                ASSERT_EQ(::pipe(fds), 0);
                child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(fds[0]);
                    qint64 done = 0;
                    // A write to a pipe may take fewer bytes than it was given, so the child goes
                    // on from where the last one stopped.
                    while (done < c.size) {
                        const ssize_t n
                            = ::write(fds[1], content.constData() + done, size_t(c.size - done));
                        if (n <= 0)
                            break;
                        done += n;
                    }
                    ::_exit(0);
                }
                ::close(fds[1]);
                // The parent's write end has to be closed by now, or the pipe would not end when
                // the child exits. The handle passes to the file, whose close() closes it.
                ASSERT_TRUE(file.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            }
            // Past the cap the result is empty, not the first cap bytes.
            const QByteArray expected = c.expected == BoundedRead::Read ? content : QByteArray();
            if (intoPage) {
                // The page starts with three bytes of its own, so content that is kept or appended
                // to, where it should be replaced, makes the comparison fail.
                PageBuffer page(3);
                std::memcpy(page.data(), "old", 3);
                page.setSize(3);
                EXPECT_EQ(readAtMost(file, c.cap, page), c.expected);
                EXPECT_EQ(page.bytes(), expected);
            } else {
                QByteArray bytes = "stale";
                EXPECT_EQ(readAtMost(file, c.cap, bytes), c.expected);
                EXPECT_EQ(bytes, expected);
            }
            // Must come before the wait. When the reader stops at the cap, the child may still be
            // blocked on a full pipe; closing the read end makes its write fail or ends it by
            // SIGPIPE. That is why its exit status is not checked.
            file.close();
            if (child > 0) {
                int status = 0;
                EXPECT_EQ(::waitpid(child, &status, 0), child);
            }
        }
    }
}

} // namespace
