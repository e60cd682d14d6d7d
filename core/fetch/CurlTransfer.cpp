// SPDX-License-Identifier: MIT
#include "fetch/CurlTransfer.h"

#include "base/Errors.h"
#include "fetch/PageDecoder.h"
#include "fetch/RequestTarget.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace CurlTransfer {

namespace {

// The most connections kept open for the next transfers, all workers together.
constexpr int kMaxKeptConnections = 128;

constexpr char kWebProtocols[] = "http,https";

// What a transfer reads from its socket at a time.
constexpr long kReceiveBufferBytes = 100L * 1024;

[[noreturn]] void throwCurlError(const char *what, CURLcode code)
{
    throw InetError(std::string("HTTP: ") + what + ": " + curl_easy_strerror(code));
}

// The codes that only the program itself can cause, never a server: libcurl could not start
// the transfer, or was called wrongly. Everything else, running out of memory over a header line
// of a megabyte included, is the page's failed fetch.
bool isProgramFailure(CURLcode code)
{
    switch (code) {
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
        return true;
    default:
        return false;
    }
}

// Adds decoded body bytes, within the size limit. MAXFILESIZE catches a Content-Length over the
// limit; this catches a body without one and a compressed body that unpacks to more.
bool appendBody(Transfer *transfer, const char *data, qsizetype length)
{
    if (qint64(length) > transfer->maxBodyBytes - qint64(transfer->body.size())) {
        transfer->tooLarge = true;
        return false;
    }
    try {
        // append() would grow into a new block and copy while the old one is still held, so a
        // body near the limit would briefly take twice the limit. reserve() grows the block in
        // place where it can, and never past the limit.
        const qint64 needed = qint64(transfer->body.size()) + qint64(length);
        if (needed > transfer->body.capacity()) {
            const qint64 capacity = std::min(
                transfer->maxBodyBytes, std::max(needed, 2 * qint64(transfer->body.capacity())));
            const qint64 growth = capacity - qint64(transfer->body.capacity());
            if (transfer->budget && !transfer->budget->take(growth, transfer->urgent.load())) {
                transfer->overBudget = true;
                return false;
            }
            transfer->budgetTaken += growth;
            transfer->body.reserve(qsizetype(capacity));
        }
        transfer->body.append(data, length);
    } catch (...) {
        // No exception may cross libcurl's C frames.
        transfer->outOfMemory = true;
        return false;
    }
    return true;
}

Transfer::Coding codingOf(CURL *handle)
{
    curl_header *header = nullptr;
    if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK
        || !header)
        return Transfer::Coding::Identity;
    const QByteArray value = QByteArray(header->value).trimmed().toLower();
    if (value.isEmpty() || value == "identity")
        return Transfer::Coding::Identity;
    if (value == "gzip" || value == "x-gzip")
        return Transfer::Coding::Gzip;
    if (value == "deflate")
        return Transfer::Coding::Deflate;
    return Transfer::Coding::Unknown;
}

bool openInflater(Transfer *transfer)
{
    // 15 + 16: a gzip stream; 15: a zlib stream; -15: raw deflate.
    const int windowBits = transfer->coding == Transfer::Coding::Gzip ? MAX_WBITS + 16
                           : transfer->rawDeflate                     ? -MAX_WBITS
                                                                      : MAX_WBITS;
    transfer->inflater = z_stream{};
    transfer->inflaterOpen = inflateInit2(&transfer->inflater, windowBits) == Z_OK;
    return transfer->inflaterOpen;
}

// Undoes the coding of one piece of the body as it comes: inflates until the piece is used up
// and inflate holds nothing back for want of room.
bool inflateBody(Transfer *transfer, const char *data, size_t length)
{
    z_stream &z = transfer->inflater;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(length);
    char out[64 * 1024];
    do {
        if (transfer->streamEnded) {
            // Another gzip member may follow; anything after a deflate stream is not the page's.
            if (z.avail_in == 0 || transfer->coding != Transfer::Coding::Gzip)
                return true;
            if (inflateReset(&z) != Z_OK)
                return false;
            transfer->streamEnded = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_DATA_ERROR && transfer->coding == Transfer::Coding::Deflate
            && !transfer->rawDeflate && z.total_in <= length && transfer->body.isEmpty()) {
            // Not a zlib stream from its first bytes: read it again as raw deflate.
            inflateEnd(&z);
            transfer->rawDeflate = true;
            return openInflater(transfer) && inflateBody(transfer, data, length);
        }
        // No progress: all is out once the piece is used up; with input left it is no stream.
        if (result == Z_BUF_ERROR)
            return z.avail_in == 0;
        if (result != Z_OK && result != Z_STREAM_END)
            return false;
        const qsizetype produced = qsizetype(sizeof out - z.avail_out);
        if (produced > 0 && !appendBody(transfer, out, produced))
            return false;
        transfer->streamEnded = result == Z_STREAM_END;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return true;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    if (transfer->coding == Transfer::Coding::NotSeen) {
        transfer->coding = codingOf(transfer->handle);
        if ((transfer->coding == Transfer::Coding::Gzip
             || transfer->coding == Transfer::Coding::Deflate)
            && !openInflater(transfer))
            transfer->codingFailed = true;
    }
    switch (transfer->coding) {
    case Transfer::Coding::Identity:
        return appendBody(transfer, data, qsizetype(length)) ? length : 0;
    case Transfer::Coding::Gzip:
    case Transfer::Coding::Deflate:
        if (!transfer->codingFailed && inflateBody(transfer, data, length))
            return length;
        break;
    case Transfer::Coding::NotSeen:
    case Transfer::Coding::Unknown:
        break;
    }
    transfer->codingFailed = true;
    return 0;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<Transfer *>(user);
    // libcurl calls this after every read, the one that meets the connection's end included, and
    // before it lets the connection go.
    const TlsClose::Seen seen = TlsClose::closeNotifyOf(transfer->handle);
    if (seen != TlsClose::Seen::NoTls)
        transfer->tlsClose = seen;
    // It also calls this at least once a second while no data flows, so a transfer is abandoned
    // within about a second of the request.
    return transfer->abort.load() || (transfer->alsoAbort && transfer->alsoAbort->load()) ? 1 : 0;
}

// What a complete transfer's body needs besides its coding: a body framed by the connection's
// close over TLS is whole only when the close was TLS's own.
bool bodyWhole(const Answer &answer, const Transfer &transfer)
{
    return transfer.complete()
           && !(answer.framedByClose && answer.overTls
                && transfer.tlsClose == TlsClose::Seen::NotNotified);
}

template<typename Value> void setOption(CURL *handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throwCurlError("cannot set a transfer option", code);
}

// Digits alone, not all of them zeros: seconds that libcurl would read as more than zero.
bool isOverlongSeconds(const char *value)
{
    const QByteArray digits = QByteArray(value).trimmed();
    bool nonZero = false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        nonZero = nonZero || c != '0';
    }
    return nonZero;
}

} // namespace

void initOnce()
{
    static std::once_flag once;
    // When init fails, call_once lets the next fetch try again.
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            throwCurlError("libcurl cannot start", code);
    });
}

EasyHandle newEasyHandle()
{
    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw InetError("HTTP: libcurl cannot create a transfer");
    return handle;
}

MultiHandle newMultiHandle()
{
    MultiHandle handle(curl_multi_init());
    if (!handle)
        throw InetError("HTTP: libcurl cannot create a transfer");
    // As curl_easy_perform sets it from the easy handle's option.
    curl_multi_setopt(handle.get(), CURLMOPT_MAXCONNECTS, long(kMaxKeptConnections));
    return handle;
}

namespace {

// The trimmed text as a URL that is fetched, into `url`, or why it is not one.
FetchFailure parsedWebUrl(const QString &trimmed, QUrl &url)
{
    using Kind = FetchFailure::Kind;
    if (trimmed.isEmpty())
        return FetchFailure::of(Kind::EmptyItem);
    url = QUrl(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return FetchFailure::of(Kind::BadUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return FetchFailure::of(url.scheme().isEmpty() ? Kind::BadUrl : Kind::NotWebUrl);
    if (url.host().isEmpty())
        return FetchFailure::of(Kind::BadUrl);
    return {};
}

} // namespace

QByteArray requestUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    QUrl url;
    if (parsedWebUrl(trimmed, url).known())
        return {};
    // QUrl gives the scheme and the authority (the host in punycode); the path and the query are
    // taken from the text, where QUrl would have changed them ("%7E" into "~", "%e6" into
    // "%E6"): the server is asked for the resource the list names.
    const qsizetype authority = trimmed.indexOf(u"://");
    if (authority != url.scheme().size())
        return {};
    qsizetype rest = authority + 3;
    while (rest < trimmed.size() && trimmed[rest] != u'/' && trimmed[rest] != u'?'
           && trimmed[rest] != u'#')
        ++rest;
    QStringView target = QStringView(trimmed).sliced(rest);
    target = target.first(target.indexOf(u'#') < 0 ? target.size() : target.indexOf(u'#'));
    const qsizetype question = target.indexOf(u'?');
    const QByteArray path = (question < 0 ? target : target.first(question)).toUtf8();
    const QByteArray query = question < 0 ? QByteArray() : target.sliced(question).toUtf8();
    return url.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
           + RequestTarget::encoded(
               RequestTarget::withoutDotSegments(path.isEmpty() ? QByteArray("/") : path))
           + RequestTarget::encoded(query);
}

FetchFailure urlFailure(const QString &text)
{
    QUrl url;
    return parsedWebUrl(text.trimmed(), url);
}

bool configure(CURL *handle, const QByteArray &url, const FetchLimits &limits, Transfer *transfer)
{
    // Back to libcurl's defaults, proxies from the environment and TLS verification included;
    // the open connections stay for the next fetch.
    curl_easy_reset(handle);
    const CURLcode urlCode = curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    if (urlCode == CURLE_OUT_OF_MEMORY)
        throwCurlError("cannot set the URL", urlCode);
    if (urlCode != CURLE_OK)
        return false;
    // Never file://, ftp:// and the rest, also not by a redirect.
    setOption(handle, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    setOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(handle, CURLOPT_MAXREDIRS, long(limits.maxRedirects));
    // The workers' connections may be kept in one cache they share; at libcurl's default of
    // five it closed the connections of the other workers after every transfer, and each page
    // then made a connection of its own.
    setOption(handle, CURLOPT_MAXCONNECTS, long(kMaxKeptConnections));
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.certificateFile.isEmpty())
        setOption(handle, CURLOPT_CAINFO, limits.certificateFile.constData());
    if (!limits.certificateFolder.isEmpty())
        setOption(handle, CURLOPT_CAPATH, limits.certificateFolder.constData());
    // The codings the write callback undoes itself; libcurl hands the body over as it came.
    setOption(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    setOption(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    setOption(handle, CURLOPT_CONNECTTIMEOUT, long(limits.connectTimeoutSeconds));
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, long(limits.lowSpeedBytesPerSecond));
    setOption(handle, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedSeconds));
    setOption(handle, CURLOPT_TIMEOUT, long(limits.pageTimeoutSeconds));
    // 0 would mean "no limit" to libcurl; the write callback still holds a limit of 0 or less.
    if (limits.maxBodyBytes > 0)
        setOption(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    // The transfer runs on a worker thread; signals are the UI thread's business.
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    // A page of 100 KB comes in a read or two rather than seven of libcurl's 16 KB; curl's own
    // tool reads as much at a time. Only a wish: libcurl refuses it while a handle still holds
    // the buffer of a transfer that went wrong, and keeps that buffer's size.
    (void)curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    setOption(handle, CURLOPT_USERAGENT, limits.userAgent.constData());
    transfer->handle = handle;
    setOption(handle, CURLOPT_WRITEFUNCTION, onBody);
    setOption(handle, CURLOPT_WRITEDATA, static_cast<void *>(transfer));
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
    setOption(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    setOption(handle, CURLOPT_XFERINFODATA, static_cast<void *>(transfer));
    TlsClose::watch(handle);
    return true;
}

Answer answerOf(CURL *handle, CURLcode code, const Transfer &transfer, const FetchLimits &limits)
{
    Answer answer;
    answer.code = code;
    curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &answer.verifyResult);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &answer.osErrno);
    curl_off_t connectUs = 0;
    curl_off_t totalUs = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectUs);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &totalUs);
    answer.connected = connectUs > 0;
    answer.elapsedMs = qint64(totalUs / 1000);
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
        const char *contentType = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
        answer.contentType = QByteArray(contentType);
        long version = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_header *header = nullptr;
        const bool chunked
            = curl_easy_header(handle, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header)
                  == CURLHE_OK
              && header && QByteArray(header->value).toLower().contains("chunked");
        const char *scheme = nullptr;
        curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
        answer.overTls = scheme && QByteArray(scheme).compare("https", Qt::CaseInsensitive) == 0;
        // libcurl reads Retry-After both as seconds and as an HTTP date.
        curl_off_t retryAfter = 0;
        if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK
            && curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK) {
            answer.retryAfterSeconds = qint64(retryAfter);
            // A number of seconds too large for libcurl reads as no wait at all; it is a wait
            // longer than any.
            if (retryAfter == 0 && header && isOverlongSeconds(header->value))
                answer.retryAfterSeconds = std::numeric_limits<qint64>::max();
        }
        // HTTP/2 and 3 frame every body themselves; 204 and 304 have none.
        answer.framedByClose
            = (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1)
              && answer.status != 204 && answer.status != 304 && length < 0 && !chunked;
    }
    answer.failure = failureOf(answer, transfer, limits);
    return answer;
}

QString pageFromAnswer(const Answer &answer, const Transfer &transfer, FetchFailure &failure)
{
    if (isProgramFailure(answer.code))
        throwCurlError("transfer failed", answer.code);
    failure = answer.failure;
    // A body or a text that did not fit in memory is what the server sent: the page failed.
    if (transfer.outOfMemory || answer.code != CURLE_OK || answer.status >= 400
        || !bodyWhole(answer, transfer)) {
        if (!failure.known())
            failure = failureOf(answer, transfer, FetchLimits());
        return {};
    }
    QString text;
    try {
        text = PageDecoder::decode(transfer.body, answer.contentType);
    } catch (const std::bad_alloc &) {
        failure = FetchFailure::of(FetchFailure::Kind::OutOfMemory);
        return {};
    }
    // A body that decodes to nothing (a byte-order mark alone) is as empty as no body.
    if (text.isEmpty() && !failure.known())
        failure = FetchFailure::of(FetchFailure::Kind::EmptyPage);
    return text;
}

namespace {

FetchFailure timeoutOf(const Answer &answer, const FetchLimits &limits)
{
    using Kind = FetchFailure::Kind;
    // libcurl gives a connect the lesser of its own time-out and the whole page's.
    if (!answer.connected)
        return FetchFailure::of(Kind::ConnectTimeout,
                                std::min(limits.connectTimeoutSeconds, limits.pageTimeoutSeconds));
    // The page's deadline, or else the low-speed limit, which ends a transfer well before it.
    if (answer.elapsedMs + 500 >= qint64(limits.pageTimeoutSeconds) * 1000)
        return FetchFailure::of(Kind::PageTimeout, limits.pageTimeoutSeconds);
    FetchFailure slow = FetchFailure::of(Kind::TooSlow, limits.lowSpeedSeconds);
    slow.rate = limits.lowSpeedBytesPerSecond;
    return slow;
}

FetchFailure connectFailureOf(const Answer &answer)
{
    using Kind = FetchFailure::Kind;
    switch (answer.osErrno) {
    case ECONNREFUSED:
        return FetchFailure::of(Kind::ConnectionRefused);
    case EHOSTUNREACH:
    case ENETUNREACH:
        return FetchFailure::of(Kind::HostUnreachable);
    default:
        return FetchFailure::of(Kind::CouldNotConnect);
    }
}

FetchFailure certificateFailureOf(const Answer &answer)
{
    using Kind = FetchFailure::Kind;
    // libcurl checks the host name itself, before it takes OpenSSL's verify result: a name that
    // does not match leaves the result as libcurl set it at the start, "unspecified" (1), or
    // none at all.
    if (answer.verifyResult == 0 || answer.verifyResult == 1)
        return FetchFailure::of(Kind::CertificateWrongHost);
    return FetchFailure::of(Kind::CertificateUntrusted, answer.verifyResult);
}

// Why a transfer that answered gives no page.
FetchFailure answeredFailureOf(const Answer &answer, const Transfer &transfer)
{
    using Kind = FetchFailure::Kind;
    if (answer.status >= 400)
        return FetchFailure::of(Kind::HttpStatus, answer.status);
    if (!transfer.complete())
        return FetchFailure::of(
            transfer.codingFailed || transfer.coding == Transfer::Coding::Unknown ? Kind::BadCoding
                                                                                  : Kind::CutShort);
    if (!bodyWhole(answer, transfer))
        return FetchFailure::of(Kind::CutShort);
    if (transfer.body.isEmpty())
        return FetchFailure::of(Kind::EmptyPage);
    return {};
}

} // namespace

FetchFailure failureOf(const Answer &answer, const Transfer &transfer, const FetchLimits &limits)
{
    using Kind = FetchFailure::Kind;
    if (transfer.outOfMemory)
        return FetchFailure::of(Kind::OutOfMemory);
    switch (answer.code) {
    case CURLE_OK:
        return answeredFailureOf(answer, transfer);
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
        return {}; // the program's own failure: thrown, never shown as the page's
    case CURLE_URL_MALFORMAT:
        return FetchFailure::of(Kind::BadUrl);
    case CURLE_COULDNT_RESOLVE_HOST:
        return FetchFailure::of(Kind::HostNotFound);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FetchFailure::of(Kind::ProxyNotFound);
    case CURLE_COULDNT_CONNECT:
        return connectFailureOf(answer);
    case CURLE_OPERATION_TIMEDOUT:
        return timeoutOf(answer, limits);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return FetchFailure::of(Kind::ConnectionCut);
    case CURLE_GOT_NOTHING:
        return FetchFailure::of(Kind::EmptyReply);
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateFailureOf(answer);
    case CURLE_SSL_CONNECT_ERROR:
        return FetchFailure::of(Kind::TlsFailed);
    case CURLE_FILESIZE_EXCEEDED:
        return FetchFailure::of(Kind::TooLarge, limits.maxBodyBytes);
    case CURLE_TOO_MANY_REDIRECTS:
        return FetchFailure::of(Kind::TooManyRedirects, limits.maxRedirects);
    // Every URL that reaches libcurl is http or https: another scheme came with a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return FetchFailure::of(Kind::RedirectNotWeb);
    case CURLE_BAD_CONTENT_ENCODING:
        return FetchFailure::of(Kind::BadCoding);
    case CURLE_OUT_OF_MEMORY:
        return FetchFailure::of(Kind::OutOfMemory);
    case CURLE_WRITE_ERROR:
        // The write callback stopped the transfer: the reason is its own.
        if (transfer.tooLarge)
            return FetchFailure::of(Kind::TooLarge, limits.maxBodyBytes);
        if (transfer.codingFailed)
            return FetchFailure::of(Kind::BadCoding);
        break;
    default:
        break;
    }
    return FetchFailure::of(Kind::Transfer, qint64(answer.code));
}

bool cameInWhole(const Answer &answer, const Transfer &transfer)
{
    return !transfer.outOfMemory && answer.code == CURLE_OK && answer.status < 400
           && bodyWhole(answer, transfer) && !transfer.body.isEmpty();
}

Transfer::~Transfer()
{
    if (inflaterOpen)
        inflateEnd(&inflater);
    releaseBody();
}

void Transfer::resetForRetry()
{
    releaseBody();
    if (inflaterOpen)
        inflateEnd(&inflater);
    inflater = z_stream{};
    inflaterOpen = false;
    coding = Coding::NotSeen;
    rawDeflate = streamEnded = codingFailed = false;
    tooLarge = outOfMemory = overBudget = false;
    tlsClose = TlsClose::Seen::NoTls;
}

void Transfer::releaseBody()
{
    body = QByteArray();
    if (budget)
        budget->giveBack(budgetTaken);
    budgetTaken = 0;
}

bool Transfer::complete() const
{
    switch (coding) {
    case Coding::NotSeen:
    case Coding::Identity:
        return !codingFailed;
    case Coding::Gzip:
    case Coding::Deflate:
        return streamEnded && !codingFailed;
    case Coding::Unknown:
        break;
    }
    return false;
}

} // namespace CurlTransfer
