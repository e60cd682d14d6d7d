// SPDX-License-Identifier: MIT
#pragma once

// One transfer on libcurl, as every fetch makes it: the URL as libcurl gets it, the options set
// on the handle, the body collected under the size limit, and the page (or the empty text) made
// of what the transfer answered. Used by the fetching workers (FetchPool) only.
#include "fetch/BodyBudget.h"
#include "fetch/FetchFailure.h"
#include "fetch/FetchLimits.h"
#include "fetch/TlsClose.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>
#include <zlib.h>

#include <atomic>
#include <memory>

namespace CurlTransfer {

struct EasyCleanup
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
struct MultiCleanup
{
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// libcurl's global set-up, once for the process; a failure is tried again at the next call.
// Throws InetError.
void initOnce();
// Throws InetError when libcurl cannot create a handle.
EasyHandle newEasyHandle();
// The handle a worker runs its transfers in, one at a time, so that another thread can wake it
// (curl_multi_wakeup); it keeps the connections as an easy handle's own would. Throws InetError.
MultiHandle newMultiHandle();

// The URL as libcurl gets it: percent-encoded, with an IDN host in punycode. Empty for anything
// that is not an http or https URL with a host; such an item never reaches the network.
QByteArray requestUrl(const QString &text);
// Why requestUrl() gives nothing for the text: an empty item, another scheme, no URL at all.
FetchFailure urlFailure(const QString &text);

// The state one transfer shares between libcurl's callbacks (on the worker thread) and the
// caller. The caller reads body and the flags only once the transfer is over.
struct Transfer
{
    Transfer() = default;
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;
    ~Transfer();

    QByteArray body;
    qint64 maxBodyBytes = 0;
    std::atomic<bool> abort{false};
    // Another flag that stops the transfer too (a robots.txt fetched for a page stops with it).
    const std::atomic<bool> *alsoAbort = nullptr;
    bool tooLarge = false;
    bool outOfMemory = false;
    // The memory the body holds is taken from the budget; a page fetched ahead that finds it
    // spent stops (overBudget) and is fetched again when its turn comes. The page a caller waits
    // for is urgent and always goes on.
    BodyBudget *budget = nullptr;
    qint64 budgetTaken = 0;
    std::atomic<bool> urgent{false};
    bool overBudget = false;
    // Lets go of the body and what it took from the budget.
    void releaseBody();
    // Back to the state before the transfer, for another try of the same page.
    void resetForRetry();

    // The body's content coding is undone here, not by libcurl, so that a compressed stream
    // that stops before its end is seen: that page did not come in whole.
    enum class Coding { NotSeen, Identity, Gzip, Deflate, Unknown };
    CURL *handle = nullptr; // the transfer's, to read the answer's Content-Encoding
    Coding coding = Coding::NotSeen;
    z_stream inflater{};
    bool inflaterOpen = false;
    bool rawDeflate = false;   // "deflate" sent without its zlib wrapper, as some servers do
    bool streamEnded = false;  // the compressed stream reached its end
    bool codingFailed = false; // an unknown coding, or bytes that are not the coding's

    // Whether the transfer's TLS connection has received the peer's close_notify, as last seen
    // while the transfer ran.
    TlsClose::Seen tlsClose = TlsClose::Seen::NoTls;

    // The body as the server meant it: no compressed stream cut short.
    bool complete() const;
};

// Sets every option of a fetch on the handle, which keeps its open connections. False when
// libcurl refuses the URL itself (too long, say): that is the item's failure, not the
// program's. Throws InetError when an option cannot be set.
bool configure(CURL *handle, const QByteArray &url, const FetchLimits &limits, Transfer *transfer);

// What a finished transfer answered, read off its handle before the handle fetches again.
struct Answer
{
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray contentType;
    // The body had neither a length nor chunks: it ended where the connection did.
    bool framedByClose = false;
    // The last answer came over https.
    bool overTls = false;
    // What the answer's Retry-After asks for, in seconds; -1 when it has none.
    qint64 retryAfterSeconds = -1;
    // What libcurl knows of a failed transfer, whatever its code: OpenSSL's verify result of the
    // peer's certificate, the system's errno of the last connect or read, whether a connection
    // was made at all, and how long the transfer took.
    long verifyResult = 0;
    long osErrno = 0;
    bool connected = false;
    qint64 elapsedMs = 0;
    // Why the page failed, as failureOf() says.
    FetchFailure failure;
};
// What the transfer answered, and why that gives no page under the limits it ran with.
Answer answerOf(CURL *handle, CURLcode code, const Transfer &transfer, const FetchLimits &limits);

// Why a finished transfer gives no page, under the limits it ran with; None for one that does
// (or that failed for a reason of the program's own, which is thrown instead).
FetchFailure failureOf(const Answer &answer, const Transfer &transfer, const FetchLimits &limits);

// True for an answer with a body that is not a failure.
bool cameInWhole(const Answer &answer, const Transfer &transfer);

// What a finished transfer gives: the page text, or the empty text for every failure of the
// fetch, with why in `failure` (the answer's own, or an empty page). Throws InetError for
// failures of the program itself.
QString pageFromAnswer(const Answer &answer, const Transfer &transfer, FetchFailure &failure);

} // namespace CurlTransfer
