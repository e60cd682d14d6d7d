// SPDX-License-Identifier: MIT
// The fetch pool in-process, against a real loopback server: pages queued to follow another one,
// a page's step on its worker, abandoned and unstarted jobs, the order of the queue, and a retry
// that does not hold a worker.
#include "fetch/FetchPool.h"
#include "base/TextCodec.h"
#include "fetch/BodyBudget.h"
#include "fetch/CurlTransfer.h"
#include "run/PageStep.h"
#include "support/CountingPump.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Response = LoopbackServer::Response;

Response page(const QByteArray &body, int status = 200)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = body;
    return response;
}

// Waits for the condition, at most a few seconds; false if it never held.
template<typename Condition> bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class FetchPoolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        clearProxies();
        CurlTransfer::initOnce();
    }

    // A job as Inet makes it, for the server's path.
    std::shared_ptr<FetchJob> job(const QString &path, bool urgent = false)
    {
        auto made = std::make_shared<FetchJob>();
        made->urlText = server.url(path);
        made->requestUrl = CurlTransfer::requestUrl(made->urlText);
        made->host = QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toLatin1();
        made->pathAndQuery = path.toLatin1();
        made->transfer->maxBodyBytes = made->limits.maxBodyBytes;
        made->transfer->budget = &budget;
        made->transfer->urgent = urgent;
        made->session = 1;
        return made;
    }
    // The page's text, decoded here as the caller would.
    static QString text(FetchJob &job)
    {
        job.ticket.waitUntilDone();
        PageState taken = job.page;
        PageStep::decode(taken);
        return std::get<DecodedPage>(taken).text;
    }

    BodyBudget budget{qint64(1) << 30};
    LoopbackServer server;
};

// Pages queued to follow one are fetched once it has come in whole, and are dropped (never
// asked of the server; their callers fetch them anew) with everything that follows them when it
// does not.
TEST_F(FetchPoolTest, FollowersGoOnlyAfterAPageThatCameInWhole)
{
    struct Case
    {
        const char *name;
        Response first;
        bool followersGo;
    };
    Response reset;
    reset.resetConnection = true;
    const Case cases[] = {
        {"a page", page("<p>first</p>"), true},
        {"not found", page("gone", 404), false},
        {"a server error", page("broken", 500), false},
        {"an empty body", page(""), false},
        {"a reset connection", reset, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer::Response follower = page("<p>next</p>");
        server.setRoute("/first", c.first);
        server.setRoute("/second", follower);
        server.setRoute("/third", follower);
        const int secondBefore = server.requestCount("/second");
        const int thirdBefore = server.requestCount("/third");
        {
            FetchPool pool(2);
            const auto first = job("/first");
            const auto second = job("/second");
            const auto third = job("/third");
            // Queued to follow before the first one starts.
            pool.submitAfter(second, first);
            pool.submitAfter(third, second);
            pool.submit(first);
            for (const auto &each : {first, second, third})
                each->ticket.waitUntilDone();
            EXPECT_FALSE(first->dropped);
            EXPECT_EQ(second->dropped, !c.followersGo);
            EXPECT_EQ(third->dropped, !c.followersGo);
            if (c.followersGo) {
                EXPECT_EQ(text(*second), QStringLiteral("<p>next</p>"));
                EXPECT_EQ(text(*third), QStringLiteral("<p>next</p>"));
            }
        }
        EXPECT_EQ(server.requestCount("/second") - secondBefore, c.followersGo ? 1 : 0);
        EXPECT_EQ(server.requestCount("/third") - thirdBefore, c.followersGo ? 1 : 0);
    }
}

// With a step, the worker takes the page to its converted block before the job is done, and the
// caller that waits meanwhile gets the same bytes as its own step would make of the page; the
// body's memory is given back as soon as it is decoded.
TEST_F(FetchPoolTest, APageTakenWhileItsWorkerStillConverts)
{
    // Big enough that the worker is still converting when the caller starts to wait.
    QByteArray html;
    for (int i = 0; i < 60000; ++i)
        html += "<div class=\"x\">\r\n\t行 " + QByteArray::number(i) + "  end</div>\n";
    server.setRoute("/big", page(html));
    server.setRoute("/empty", page("", 404));
    const TextCodec codec("windows-31j");
    const auto step = std::make_shared<const PageStep>(codec);

    FetchPool pool(1);
    const auto big = job("/big");
    big->step = step;
    const auto empty = job("/empty");
    empty->step = step;
    pool.submit(big);
    pool.submit(empty);
    big->ticket.waitUntilDone();

    ASSERT_TRUE(std::holds_alternative<ConvertedPage>(big->page));
    PageState here = DecodedPage{QString::fromUtf8(html)};
    CountingPump pump;
    step->advance(here, pump);
    EXPECT_EQ(std::get<ConvertedPage>(big->page).bytes, std::get<ConvertedPage>(here).bytes);
    EXPECT_EQ(std::get<ConvertedPage>(big->page).replaced, 0);
    EXPECT_TRUE(big->transfer->body.isEmpty());

    // A page that could not be fetched stays the empty text: the run asks about it first.
    empty->ticket.waitUntilDone();
    EXPECT_TRUE(PageStep::isEmptyText(empty->page));
    EXPECT_TRUE(eventually([&] { return budget.used() == 0; })) << budget.used();
}

// An abandoned job's transfer stops at once, its worker is free for the next page, and what was
// queued to follow it is dropped instead of left waiting.
TEST_F(FetchPoolTest, AbandonStopsTheTransfer)
{
    Response stalled = page(QByteArray(100000, 'x'));
    stalled.stallAfterBytes = 1000;
    server.setRoute("/stalled", stalled);
    server.setRoute("/next", page("next"));
    server.setRoute("/after", page("after"));

    FetchPool pool(1);
    const auto slow = job("/stalled");
    const auto follower = job("/after");
    pool.submit(slow);
    ASSERT_TRUE(eventually([&] { return server.requestCount("/stalled") == 1; }));
    pool.submitAfter(follower, slow);
    const auto next = job("/next");
    pool.submit(next);

    const auto start = std::chrono::steady_clock::now();
    pool.abandon(*slow);
    slow->ticket.waitUntilDone();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    follower->ticket.waitUntilDone();
    EXPECT_TRUE(follower->dropped);
    EXPECT_EQ(text(*next), QStringLiteral("next"));
    EXPECT_EQ(server.requestCount("/after"), 0);
}

// A pool that stops finishes every job it never started, and the jobs queued to follow them,
// so no caller waits for ever.
TEST_F(FetchPoolTest, StoppingFinishesWhatNeverStarted)
{
    Response stalled = page(QByteArray(100000, 'x'));
    stalled.stallAfterBytes = 10;
    server.setRoute("/stalled", stalled);
    const auto running = job("/stalled");
    const auto queued = job("/queued");
    const auto follower = job("/follower");
    {
        FetchPool pool(1);
        pool.submit(running);
        ASSERT_TRUE(eventually([&] { return server.requestCount("/stalled") == 1; }));
        pool.submit(queued);
        pool.submitAfter(follower, queued);
    }
    for (const auto &each : {running, queued, follower})
        EXPECT_TRUE(each->ticket.isDone());
    EXPECT_TRUE(PageStep::isEmptyText(queued->page));
    EXPECT_EQ(server.requestCount("/queued"), 0);
    EXPECT_EQ(server.requestCount("/follower"), 0);
}

// A job in front goes before every queued one: its caller is waiting for it.
TEST_F(FetchPoolTest, AJobInFrontGoesFirst)
{
    Response slow = page("slow");
    slow.delayMs = 300;
    server.setRoute("/slow", slow);
    for (const char *path : {"/a", "/b", "/urgent"})
        server.setPage(path, path);
    FetchPool pool(1);
    const auto busy = job("/slow");
    pool.submit(busy);
    ASSERT_TRUE(eventually([&] { return server.requestCount("/slow") == 1; }));
    const auto a = job("/a");
    const auto b = job("/b");
    const auto urgent = job("/urgent", true);
    pool.submit(a);
    pool.submit(b);
    pool.submit(urgent, true);
    for (const auto &each : {a, b, urgent})
        each->ticket.waitUntilDone();
    const qint64 urgentAt = server.requestTimesMs("/urgent").value(0);
    EXPECT_LE(urgentAt, server.requestTimesMs("/a").value(0));
    EXPECT_LE(server.requestTimesMs("/a").value(0), server.requestTimesMs("/b").value(0));
}

// A busy answer is tried again after its Retry-After, and the wait holds no worker: the one
// worker fetches another page meanwhile. The log says when the page goes again.
TEST_F(FetchPoolTest, ARetryWaitsWithoutHoldingAWorker)
{
    Response busy = page("busy", 503);
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    server.setRouteSequence("/busy", {busy, page("<p>at last</p>")});
    server.setPage("/other", "other");
    std::mutex logMutex;
    QStringList log;
    FetchPolicy policy;
    policy.retries = 2;
    policy.log = [&](const QString &line) {
        std::lock_guard lock(logMutex);
        log << line;
    };
    FetchPool pool(1, policy);
    const auto retried = job("/busy");
    pool.submit(retried);
    ASSERT_TRUE(eventually([&] { return server.requestCount("/busy") == 1; }));
    const auto other = job("/other");
    pool.submit(other);
    other->ticket.waitUntilDone();
    EXPECT_FALSE(retried->ticket.isDone()) << "the retry came before its Retry-After";

    EXPECT_EQ(text(*retried), QStringLiteral("<p>at last</p>"));
    EXPECT_EQ(retried->tries, 2);
    const QList<qint64> times = server.requestTimesMs("/busy");
    ASSERT_EQ(times.size(), 2);
    EXPECT_GE(times[1] - times[0], 900);
    std::lock_guard lock(logMutex);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("1.0 秒後（"))) << log[0].toStdString();
}

} // namespace
