// SPDX-License-Identifier: MIT
// Which answers a page is fetched again after, how long it waits, and what the log says.
#include "fetch/RetryPolicy.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace {

// An answer as a transfer under the default limits gives it, with its failure.
CurlTransfer::Answer
answer(CURLcode code, long status = 0, qint64 retryAfter = -1, long osErrno = 0)
{
    // The failure is worked out last, since failureOf() is given the answer with its other fields
    // already filled in. A retryAfter of -1 stands for an answer without that header.
    CurlTransfer::Answer a;
    a.code = code;
    a.status = status;
    a.retryAfterSeconds = retryAfter;
    a.osErrno = osErrno;
    const CurlTransfer::Transfer transfer;
    a.failure = CurlTransfer::failureOf(a, transfer, FetchLimits());
    return a;
}

class RetryPolicyTest : public testing::Test
{
protected:
    // The language is set through a static call and outlasts a test, so it is put back to Japanese
    // for whichever test runs next.
    void TearDown() override { MessageLanguage::setEnglish(false); }
};

TEST_F(RetryPolicyTest, RetriesABusyServerOrAConnectionThatFailedOnTheWay)
{
    struct Case
    {
        const char *name;
        CurlTransfer::Answer answer;
        // An empty text does double duty: it is the expected reason and also means that `again`
        // must be false.
        const char *english; // empty: not tried again
        const char *japanese;
    };
    // The answers are built once, before the loop switches languages, yet each must give both
    // texts. The wording therefore has to be chosen when reason() is called, not when the failure
    // is recorded.
    const Case cases[] = {
        {"200", answer(CURLE_OK, 200), "", ""},
        {"404", answer(CURLE_OK, 404), "", ""},
        {"500", answer(CURLE_OK, 500), "", ""},
        {"429", answer(CURLE_OK, 429), "HTTP 429 Too Many Requests", "HTTP 429 Too Many Requests"},
        {"503",
         answer(CURLE_OK, 503),
         "HTTP 503 Service Unavailable",
         "HTTP 503 Service Unavailable"},
        {"refused",
         answer(CURLE_COULDNT_CONNECT, 0, -1, ECONNREFUSED),
         "connection refused",
         "接続を拒否されました"},
        {"unreachable",
         answer(CURLE_COULDNT_CONNECT, 0, -1, EHOSTUNREACH),
         "host unreachable",
         "ホストに届きません"},
        {"no connection", answer(CURLE_COULDNT_CONNECT), "could not connect", "接続できません"},
        {"time-out",
         answer(CURLE_OPERATION_TIMEDOUT),
         "connect timed out after 30 s",
         "30 秒で接続が時間切れになりました"},
        {"reset while reading", answer(CURLE_RECV_ERROR), "connection cut", "接続が切れました"},
        {"reset while sending", answer(CURLE_SEND_ERROR), "connection cut", "接続が切れました"},
        {"body cut short", answer(CURLE_PARTIAL_FILE), "connection cut", "接続が切れました"},
        {"empty reply",
         answer(CURLE_GOT_NOTHING),
         "empty reply from the server",
         "サーバーの応答が空です"},
        {"unknown host", answer(CURLE_COULDNT_RESOLVE_HOST), "", ""},
        {"TLS failure", answer(CURLE_PEER_FAILED_VERIFICATION), "", ""},
        {"body over the limit", answer(CURLE_FILESIZE_EXCEEDED), "", ""},
    };
    // Three retries are allowed and one try has been made, so a refusal to go on can only come
    // from the kind of answer, not from a used-up count.
    const RetryPolicy policy(3, 120);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool english : {false, true}) {
            MessageLanguage::setEnglish(english);
            const QString expected = QString::fromUtf8(english ? c.english : c.japanese);
            EXPECT_EQ(RetryPolicy::reason(c.answer), expected);
            const RetryPolicy::Decision next = policy.after(c.answer, 1, "http://h/p");
            EXPECT_EQ(next.again, !expected.isEmpty());
            EXPECT_EQ(next.reason, expected);
            // The refusal stays empty even for a 404, which is simply not retried; it is filled
            // when the server asks for a longer wait than the bound.
            EXPECT_TRUE(next.refusal.isEmpty());
        }
    }
}

// The second argument of after() counts the fetches already made, starting at 1. With two retries,
// tries 1 and 2 lead to another fetch and try 3 does not, which makes three fetches in all; with
// no retries the first failure is final.
TEST_F(RetryPolicyTest, TriesAtMostTheRetriesGiven)
{
    const CurlTransfer::Answer busy = answer(CURLE_OK, 503);
    EXPECT_FALSE(RetryPolicy(0, 120).after(busy, 1, "u").again);
    const RetryPolicy twice(2, 120);
    EXPECT_TRUE(twice.after(busy, 1, "u").again);
    EXPECT_TRUE(twice.after(busy, 2, "u").again);
    EXPECT_FALSE(twice.after(busy, 3, "u").again);
}

// 1 s, 2 s, 4 s... within 20 % either way, and not the same wait for every worker.
TEST_F(RetryPolicyTest, BacksOffDoublingWithJitter)
{
    // Five retries, so that the fifth try in the loop is still followed by another.
    const RetryPolicy policy(5, 120);
    for (int tries = 1; tries <= 5; ++tries) {
        SCOPED_TRACE(tries);
        // The wait before jitter is 1 shifted by tries - 1: after try 3 it is 4 s, so a draw must
        // lie between 3.2 and 4.8 s.
        const double base = double(1 << (tries - 1));
        // Collects the distinct waits of the 50 draws; a fixed wait would leave just one in the
        // set.
        std::set<double> seen;
        for (int draw = 0; draw < 50; ++draw) {
            const RetryPolicy::Decision next
                = policy.after(answer(CURLE_COULDNT_CONNECT), tries, "u");
            ASSERT_TRUE(next.again);
            EXPECT_GE(next.seconds, 0.8 * base);
            EXPECT_LE(next.seconds, 1.2 * base);
            seen.insert(next.seconds);
        }
        EXPECT_GT(seen.size(), 1u) << "no jitter";
    }
    // Far retries stay bounded instead of overflowing the shift.
    EXPECT_LE(RetryPolicy::backoffSeconds(40), 1.2 * double(1 << 16));
}

TEST_F(RetryPolicyTest, RetryAfterIsWaitedForUpToTheBound)
{
    // The second argument is the longest Retry-After, in seconds, that is waited for. The cases
    // sit on both sides of it: 30 is accepted, 31 gives the page up.
    const RetryPolicy policy(3, 30);
    struct Case
    {
        const char *name;
        CurlTransfer::Answer answer;
        bool again;
        // A Retry-After of 0 lands here too: it is answered with the usual back-off rather than an
        // immediate fetch. So is the failed transfer, whose 500 s would otherwise exceed the bound
        // and end the retries.
        double exactly; // 0: the back-off's own wait
    };
    const Case cases[] = {
        {"asked for 7 s", answer(CURLE_OK, 503, 7), true, 7},
        {"asked for the bound", answer(CURLE_OK, 429, 30), true, 30},
        {"asked for more than the bound", answer(CURLE_OK, 503, 31), false, 0},
        {"asked for nothing", answer(CURLE_OK, 503, 0), true, 0},
        {"no Retry-After", answer(CURLE_OK, 503, -1), true, 0},
        // Only an answer that came whole has headers to go by.
        {"a failed transfer", answer(CURLE_RECV_ERROR, 0, 500), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RetryPolicy::Decision next = policy.after(c.answer, 1, "http://h/p");
        EXPECT_EQ(next.again, c.again);
        // All these answers are retryable and tries remain, so here a refusal text appears exactly
        // when the requested wait is too long.
        EXPECT_EQ(next.refusal.isEmpty(), c.again);
        if (!c.again)
            continue;
        if (c.exactly > 0) {
            // The server's own figure is used as it stands, without jitter, hence the exact
            // comparison.
            EXPECT_EQ(next.seconds, c.exactly);
        } else {
            // After one try the back-off is 1 s, give or take 20 %.
            EXPECT_GE(next.seconds, 0.8);
            EXPECT_LE(next.seconds, 1.2);
        }
    }
}

TEST_F(RetryPolicyTest, LogLinesInBothLanguages)
{
    const RetryPolicy policy(3, 30);
    const QString url = QStringLiteral("http://h/p");
    MessageLanguage::setEnglish(true);
    // The 60 s asked for exceed the bound of 30, so the page fails at once although retries
    // remain; the line names both figures and the reason.
    EXPECT_EQ(policy.after(answer(CURLE_OK, 503, 60), 1, url).refusal,
              QStringLiteral("The server asks for 60 s (at most 30 s are waited for): the page "
                             "fails (HTTP 503 Service Unavailable): http://h/p"));
    // A wait of 5 s is within the bound and free of jitter, so the line can be expected to say
    // exactly 5.0 s.
    RetryPolicy::Decision next = policy.after(answer(CURLE_OK, 429, 5), 2, url);
    // The clock time in the middle changes from run to run, so only the start and the end are
    // compared as text. The start is 25 characters long, which is why the time is looked for at
    // index 25.
    const QString english = policy.againLine(next, 2, url);
    EXPECT_TRUE(english.startsWith(QStringLiteral("Fetching again in 5.0 s (")));
    EXPECT_TRUE(
        english.endsWith(QStringLiteral("), try 2 of 3 (HTTP 429 Too Many Requests): http://h/p")));
    // The clock time of the next try.
    EXPECT_EQ(english.mid(25, 8).count(u':'), 2) << english.toStdString();

    MessageLanguage::setEnglish(false);
    EXPECT_EQ(policy.after(answer(CURLE_OK, 503, 60), 1, url).refusal,
              QStringLiteral("サーバーが 60 秒後にと言うので（30 秒まで待ちます）、取得をあきらめ"
                             "ます（HTTP 503 Service Unavailable）: http://h/p"));
    next = policy.after(answer(CURLE_GOT_NOTHING), 1, url);
    // An empty reply gets a jittered back-off, so the wait is overwritten to make the text
    // predictable. This also shows that againLine() prints the wait of the decision it is given
    // instead of drawing a new one.
    next.seconds = 1.5;
    const QString japanese = policy.againLine(next, 1, url);
    EXPECT_TRUE(japanese.startsWith(QStringLiteral("1.5 秒後（"))) << japanese.toStdString();
    EXPECT_TRUE(japanese.endsWith(
        QStringLiteral("）にもう一度取得します（1/3 回目、サーバーの応答が空です）: "
                       "http://h/p")));
}

// A real server's 503 with Retry-After, as a transfer reads it, is tried again after that wait.
TEST_F(RetryPolicyTest, ARealBusyAnswerIsRetriedAfterItsRetryAfter)
{
    // libcurl takes proxies from the environment, and one set there could receive the request
    // meant for the loopback server.
    clearProxies();
    LoopbackServer server;
    LoopbackServer::Response busy;
    busy.status = 503;
    busy.headers = {{"Retry-After", "4"}};
    busy.body = "busy";
    server.setRoute("/busy", busy);

    CurlTransfer::initOnce();
    CurlTransfer::EasyHandle handle = CurlTransfer::newEasyHandle();
    // configure() is given the address of this object and answerOf() reads it afterwards, so it
    // has to stay alive through the whole transfer.
    CurlTransfer::Transfer transfer;
    transfer.maxBodyBytes = 1 << 20;
    ASSERT_TRUE(CurlTransfer::configure(
        handle.get(), CurlTransfer::requestUrl(server.url("/busy")), FetchLimits(), &transfer));
    const CURLcode code = curl_easy_perform(handle.get());
    // The answer is read from the handle after the transfer has run and while the handle still
    // exists.
    const CurlTransfer::Answer got
        = CurlTransfer::answerOf(handle.get(), code, transfer, FetchLimits());

    const RetryPolicy::Decision next = RetryPolicy(2, 120).after(got, 1, server.url("/busy"));
    EXPECT_TRUE(next.again);
    // The back-off after one try would be at most 1.2 s, so exactly 4 shows that the header was
    // read from the real response and used.
    EXPECT_EQ(next.seconds, 4.0);
    EXPECT_EQ(next.reason, QStringLiteral("HTTP 503 Service Unavailable"));
}

} // namespace
