// SPDX-License-Identifier: MIT
// morvane-cli run --jobs N: pages are fetched side by side, and nothing a user can see changes:
// the same file byte for byte, the same log, the same answers asked for. The same holds for a
// run that keeps its text in memory instead of in its temporary file.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

namespace {

class JobsCommand : public RunFixture
{
protected:
    JobsCommand()
    {
        for (int i = 0; i < 6; ++i) {
            LoopbackServer::Response page;
            page.body = QStringLiteral("<h1>頁 %1</h1>\n<p>本文　%1</p>\r\n\r\n\r\n<p>a  b</p>")
                            .arg(i)
                            .toUtf8();
            page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            // Slow enough that fetches overlap whenever they can.
            page.delayMs = 30 + 10 * (i % 3);
            m_server.setRoute(QStringLiteral("/p%1").arg(i), page);
        }
        m_server.setPage(QStringLiteral("/empty"), "");
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute(QStringLiteral("/dead"), gone);
    }
};

// Duplicates, a dead URL answered Yes (then an empty page for the rest of the run), empty
// pages, an item that is no URL: four jobs give one job's file and log.
TEST_F(JobsCommand, FourJobsGiveTheFileAndTheLogOfOne)
{
    const QStringList urls = {url("/p0"),
                              url("/p1"),
                              url("/p0"),
                              url("/dead"),
                              url("/empty"),
                              url("/p2"),
                              QString(),
                              url("/p3"),
                              url("/dead"),
                              url("/p4"),
                              url("/empty"),
                              url("/p5"),
                              url("/p1")};
    const ListRun one = runList(urls, {QStringLiteral("--yes"), QStringLiteral("--jobs"), "1"});
    const int connectionsAfterOne = m_server.connectionCount();
    const ListRun four = runList(urls, {QStringLiteral("--yes"), QStringLiteral("--jobs"), "4"});

    EXPECT_EQ(one.result.exitCode, 4) << one.result.errText().toStdString();
    EXPECT_EQ(four.result.exitCode, 4) << four.result.errText().toStdString();
    EXPECT_TRUE(one.file.startsWith(TextCodec("windows-31j").encode(u"題名\r\n")));
    EXPECT_TRUE(one.file.contains("--" + url("/dead").toLatin1() + "--\r\n\r\n--"));
    EXPECT_EQ(four.file, one.file);
    // The log names the output file's run the same way; only the list file's name differs, and
    // the four jobs may be told once that --per-host holds them to two.
    int notices = 0;
    EXPECT_EQ(withoutPerHostNotices(four.result.errText(), &notices)
                  .replace(QStringLiteral("list-1"), QStringLiteral("list-0")),
              one.result.errText());
    EXPECT_LE(notices, 1);
    // One job keeps one connection alive; four open more than one.
    EXPECT_EQ(connectionsAfterOne, 1);
    EXPECT_GE(m_server.connectionCount() - connectionsAfterOne, 2);
}

// Without --yes the dead URL's prompt is answered No in both; the run stops there, and the
// pages fetched ahead are dropped without holding the tool up.
TEST_F(JobsCommand, CancelledRunIsTheSameWithFourJobs)
{
    const QStringList urls = {url("/p0"), url("/dead"), url("/p1"), url("/p2"), url("/p3")};
    const ListRun one = runList(urls, {QStringLiteral("--jobs"), "1"});
    const ListRun four = runList(urls, {QStringLiteral("--jobs"), "4"});

    EXPECT_EQ(one.result.exitCode, 1);
    EXPECT_EQ(four.result.exitCode, 1);
    EXPECT_EQ(four.file, "<missing>");
    int notices = 0;
    EXPECT_EQ(withoutPerHostNotices(four.result.errText(), &notices), one.result.errText());
    EXPECT_LE(notices, 1);
}

// A run that keeps its text in memory writes the very bytes of one that spools it.
TEST_F(JobsCommand, InMemoryRunWritesTheSameBytes)
{
    QStringList urls;
    for (int i = 0; i < 40; ++i)
        urls << url(QStringLiteral("/p%1").arg(i % 6)) << url("/empty");
    const ListRun spooled = runList(urls, {QStringLiteral("--yes"), QStringLiteral("--jobs"), "8"});
    ToolSetup inMemorySetup;
    inMemorySetup.environment = {QStringLiteral("MORVANE_SPOOL=memory")};
    const ListRun inMemory
        = runList(urls, {QStringLiteral("--yes"), QStringLiteral("--jobs"), "8"}, inMemorySetup);

    EXPECT_EQ(spooled.result.exitCode, 4);
    EXPECT_EQ(inMemory.result.exitCode, 4);
    EXPECT_GT(spooled.file.size(), 1000);
    EXPECT_EQ(inMemory.file, spooled.file);
}

} // namespace
