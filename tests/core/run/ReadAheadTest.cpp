// SPDX-License-Identifier: MIT
// Which pages the run's read-ahead asks for, and when: against a stand-in that notes what it is
// asked, and against a real Inet and loopback server.
#include "run/ReadAhead.h"
#include "fetch/Inet.h"
#include "fetch/Prefetcher.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"
#include "support/TestRunWindow.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

// What the read-ahead asked for, in order.
class NotingPrefetcher : public Prefetcher
{
public:
    struct Queued
    {
        QString url;
        bool afterOldest;
    };
    QList<Queued> queued;
    QStringList dropped;

    void prefetch(const QString &url, bool afterOldestComesInWhole) override
    {
        queued.append({url, afterOldestComesInWhole});
    }
    void dropPrefetched(const QString &url) override { dropped << url; }
    void requeueDropped() override { ++requeued; }
    int requeued = 0;
};

TestRunWindow listOf(int count)
{
    TestRunWindow window;
    for (int i = 0; i < count; ++i)
        window.urls << QStringLiteral("http://h/%1").arg(i);
    return window;
}

// Run as the download run drives it: the pages queued are the list's, in order, each once; the
// run never has more than the depth queued ahead of the page it deals with, plus the one that
// waits for that page to come in whole; and it has the pages it will take next queued before it
// needs them.
TEST(ReadAhead, KeepsAtMostItsDepthAheadInListOrder)
{
    struct Case
    {
        int jobs;
        int depth; // as the run asks; 0: as many as the jobs
        int count;
        int ahead; // the depth in force
    };
    const Case cases[] = {
        {1, 0, 6, 1},
        {2, 0, 9, 2},
        {3, 0, 2, 3},
        {4, 8, 20, 8},
        {8, 2, 30, 8},
        {2, 0, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "jobs " << c.jobs << ", depth " << c.depth << ", " << c.count << " items");
        TestRunWindow window = listOf(c.count);
        NotingPrefetcher fetcher;
        ReadAhead ahead(fetcher, window, c.jobs, c.count - 1, c.depth);
        for (int index = 0; index < c.count; ++index) {
            ahead.beforeFetch(index);
            const qsizetype queued = fetcher.queued.size();
            // The page taken now and those up to the depth are queued, and one more; past the
            // first ones, each is queued as that one more, to be fetched once the page the run
            // takes next has come in whole.
            EXPECT_EQ(queued, std::min(c.count, index + c.ahead + 1)) << index;
            for (qsizetype i = 0; i < queued; ++i)
                EXPECT_EQ(fetcher.queued[i].afterOldest, i >= c.ahead) << index << " " << i;
            ahead.whileConverting(index);
            EXPECT_EQ(fetcher.queued.size(), std::min(c.count, index + c.ahead + 1)) << index;
        }
        ASSERT_EQ(fetcher.queued.size(), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(fetcher.queued[i].url, window.urls[i]);
        EXPECT_TRUE(fetcher.dropped.isEmpty());
    }
}

TEST(ReadAhead, WithoutJobsNothingIsFetchedAhead)
{
    TestRunWindow window = listOf(5);
    NotingPrefetcher fetcher;
    ReadAhead ahead(fetcher, window, 0, 4, 3);
    for (int index = 0; index < 5; ++index) {
        ahead.beforeFetch(index);
        ahead.whileConverting(index);
    }
    EXPECT_TRUE(fetcher.queued.isEmpty());
}

// A page that failed is asked for again after the prompt, with nothing more queued meanwhile
// than what was queued before it.
TEST(ReadAhead, NothingMoreIsQueuedWhileTheRunAsksAboutAFailedPage)
{
    TestRunWindow window = listOf(10);
    NotingPrefetcher fetcher;
    ReadAhead ahead(fetcher, window, 2, 9);
    ahead.beforeFetch(0);
    ahead.whileConverting(0);
    ahead.beforeFetch(1);
    const qsizetype before = fetcher.queued.size();
    // The page failed; the run asks, then fetches the same item again.
    ahead.beforeFetch(1);
    EXPECT_EQ(fetcher.queued.size(), before);
    ahead.whileConverting(1);
    ahead.beforeFetch(2);
    EXPECT_EQ(fetcher.queued.size(), before + 1);
    EXPECT_EQ(fetcher.queued.last().url, window.urls[4]);
}

// An item edited after its page was queued has that page dropped at its turn, and only that one.
TEST(ReadAhead, AnItemThatChangedHasItsPageDropped)
{
    TestRunWindow window = listOf(6);
    NotingPrefetcher fetcher;
    ReadAhead ahead(fetcher, window, 2, 5);
    ahead.beforeFetch(0);
    ahead.whileConverting(0);
    const QString old = window.urls[2];
    window.urls[2] = QStringLiteral("http://h/edited");
    ahead.beforeFetch(1);
    ahead.whileConverting(1);
    EXPECT_TRUE(fetcher.dropped.isEmpty());
    ahead.beforeFetch(2);
    EXPECT_EQ(fetcher.dropped, QStringList{old});
    ahead.whileConverting(2);
    ahead.beforeFetch(3);
    EXPECT_EQ(fetcher.dropped, QStringList{old});
}

TEST(ReadAhead, AResumedRunQueuesNothingBeforeItsFirstItem)
{
    TestRunWindow window = listOf(8);
    NotingPrefetcher fetcher;
    ReadAhead ahead(fetcher, window, 2, 7);
    ahead.startAt(5);
    ahead.beforeFetch(5);
    ASSERT_FALSE(fetcher.queued.isEmpty());
    EXPECT_EQ(fetcher.queued.first().url, window.urls[5]);
    EXPECT_EQ(fetcher.queued.size(), 3);
}

// With a real Inet: the run takes every page in list order, and the server is never asked for
// more pages than the depth (and one more) ahead of the one the run takes.
TEST(ReadAhead, ARealInetHandsThePagesInOrder)
{
    clearProxies();
    LoopbackServer server;
    TestRunWindow window;
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/p%1").arg(i);
        server.setPage(path, "page " + QByteArray::number(i), "text/plain");
        window.urls << server.url(path);
    }
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const int before = server.totalRequests();
        Inet inet;
        inet.setJobs(jobs);
        inet.setSession(1);
        ReadAhead ahead(inet, window, jobs, count - 1);
        for (int index = 0; index < count; ++index) {
            ahead.beforeFetch(index);
            EXPECT_LE(server.totalRequests() - before, index + jobs + 1) << index;
            EXPECT_EQ(inet.OpenURL(window.urls[index], 0), QStringLiteral("page %1").arg(index));
            ahead.whileConverting(index);
        }
        EXPECT_EQ(server.totalRequests() - before, count);
    }
}

} // namespace
