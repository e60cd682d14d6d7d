// SPDX-License-Identifier: MIT
// Why a finished transfer gives no page, for the answers a loopback server cannot easily give:
// which of the three time-outs ended it, certificates that are expired or of an unknown issuer, a
// host out of reach, and the reasons the body's own checks stop a transfer for.
#include "fetch/FetchFailure.h"
#include "base/MessageLanguage.h"
#include "fetch/CurlTransfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

struct Facts
{
    CURLcode code = CURLE_OK;
    long status = 200;
    long verifyResult = 0;
    long osErrno = 0;
    bool connected = true;
    qint64 elapsedMs = 0;
};

// The words in English, as the tool outside a Japanese locale gives them.
class FetchFailureTest : public testing::Test
{
protected:
    void SetUp() override { MessageLanguage::setEnglish(true); }
    void TearDown() override { MessageLanguage::setEnglish(false); }
};

TEST_F(FetchFailureTest, EachAnswerIsNamedByWhatEndedIt)
{
    FetchLimits limits;
    limits.connectTimeoutSeconds = 30;
    limits.lowSpeedSeconds = 60;
    limits.pageTimeoutSeconds = 300;
    FetchLimits shortPage = limits;
    shortPage.pageTimeoutSeconds = 10;
    const struct
    {
        const char *name;
        Facts facts;
        std::function<void(CurlTransfer::Transfer &)> body; // what the body's callbacks saw
        const FetchLimits &limits;
        const char *words; // empty: the page came
    } cases[] = {
        {"a page", {}, [](auto &t) { t.body = "<p>x</p>"; }, limits, ""},
        {"no body", {}, [](auto &) {}, limits, "empty page"},
        {"a gzip stream that never ends",
         {},
         [](auto &t) {
             t.body = "<p>x";
             t.coding = CurlTransfer::Transfer::Coding::Gzip;
         },
         limits,
         "page cut short"},
        {"too slow",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, 0, true, 61'000},
         {},
         limits,
         "too slow: under 1024 bytes/s for 60 s"},
        {"the page's deadline",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, 0, true, 300'004},
         {},
         limits,
         "timed out after 300 s"},
        {"no connection in time",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, 0, false, 30'001},
         {},
         limits,
         "connect timed out after 30 s"},
        {"a page deadline shorter than the connect time-out",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, 0, false, 10'001},
         {},
         shortPage,
         "connect timed out after 10 s"},
        {"host out of reach",
         {CURLE_COULDNT_CONNECT, 0, 0, EHOSTUNREACH, false},
         {},
         limits,
         "host unreachable"},
        {"an expired certificate",
         {CURLE_PEER_FAILED_VERIFICATION, 0, 10},
         {},
         limits,
         "certificate expired"},
        {"an unknown issuer",
         {CURLE_PEER_FAILED_VERIFICATION, 0, 20},
         {},
         limits,
         "certificate not trusted (unknown issuer)"},
        {"another host's certificate",
         {CURLE_PEER_FAILED_VERIFICATION, 0, 1},
         {},
         limits,
         "certificate not for this host"},
        {"a body over the limit without a length",
         {CURLE_WRITE_ERROR},
         [](auto &t) { t.tooLarge = true; },
         limits,
         "page larger than 64 MiB"},
        {"bytes that are not their coding",
         {CURLE_WRITE_ERROR},
         [](auto &t) { t.codingFailed = true; },
         limits,
         "unknown or broken content coding"},
        {"a body that did not fit in memory",
         {CURLE_WRITE_ERROR},
         [](auto &t) { t.outOfMemory = true; },
         limits,
         "out of memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CurlTransfer::Answer answer;
        answer.code = c.facts.code;
        answer.status = c.facts.code == CURLE_OK ? c.facts.status : 0;
        answer.verifyResult = c.facts.verifyResult;
        answer.osErrno = c.facts.osErrno;
        answer.connected = c.facts.connected;
        answer.elapsedMs = c.facts.elapsedMs;
        CurlTransfer::Transfer transfer;
        if (c.body)
            c.body(transfer);
        EXPECT_EQ(CurlTransfer::failureOf(answer, transfer, c.limits).text(),
                  QString::fromUtf8(c.words));
    }
}

// Any other code of libcurl is named by libcurl's own words; one only the program can cause is
// no page's failure (it is thrown instead).
TEST_F(FetchFailureTest, OtherCodesKeepLibcurlsWords)
{
    CurlTransfer::Answer answer;
    const CurlTransfer::Transfer transfer;
    answer.code = CURLE_SSL_CACERT_BADFILE;
    EXPECT_EQ(CurlTransfer::failureOf(answer, transfer, FetchLimits()).text(),
              QStringLiteral("transfer failed (libcurl: %1)")
                  .arg(QString::fromUtf8(curl_easy_strerror(CURLE_SSL_CACERT_BADFILE))));
    answer.code = CURLE_BAD_FUNCTION_ARGUMENT;
    EXPECT_FALSE(CurlTransfer::failureOf(answer, transfer, FetchLimits()).known());
}

} // namespace
