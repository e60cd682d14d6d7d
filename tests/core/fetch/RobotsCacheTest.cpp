// SPDX-License-Identifier: MIT
// The robots.txt cache of a session: what each answer allows, one fetch a host and session
// whatever the workers, and waits that end when the page or the pool stops.
#include "fetch/RobotsCache.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"
#include "support/FaultServer.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"
#include "support/RefusingPort.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Response = LoopbackServer::Response;

Response answer(int status, const QByteArray &body, int delayMs = 0)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = body;
    response.delayMs = delayMs;
    return response;
}

// Where "http://127.0.0.1:port/path" connects, as the pool splits it.
QByteArray hostOf(const QString &url)
{
    return url.left(url.indexOf(u'/', 7)).toLatin1();
}

// One worker: its own handle, and the page's own stop.
struct Worker
{
    Worker()
        : handle(CurlTransfer::newEasyHandle())
    {}
    CurlTransfer::EasyHandle handle;
    std::atomic<bool> abort{false};
};

class RobotsCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        clearProxies();
        CurlTransfer::initOnce();
    }
    void TearDown() override { MessageLanguage::setEnglish(false); }

    RobotsCache::Page page(const QString &url, Worker &worker, quint64 session = 1)
    {
        RobotsCache::Page p;
        p.session = session;
        p.host = hostOf(url);
        p.pathAndQuery = url.mid(p.host.size()).toLatin1();
        p.urlText = url;
        p.abort = &worker.abort;
        return p;
    }
    bool
    allows(const QString &url, Worker &worker, quint64 session = 1, FetchFailure *why = nullptr)
    {
        return allows(url, worker, session, FetchLimits::defaultUserAgent(), why);
    }
    bool allows(const QString &url,
                Worker &worker,
                quint64 session,
                const QByteArray &userAgent,
                FetchFailure *why = nullptr)
    {
        CURL *handle = worker.handle.get();
        RobotsCache::Page p = page(url, worker, session);
        p.limits.userAgent = userAgent;
        const RobotsCache::Perform perform = [handle] {
            return curl_easy_perform(handle);
        };
        return cache.allows(p, handle, perform, why);
    }
    QStringList logged()
    {
        std::lock_guard lock(logMutex);
        return lines;
    }

    LoopbackServer server;
    std::mutex logMutex;
    QStringList lines;
    RobotsCache cache{[this](const QString &line) {
        std::lock_guard lock(logMutex);
        lines << line;
    }};
};

TEST_F(RobotsCacheTest, EachAnswerAllowsWhatItSays)
{
    MessageLanguage::setEnglish(true);
    struct Case
    {
        const char *name;
        Response robots;
        bool open;       // /open
        bool closed;     // /private/x
        const char *log; // what the log says of the first page, if anything
        const char *why; // why /private/x is not fetched, if it is not
    };
    const Case cases[] = {
        {"a file",
         answer(200, "User-agent: *\nDisallow: /private\n"),
         true,
         false,
         "",
         "forbidden by robots.txt"},
        {"not there", answer(404, "no"), true, true, "", ""},
        {"gone", answer(410, "no"), true, true, "", ""},
        {"a server that fails",
         answer(500, "no"),
         false,
         false,
         "(HTTP 500 Internal Server Error)",
         "robots.txt could not be fetched: HTTP 500 Internal Server Error"},
        {"a server that is busy",
         answer(503, "no"),
         false,
         false,
         "(HTTP 503 Service Unavailable)",
         "robots.txt could not be fetched: HTTP 503 Service Unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer host;
        host.setRoute("/robots.txt", c.robots);
        Worker worker;
        lines.clear();
        EXPECT_EQ(allows(host.url("/open"), worker), c.open);
        FetchFailure why;
        EXPECT_EQ(allows(host.url("/private/x"), worker, 1, &why), c.closed);
        EXPECT_EQ(why.text(), QString::fromUtf8(c.why));
        EXPECT_EQ(host.requestCount("/robots.txt"), 1);
        const QStringList log = logged();
        if (*c.log) {
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.first().startsWith(QStringLiteral("The robots.txt of ")))
                << log.first().toStdString();
            EXPECT_TRUE(log.first().contains(QString::fromUtf8(c.log)));
            EXPECT_TRUE(log.first().endsWith(host.url("/open")));
        } else if (!c.closed) {
            EXPECT_EQ(log,
                      QStringList{QStringLiteral("Not fetched, robots.txt forbids it: ")
                                  + host.url("/private/x")});
        } else {
            EXPECT_TRUE(log.isEmpty());
        }
    }
}

// The groups obeyed are those of the name in the User-Agent the pages go with, the program's own
// or the one given; pages with another one in the same session have the file read for theirs.
TEST_F(RobotsCacheTest, TheGroupsAreThoseOfTheUserAgentSent)
{
    server.setRoute("/robots.txt",
                    answer(200,
                           "User-agent: Morvane\nDisallow: /m\n\n"
                           "User-agent: FooBot\nDisallow: /f\n"));
    const QByteArray foo = "FooBot/1.2 (+http://example.test/bot)";
    Worker worker;
    EXPECT_TRUE(allows(server.url("/m"), worker, 1, foo));
    EXPECT_FALSE(allows(server.url("/f"), worker, 1, foo));
    EXPECT_TRUE(server.lastRequestHead("/robots.txt").contains("\r\nUser-Agent: " + foo + "\r\n"));
    EXPECT_FALSE(allows(server.url("/m"), worker));
    EXPECT_TRUE(allows(server.url("/f"), worker));
    EXPECT_TRUE(allows(server.url("/m"), worker, 1, "foobot"));
    EXPECT_EQ(server.requestCount("/robots.txt"), 2);
}

TEST_F(RobotsCacheTest, AHostThatCannotBeReachedIsNotFetchedFrom)
{
    RefusingPort refusing;
    Worker worker;
    // The page that fetched the file and the one answered from the cache are told the same.
    for (const char *path : {"/a", "/b"}) {
        FetchFailure why;
        EXPECT_FALSE(allows(refusing.url(path), worker, 1, &why));
        EXPECT_EQ(why.text(), QStringLiteral("robots.txt を受け取れません: 接続を拒否されました"))
            << path;
    }
    const QStringList log = logged();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0),
              QStringLiteral("%1 の robots.txt を受け取れなかったので（接続を拒否されました）、"
                             "このホストのページは取得しません: %2")
                  .arg(QString::fromLatin1(hostOf(refusing.url("/a"))), refusing.url("/a")));
    // A page answered from the cache says only that it is not fetched.
    EXPECT_EQ(log.at(1),
              QStringLiteral("robots.txt が禁じているので取得しません: ") + refusing.url("/b"));
}

// A file that announces more than any page may be is still read as far as a robots.txt is:
// the host is not shut out, and what its first 500 KiB say holds.
TEST_F(RobotsCacheTest, AFileAnnouncedAsHugeIsReadAsFarAsItsFirstPart)
{
    FaultServer host;
    FaultServer::Route robots = FaultServer::page(
        "User-agent: *\nDisallow: /private\n" + QByteArray(600 * 1024, '#'), "text/plain");
    robots.headers.append({"Content-Length", QByteArray::number(qint64(100) << 20)});
    host.setRoute("/robots.txt", robots);
    Worker worker;
    EXPECT_TRUE(allows(host.url("/open"), worker));
    EXPECT_FALSE(allows(host.url("/private/x"), worker));
    EXPECT_EQ(host.requestCount("/robots.txt"), 1);
}

// Eight workers asking at once for pages of one host: one of them fetches the robots.txt, the
// others wait for it, and a new session fetches it again.
TEST_F(RobotsCacheTest, OneFetchAHostAndSessionWhateverTheWorkers)
{
    server.setRoute("/robots.txt", answer(200, "User-agent: *\nDisallow: /no\n", 300));
    std::vector<std::future<bool>> answers;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 8; ++i) {
        workers.push_back(std::make_unique<Worker>());
        const QString url = server.url(i % 2 ? "/no/" : "/yes/") + QString::number(i);
        answers.push_back(std::async(std::launch::async, [this, url, &worker = *workers.back()] {
            return allows(url, worker);
        }));
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(answers[i].get(), i % 2 == 0) << i;
    EXPECT_EQ(server.requestCount("/robots.txt"), 1);

    EXPECT_TRUE(allows(server.url("/yes"), *workers[0], 2));
    EXPECT_EQ(server.requestCount("/robots.txt"), 2);
}

// A page that stops while another worker fetches its host's robots.txt stops waiting; one that
// stops while its own worker fetches it leaves nothing in the cache, so the next page fetches
// it again.
TEST_F(RobotsCacheTest, APageThatStopsEndsItsWait)
{
    server.setRouteSequence("/robots.txt", {answer(200, "", 2000), answer(200, "")});
    Worker fetching;
    Worker waiting;
    auto first = std::async(std::launch::async, [&] { return allows(server.url("/a"), fetching); });
    while (server.requestCount("/robots.txt") == 0)
        std::this_thread::sleep_for(5ms);
    auto second = std::async(std::launch::async, [&] { return allows(server.url("/b"), waiting); });
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    waiting.abort.store(true);
    EXPECT_FALSE(second.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    fetching.abort.store(true);
    EXPECT_FALSE(first.get());
    Worker next;
    EXPECT_TRUE(allows(server.url("/c"), next));
    EXPECT_EQ(server.requestCount("/robots.txt"), 2);
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(RobotsCacheTest, StopEndsEveryWait)
{
    server.setRoute("/robots.txt", answer(200, "", 3000));
    Worker fetching;
    Worker waiting;
    auto first = std::async(std::launch::async, [&] { return allows(server.url("/a"), fetching); });
    while (server.requestCount("/robots.txt") == 0)
        std::this_thread::sleep_for(5ms);
    auto second = std::async(std::launch::async, [&] { return allows(server.url("/b"), waiting); });
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    cache.stop();
    EXPECT_FALSE(second.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The pool stops the transfers of its pages itself.
    fetching.abort.store(true);
    EXPECT_FALSE(first.get());
}

} // namespace
