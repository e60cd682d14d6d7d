// SPDX-License-Identifier: MIT
// morvane-cli run with pages that cannot be fetched, answered --yes: the real binary, real list
// files, the loopback server. Every page left empty is named on standard error, the exit status
// is 4, and --failed writes them as a list file that a later run takes up again.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kTitle = QStringLiteral("週報 Weekly");
const QString kSkipLine
    = QStringLiteral("受け取れなかったので（HTTP 404 Not Found）空のページにしました: ");

class SkippedPages : public RunFixture
{
protected:
    SkippedPages()
    {
        m_server.setPage(QStringLiteral("/ok"), "<p>fine</p>");
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute(QStringLiteral("/gone/a"), gone);
        m_server.setRoute(QStringLiteral("/gone/b?x=1&y=2"), gone);
        EXPECT_TRUE(QDir(m_work.path()).mkdir(QStringLiteral("出力 先")));
        m_output = path(QStringLiteral("出力 先/結果.txt"));
        m_list = path(QStringLiteral("list.mvl"));
    }

    QStringList entries() const
    {
        return QDir(m_work.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString m_output;
    QString m_list;
};

// The written list runs again and fetches exactly the pages that were left empty, in order,
// duplicates and an empty item included, into the same output file under the same title.
TEST_F(SkippedPages, TheFailedListRunsAgainAndFetchesExactlyThem)
{
    const QStringList urls
        = {url("/ok"), url("/gone/a"), url("/ok"), url("/gone/b?x=1&y=2"), url("/gone/a"), {}};
    const QStringList skipped = {urls[1], urls[3], urls[4], QString()};
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    const QString failed = path(QStringLiteral("もう一度.mvl"));

    const ToolResult first
        = runQuietly({m_list, QStringLiteral("--yes"), QStringLiteral("--failed"), failed});

    EXPECT_EQ(first.exitCode, 4) << first.errText().toStdString();
    const QString log = first.errText();
    for (const int item : {2, 4, 5}) {
        EXPECT_TRUE(
            log.contains(QStringLiteral("[%1/6] ").arg(item) + kSkipLine + urls[item - 1] + u'\n'))
            << item << ": " << log.toStdString();
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("[6/6] 受け取れなかったので空のページにしました: （空の項目）\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("受け取れなかった4ページのURLをリストファイル「%1」に"
                                            "書き出しました。\n")
                                 .arg(failed)))
        << log.toStdString();
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(kTitle,
                             {{urls[0], QStringLiteral("<p>fine</p>")},
                              {urls[1], {}},
                              {urls[2], QStringLiteral("<p>fine</p>")},
                              {urls[3], {}},
                              {urls[4], {}},
                              {urls[5], {}}}));
    // A list file as Save writes it: the same output path and title line, in CP932.
    EXPECT_EQ(readFileBytes(failed), listFileBytes(m_output, kTitle, skipped));

    // The pages are back; the written list fetches them, and nothing else.
    m_server.setPage(QStringLiteral("/gone/a"), "<p>A</p>");
    m_server.setPage(QStringLiteral("/gone/b?x=1&y=2"), "<p>B</p>");
    const int okBefore = m_server.requestCount(QStringLiteral("/ok"));
    const int aBefore = m_server.requestCount(QStringLiteral("/gone/a"));
    const int bBefore = m_server.requestCount(QStringLiteral("/gone/b?x=1&y=2"));

    const ToolResult again = runQuietly({failed, QStringLiteral("--yes")});

    // The empty item cannot be fetched this time either.
    EXPECT_EQ(again.exitCode, 4) << again.errText().toStdString();
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/ok")), okBefore);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/gone/a")) - aBefore, 2);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/gone/b?x=1&y=2")) - bBefore, 1);
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(kTitle,
                             {{skipped[0], QStringLiteral("<p>A</p>")},
                              {skipped[1], QStringLiteral("<p>B</p>")},
                              {skipped[2], QStringLiteral("<p>A</p>")},
                              {skipped[3], {}}}));
}

// A run that leaves nothing out exits with 0 and leaves the --failed path as it was: an old list
// stays, none is made.
TEST_F(SkippedPages, ARunWithoutSkippedPagesWritesNoFailedList)
{
    writeBytes(m_list, listFileBytes(m_output, kTitle, {url("/ok")}));
    const QString failed = path(QStringLiteral("failed.mvl"));
    for (const bool oldList : {false, true}) {
        SCOPED_TRACE(oldList ? "an old list" : "no list");
        if (oldList)
            writeBytes(failed, "an old list");
        const ToolResult result = runQuietly({m_list, QStringLiteral("--failed=") + failed});
        EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
        EXPECT_EQ(result.errText(), expectedLog({url("/ok")}));
        EXPECT_EQ(readFileBytes(failed), oldList ? "an old list" : "<missing>");
    }
}

// A --failed path that is the list file or the output file is a bad command line; one that
// cannot be written fails the run. Both before anything is fetched, and nothing is written.
TEST_F(SkippedPages, AFailedPathThatCannotBeTakenIsRefusedBeforeAnyFetch)
{
    const QStringList urls = {url("/ok"), url("/gone/a")};
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    const QByteArray listBytes = readFileBytes(m_list);
    ASSERT_TRUE(QDir(m_work.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(m_list, path(QStringLiteral("link.mvl"))));
    const QString otherOutput = path(QStringLiteral("sub/old.txt"));
    writeBytes(otherOutput, "old output");
    ASSERT_TRUE(QFile::link(otherOutput, path(QStringLiteral("sub/old link.txt"))));
    const QStringList before = entries();
    const struct
    {
        const char *name;
        QString failed;
        QString output; // --output, when set
        int exitCode;
        QString message; // the first line on standard error
    } cases[] = {
        {"the list file", m_list, {}, 64, QStringLiteral("リストファイルと同じです: ")},
        {"the list file by another spelling",
         path(QStringLiteral("sub/..//list.mvl")),
         {},
         64,
         QStringLiteral("リストファイルと同じです: ")},
        {"a link to the list file",
         path(QStringLiteral("link.mvl")),
         {},
         64,
         QStringLiteral("リストファイルと同じです: ")},
        {"the output file, not there yet",
         m_output,
         {},
         64,
         QStringLiteral("出力ファイルと同じです: ")},
        {"the output file by another spelling",
         path(QStringLiteral("sub/../出力 先/結果.txt")),
         {},
         64,
         QStringLiteral("出力ファイルと同じです: ")},
        {"a link to the output file",
         path(QStringLiteral("sub/old link.txt")),
         otherOutput,
         64,
         QStringLiteral("出力ファイルと同じです: ")},
        {"in a folder that does not exist",
         path(QStringLiteral("no such/failed.mvl")),
         {},
         2,
         QStringLiteral("には書き込めません。何もダウンロードしていません。")},
        {"a folder", path(QStringLiteral("sub")), {}, 2, QStringLiteral("には書き込めません。")},
        {"empty", QString(), {}, 2, QStringLiteral("には書き込めません。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments{
            m_list, QStringLiteral("--yes"), QStringLiteral("--failed"), c.failed};
        if (!c.output.isEmpty())
            arguments << QStringLiteral("--output") << c.output;
        const ToolResult result = runQuietly(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errText().toStdString();
        const QString firstLine = result.errText().section(u'\n', 0, 0);
        EXPECT_TRUE(firstLine.contains(QStringLiteral("--failed")))
            << result.errText().toStdString();
        EXPECT_TRUE(firstLine.contains(c.message)) << result.errText().toStdString();
        EXPECT_EQ(m_server.totalRequests(), 0);
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(readFileBytes(m_list), listBytes);
        EXPECT_EQ(readFileBytes(otherOutput), "old output");
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.mvl"))).isSymLink());
    }
}

// The folder of the --failed file goes while the run fetches: the output file is written, the
// list cannot be, and the tool says so with the status of a failure.
TEST_F(SkippedPages, AFailedListThatCannotBeWrittenAtTheEndIsAFailure)
{
    LoopbackServer::Response slow;
    slow.body = "<p>slow</p>";
    slow.delayMs = 300;
    m_server.setRoute(QStringLiteral("/slow"), slow);
    const QStringList urls = {url("/gone/a"), url("/slow")};
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    const QString folder = path(QStringLiteral("later"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString failed = folder + QStringLiteral("/failed.mvl");

    std::atomic<bool> removed = false;
    std::thread remover([&] {
        for (int i = 0; i < 3000 && m_server.requestCount(QStringLiteral("/slow")) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        removed = QDir(folder).removeRecursively();
    });
    const ToolResult result
        = runQuietly({m_list, QStringLiteral("--yes"), QStringLiteral("--failed"), failed});
    remover.join();

    ASSERT_TRUE(removed);
    EXPECT_EQ(result.exitCode, 2) << result.errText().toStdString();
    EXPECT_TRUE(result.errText().contains(kSkipLine + urls[0]));
    EXPECT_TRUE(result.errText().endsWith(
        QStringLiteral("リストファイル「%1」に書き込めませんでした。受け取れなかったページのURLは"
                       "上に出したとおりです。出力ファイルは書き込んであります。\n")
            .arg(failed)))
        << result.errText().toStdString();
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(kTitle, {{urls[0], {}}, {urls[1], QStringLiteral("<p>slow</p>")}}));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
