// SPDX-License-Identifier: MIT
// CurlShare: what the easy handles attached to one share have in common, seen from a loopback
// server that counts the connections it is opened.
#include "fetch/CurlShare.h"
#include "support/LoopbackServer.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct EasyCleanup
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

size_t collect(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

struct Fetched
{
    CURLcode code = CURLE_FAILED_INIT;
    std::string body;
    long connectionsOpened = -1; // by this transfer
};

struct ListFree
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// A GET on the handle, reset first as each transfer of the fetch workers is: what the handle
// shares must outlast that. No proxy; `resolve`, when given, is its CURLOPT_RESOLVE.
Fetched fetch(CURL *handle, const QString &url, curl_slist *resolve = nullptr)
{
    Fetched fetched;
    curl_easy_reset(handle);
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
    if (resolve)
        curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
    fetched.code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &fetched.connectionsOpened);
    return fetched;
}

// A handle attached to a connection-sharing share takes up the connection another one left open;
// one attached to a share of host names alone opens its own.
TEST(CurlShare, ConnectionsAreSharedOnlyWhenAskedFor)
{
    struct Case
    {
        const char *name;
        bool connections;
        long openedBySecond;
        int openedInAll;
    };
    const Case cases[] = {
        {"connections shared", true, 0, 1},
        {"host names alone", false, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.setPage("/one", "one", "text/plain");
        server.setPage("/two", "two", "text/plain");
        // The handles go before their share.
        CurlShare share(c.connections);
        const Easy first(curl_easy_init());
        const Easy second(curl_easy_init());
        ASSERT_TRUE(first && second);
        share.attach(first.get());
        share.attach(second.get());

        const Fetched one = fetch(first.get(), server.url("/one"));
        EXPECT_EQ(one.code, CURLE_OK);
        EXPECT_EQ(one.body, "one");
        EXPECT_EQ(one.connectionsOpened, 1);
        const Fetched two = fetch(second.get(), server.url("/two"));
        EXPECT_EQ(two.code, CURLE_OK);
        EXPECT_EQ(two.body, "two");
        EXPECT_EQ(two.connectionsOpened, c.openedBySecond);
        EXPECT_EQ(server.connectionCount(), c.openedInAll);
    }
}

// A host name that one handle has looked up (here: been told, through CURLOPT_RESOLVE) is known
// to every handle of its share, whether or not the share keeps connections; a handle of another
// share has to look it up itself, and a name under .test is found nowhere.
TEST(CurlShare, HostNamesLookedUpByOneHandleAreKnownToTheOthers)
{
    for (const bool connections : {true, false}) {
        SCOPED_TRACE(connections ? "connections shared" : "host names alone");
        LoopbackServer server;
        server.setPage("/page", "page", "text/plain");
        const QString host = QStringLiteral("morvane-share.test:%1").arg(server.port());
        const QString url = QStringLiteral("http://") + host + QStringLiteral("/page");
        const std::unique_ptr<curl_slist, ListFree> resolve(curl_slist_append(
            nullptr, (host + QStringLiteral(":127.0.0.1")).toLatin1().constData()));

        CurlShare share(connections);
        CurlShare another(connections);
        const Easy told(curl_easy_init());
        const Easy sharing(curl_easy_init());
        const Easy stranger(curl_easy_init());
        ASSERT_TRUE(told && sharing && stranger);
        share.attach(told.get());
        share.attach(sharing.get());
        another.attach(stranger.get());

        const Fetched first = fetch(told.get(), url, resolve.get());
        EXPECT_EQ(first.code, CURLE_OK);
        EXPECT_EQ(first.body, "page");
        const Fetched second = fetch(sharing.get(), url);
        EXPECT_EQ(second.code, CURLE_OK) << curl_easy_strerror(second.code);
        EXPECT_EQ(second.body, "page");
        EXPECT_NE(fetch(stranger.get(), url).code, CURLE_OK);
        EXPECT_EQ(server.requestCount("/page"), 2);
    }
}

// Workers on threads of their own fetch through one share at once, as the fetch pool's do: every
// page comes back whole, and the connections are taken up again from the one pool, so no more
// are opened than there are workers.
TEST(CurlShare, WorkersOnThreadsUseOneShareAtOnce)
{
    constexpr int kWorkers = 4;
    constexpr int kFetches = 25;
    LoopbackServer server;
    for (int i = 0; i < kFetches; ++i)
        server.setPage(QStringLiteral("/%1").arg(i), QByteArray::number(i), "text/plain");
    CurlShare share(true);
    std::vector<Easy> handles;
    for (int w = 0; w < kWorkers; ++w) {
        handles.emplace_back(curl_easy_init());
        ASSERT_TRUE(handles.back());
        share.attach(handles.back().get());
    }

    std::vector<int> right(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kFetches; ++i) {
                const Fetched page
                    = fetch(handles[size_t(w)].get(), server.url(QStringLiteral("/%1").arg(i)));
                if (page.code == CURLE_OK && page.body == std::to_string(i))
                    ++right[size_t(w)];
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(right[size_t(w)], kFetches) << "worker " << w;
    EXPECT_EQ(server.totalRequests(), kWorkers * kFetches);
    EXPECT_LE(server.connectionCount(), kWorkers);
}

} // namespace
