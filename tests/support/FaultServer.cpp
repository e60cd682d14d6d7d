// SPDX-License-Identifier: MIT
#include "support/FaultServer.h"

#include "support/HttpWire.h"

#include <QHash>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A request head larger than this is not something a client of the tests sends.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr int kMaxRequestsPerConnection = 100;
// Counted over the server's whole life, not at one moment: the listener compares it with all
// connections accepted so far.
constexpr int kMaxConnections = 1000;
// The server stops accepting after this long, whatever its owner forgot.
constexpr int kMaxLifetimeMs = 600'000;
// Waits are cut into slices of this length, so a stop is seen soon.
constexpr int kSliceMs = 100;
// A client that neither reads nor closes for this long is given up on.
constexpr int kSendTimeoutMs = 10'000;
constexpr qsizetype kStreamChunkBytes = 64 * 1024;
// Every stream and bomb line: ASCII, markup and text, so a client that kept it would show it.
constexpr char kLine[] = "<p>streamed</p>\n";
constexpr qsizetype kLineBytes = sizeof kLine - 1;

// Returns exactly `bytes` bytes; the last line is cut when the size is no multiple of the 16-byte
// line. 64 KiB holds 4096 whole lines, so blocks sent one after another join without a seam.
QByteArray repeatedLines(qsizetype bytes)
{
    QByteArray block;
    block.reserve(bytes);
    while (block.size() < bytes)
        block.append(kLine, std::min(kLineBytes, bytes - block.size()));
    return block;
}

using HttpWire::headerValue;
using HttpWire::reasonPhrase;

// Header names are compared without regard to case, as HTTP demands, so a route may spell
// "content-length" as it likes.
bool hasHeader(const FaultServer::Route &route, QByteArrayView name)
{
    return std::any_of(route.headers.begin(), route.headers.end(), [&](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A write to a connection the client has closed raises SIGPIPE in the writing thread. send()
// can be told not to, OpenSSL's writes cannot: the server's threads block the signal instead,
// which leaves the rest of the test program as it was.
void blockSigpipeInThisThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void setTimeout(int fd, int option, int ms)
{
    // timeval wants whole seconds and the rest in microseconds: 1500 ms becomes {1, 500000}.
    const timeval time{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, option, &time, sizeof time);
}

// The bytes of one connection, plain or TLS.
class Channel
{
public:
    Channel(int fd, SSL *ssl)
        : m_fd(fd)
        , m_ssl(ssl)
    {}

    bool sendAll(QByteArrayView bytes)
    {
        // Each round sends at least one byte, or ends the loop.
        const qsizetype rounds = bytes.size() + 10;
        for (qsizetype round = 0; !bytes.isEmpty() && round < rounds; ++round) {
            // SSL_write takes an int length, so a large body goes out in pieces of at most 1 MiB.
            const int chunk = int(std::min<qsizetype>(bytes.size(), 1 << 20));
            ssize_t sent = 0;
            if (m_ssl) {
                sent = SSL_write(m_ssl, bytes.data(), chunk);
            } else {
                sent = ::send(m_fd, bytes.data(), size_t(chunk), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
            }
            // A send time-out also arrives here as a negative result, so a client that stopped
            // reading is treated like one that left.
            if (sent <= 0)
                return false;
            bytes = bytes.sliced(sent);
        }
        return bytes.isEmpty();
    }

    // Appends what the peer sends next; false once the connection is closed, broken or silent
    // for the receive time-out.
    bool receiveMore(QByteArray &buffer)
    {
        char chunk[4096];
        // An attempt is repeated only after a signal; any other outcome returns at once.
        for (int attempt = 0; attempt < 10; ++attempt) {
            ssize_t got = 0;
            if (m_ssl) {
                got = SSL_read(m_ssl, chunk, int(sizeof chunk));
            } else {
                got = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (got < 0 && errno == EINTR)
                    continue;
            }
            if (got <= 0)
                return false;
            buffer.append(chunk, got);
            return true;
        }
        return false;
    }

    // Whether the connection's end sends TLS's close_notify.
    bool notifiesClose = true;

private:
    int m_fd;
    // Null on a plain connection. The channel owns neither this nor the descriptor: serve() frees
    // the SSL object and the listener closes the socket.
    SSL *m_ssl;
};

struct SslCtxFree
{
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

// OpenSSL's error queue belongs to the thread, so it is emptied here and the exception alone
// carries the failure.
[[noreturn]] void tlsFailure(const char *what)
{
    ERR_clear_error();
    throw std::runtime_error(std::string("FaultServer: ") + what);
}

// Subject and issuer are the same certificate here because it signs itself. X509_add_ext stores a
// copy, which is why the extension is freed whether or not adding worked.
void addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        tlsFailure("cannot make a certificate extension");
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1)
        tlsFailure("cannot add a certificate extension");
}

// A fresh key and a self-signed certificate for 127.0.0.1, valid from an hour ago for a day: the
// only thing wrong with it is that nobody vouches for it.
std::unique_ptr<SSL_CTX, SslCtxFree> makeTlsContext(QByteArray &certificatePem)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert)
        tlsFailure("cannot make a key");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // The mask keeps the low 31 bits, so the serial number is never negative and fits a long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     long(Clock::now().time_since_epoch().count() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    // This pointer belongs to the certificate and must not be freed. Setting the same name as
    // issuer below is what makes the certificate name itself as its signer.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Clients check an IP address against the subject alternative names, so the common name alone
    // would not do.
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    // Marked as a CA so that a client given the PEM can use this one certificate as its trust
    // anchor; keyCertSign goes with that.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Signing comes last, since the signature covers every field set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        tlsFailure("cannot sign the certificate");

    std::unique_ptr<BIO, BioFree> pem(BIO_new(BIO_s_mem()));
    if (!pem || PEM_write_bio_X509(pem.get(), cert.get()) != 1)
        tlsFailure("cannot write the certificate");
    // `data` points into the BIO's own memory, so the bytes are copied before `pem` goes out of
    // scope.
    char *data = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &data);
    certificatePem = QByteArray(data, qsizetype(length));

    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references to certificate and key, so both smart pointers may
    // release theirs on return.
    if (!context || SSL_CTX_use_certificate(context.get(), cert.get()) != 1
        || SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1
        || SSL_CTX_check_private_key(context.get()) != 1)
        tlsFailure("cannot set up TLS");
    return context;
}

} // namespace

struct FaultServer::Impl
{
    Transport transport = Transport::Plain;
    std::unique_ptr<SSL_CTX, SslCtxFree> tls;
    QByteArray certificatePem;

    // Atomic because connection threads poll it between slices without taking the mutex.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex; // guards everything below
    QHash<QString, Route> routes;
    QHash<QString, int> requestCounts;
    QStringList requestLog;
    QHash<QString, qint64> bodyBytes;
    // Set once by the constructor and used without the mutex. As the last member it is destroyed
    // first, while the state its threads use still exists.
    std::unique_ptr<HttpWire::LoopbackListener> listener;

    // One connection, until it ends; true to end it with RST.
    bool serve(int fd);
    // One request on the channel; false when the connection is to end.
    bool answer(Channel &channel, int fd, QByteArray &buffer, bool &reset);
    bool trickleBody(Channel &channel, const QString &key, const Route &route);
    bool sendCounted(Channel &channel, const QString &key, QByteArrayView body);
    bool streamBody(Channel &channel, const QString &key, const Route &route);
    // Keeps the connection open and silent until the client closes it, the server stops or
    // kMaxHoldMs pass.
    void hold(int fd);
    void stop();
};

// Reads the raw socket even under TLS, which throws away encrypted records and leaves the session
// unusable for further requests. Both callers therefore end the connection afterwards.
void FaultServer::Impl::hold(int fd)
{
    const auto end = Clock::now() + milliseconds(kMaxHoldMs);
    for (int slice = 0; slice <= kMaxHoldMs / kSliceMs && Clock::now() < end; ++slice) {
        if (stopping.load())
            return;
        // A poll that times out returns 0 and simply leads to the next look at the stop flag.
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, kSliceMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            // Whatever the client sends meanwhile is dropped; its close ends the hold.
            char scratch[4096];
            // MSG_DONTWAIT keeps a false readiness report from blocking the thread here, where it
            // could not see a stop.
            const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return;
        }
    }
}

// Counts payload only, without chunk framing or TLS overhead. A piece that fails part-way adds
// nothing, and bytes count once the system has taken them, not once the client has read them. The
// lock is taken after the send, so a slow client does not block other threads.
bool FaultServer::Impl::sendCounted(Channel &channel, const QString &key, QByteArrayView body)
{
    if (!channel.sendAll(body))
        return false;
    std::lock_guard lock(mutex);
    bodyBytes[key] += body.size();
    return true;
}

// Sends the body in 64 KiB blocks. 150000 bytes go out as 65536, 65536 and 18928; when chunked,
// their size lines are "10000", "10000" and "49f0".
bool FaultServer::Impl::streamBody(Channel &channel, const QString &key, const Route &route)
{
    static const QByteArray block = repeatedLines(kStreamChunkBytes);
    const bool chunked = route.framing == Framing::Chunked;
    const auto end = Clock::now() + milliseconds(kMaxHoldMs);
    qint64 left = route.streamBytes;
    // The quotient rounds down, and `<=` adds the round for the remainder: 150000 / 65536 is 2, so
    // rounds 0, 1 and 2 may run.
    for (qint64 round = 0; left > 0 && round <= route.streamBytes / kStreamChunkBytes; ++round) {
        if (stopping.load() || Clock::now() >= end)
            return false;
        const qsizetype length = qsizetype(std::min<qint64>(left, kStreamChunkBytes));
        if (chunked && !channel.sendAll(QByteArray::number(length, 16) + "\r\n"))
            return false;
        if (!sendCounted(channel, key, QByteArrayView(block).first(length)))
            return false;
        if (chunked && !channel.sendAll("\r\n"))
            return false;
        left -= length;
    }
    // The closing chunk is sent only after the whole body, so a stream cut short by a stop or the
    // time limit never looks complete to the client.
    return left == 0 && (!chunked || channel.sendAll("0\r\n\r\n"));
}

// Sends trickleBytes at a time with a pause of trickleMs after each piece, the last one included.
// Needs trickleBytes above 0, since that is what makes `left` shrink.
bool FaultServer::Impl::trickleBody(Channel &channel, const QString &key, const Route &route)
{
    static const QByteArray block = repeatedLines(kStreamChunkBytes);
    const auto end = Clock::now() + milliseconds(kMaxHoldMs);
    qint64 left = route.streamBytes;
    qsizetype at = 0;
    while (left > 0) {
        const qsizetype length
            = qsizetype(std::min<qint64>({left, route.trickleBytes, block.size() - at}));
        if (!sendCounted(channel, key, QByteArrayView(block).sliced(at, length)))
            return false;
        left -= length;
        at = (at + length) % block.size();
        // The pause is slept in slices so that a stop is noticed: 250 ms becomes 100, 100 and 50.
        for (int waited = 0; waited < route.trickleMs; waited += kSliceMs) {
            if (stopping.load() || Clock::now() >= end)
                return false;
            std::this_thread::sleep_for(milliseconds(std::min(kSliceMs, route.trickleMs - waited)));
        }
    }
    return true;
}

bool FaultServer::Impl::answer(Channel &channel, int fd, QByteArray &buffer, bool &reset)
{
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    while (headEnd < 0) {
        if (buffer.size() > kMaxHeadBytes || !channel.receiveMore(buffer))
            return false;
        // Whatever does not start like a request line is not HTTP.
        if (!(buffer[0] >= 'A' && buffer[0] <= 'Z'))
            return false;
        headEnd = buffer.indexOf("\r\n\r\n");
    }
    const QByteArray head = buffer.left(headEnd);
    buffer.remove(0, headEnd + 4);

    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const bool isHead = requestLine.value(0) == "HEAD";
    const QString target = QString::fromLatin1(requestLine.value(1));
    const QString path = target.left(target.indexOf(u'?'));
    const bool clientCloses
        = headerValue(head, "Connection").compare("close", Qt::CaseInsensitive) == 0;

    Route route;
    QString key = target;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        if (routes.contains(target)) {
            route = routes.value(target);
            found = true;
        } else if (routes.contains(path)) {
            key = path;
            route = routes.value(path);
            found = true;
        }
        ++requestCounts[key];
        if (requestLog.size() < 100'000)
            requestLog.append(key);
    }
    if (!found) {
        route = page("not found\n", "text/plain");
        route.status = 404;
    }

    if (route.fault == Fault::Silent) {
        hold(fd);
        return false;
    }

    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' '
                          + reasonPhrase(route.status) + "\r\n";
    for (const auto &[name, value] : std::as_const(route.headers))
        response += name + ": " + value + "\r\n";
    const bool streams = route.fault == Fault::Stream || route.fault == Fault::Trickle;
    const bool framed = route.fault == Fault::Stream || route.fault == Fault::Answer;
    if (framed && route.framing == Framing::Chunked) {
        response += "Transfer-Encoding: chunked\r\n";
    } else if (framed && route.framing == Framing::UntilClose) {
        response += "Connection: close\r\n";
    } else if (!hasHeader(route, "Content-Length")) {
        const qint64 length = streams ? route.streamBytes : route.body.size();
        response += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    const bool closes = clientCloses || (framed && route.framing == Framing::UntilClose);
    if (closes)
        channel.notifiesClose = route.closeNotify;
    if (clientCloses)
        response += "Connection: close\r\n";
    response += "\r\n";
    if (!channel.sendAll(response))
        return false;
    if (isHead)
        return !closes;

    switch (route.fault) {
    case Fault::Answer:
        if (route.framing == Framing::Chunked) {
            // One chunk and a correct last chunk: the framing is whole whatever the body is.
            return channel.sendAll(QByteArray::number(route.body.size(), 16) + "\r\n")
                   && sendCounted(channel, key, route.body) && channel.sendAll("\r\n0\r\n\r\n")
                   && !closes;
        }
        return sendCounted(channel, key, route.body) && !closes;
    case Fault::Trickle:
        return trickleBody(channel, key, route) && !closes;
    case Fault::StallAfterHead:
        hold(fd);
        return false;
    case Fault::ResetMidBody:
        sendCounted(channel, key, QByteArrayView(route.body).first(route.body.size() / 2));
        reset = true;
        return false;
    case Fault::Stream:
        return streamBody(channel, key, route) && !closes;
    case Fault::Silent:
        break;
    }
    return false;
}

// Returns whether to reset, which the listener turns into an RST when it closes the socket.
bool FaultServer::Impl::serve(int fd)
{
    blockSigpipeInThisThread();
    // Set before the handshake, so a client that connects and says nothing cannot hold the thread
    // longer than this. It also limits how long a kept connection may sit idle.
    setTimeout(fd, SO_RCVTIMEO, kMaxHoldMs);
    setTimeout(fd, SO_SNDTIMEO, kSendTimeoutMs);
    SSL *ssl = nullptr;
    bool reset = false;
    bool open = true;
    if (tls) {
        ssl = SSL_new(tls.get());
        // A client that refuses the certificate ends the handshake here.
        open = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
    }
    Channel channel(fd, ssl);
    QByteArray buffer;
    for (int request = 0; open && request < kMaxRequestsPerConnection; ++request)
        open = answer(channel, fd, buffer, reset);
    // SSL_shutdown is called once, which sends close_notify without waiting for the peer's.
    // SSL_free leaves the socket open, since SSL_set_fd does not hand over ownership.
    if (ssl) {
        if (!reset && channel.notifiesClose)
            SSL_shutdown(ssl);
        SSL_free(ssl);
        // The errors of a refused handshake stay with this thread; it ends here.
        ERR_clear_error();
    }
    return reset;
}

void FaultServer::Impl::stop()
{
    // A connection that holds or streams sees the flag within a slice; the listener shuts down
    // the rest and joins every thread.
    stopping.store(true);
    if (listener)
        listener->stop();
}

// The listener comes last because it accepts as soon as it exists, and serve() needs the TLS
// context by then. Its callback keeps a plain pointer to Impl, which holds because the destructor
// stops and joins all threads before Impl is freed.
FaultServer::FaultServer(Transport transport)
    : d(std::make_unique<Impl>())
{
    d->transport = transport;
    if (transport == Transport::Tls)
        d->tls = makeTlsContext(d->certificatePem);

    HttpWire::LoopbackListener::Limits limits;
    limits.pollSliceMs = kSliceMs;
    limits.maxConnections = kMaxConnections;
    limits.maxLifetimeMs = kMaxLifetimeMs;
    d->listener = std::make_unique<HttpWire::LoopbackListener>(
        "FaultServer", [impl = d.get()](int fd) { return impl->serve(fd); }, limits);
}

FaultServer::~FaultServer()
{
    d->stop();
}

quint16 FaultServer::port() const
{
    return d->listener->port();
}

// `path` is appended unchanged, so it should begin with '/'.
QString FaultServer::url(const QString &path) const
{
    const QLatin1StringView scheme
        = d->transport == Transport::Tls ? QLatin1StringView("https") : QLatin1StringView("http");
    return scheme + QStringLiteral("://127.0.0.1:%1").arg(d->listener->port()) + path;
}

// Empty for a plain server, since only the TLS set-up fills it.
QByteArray FaultServer::certificatePem() const
{
    return d->certificatePem;
}

// May be called while requests are served. It replaces an earlier route for the same path and
// leaves the counters alone.
void FaultServer::setRoute(const QString &path, const Route &route)
{
    std::lock_guard lock(d->mutex);
    d->routes.insert(path, route);
}

// Looks up the exact key answer() counted under; a path never requested gives 0.
int FaultServer::requestCount(const QString &path) const
{
    std::lock_guard lock(d->mutex);
    return d->requestCounts.value(path);
}

QStringList FaultServer::requestLog() const
{
    std::lock_guard lock(d->mutex);
    return d->requestLog;
}

// Includes connections that never sent a request, such as those whose TLS handshake failed.
int FaultServer::connectionCount() const
{
    return d->listener->connectionCount();
}

qint64 FaultServer::bodyBytesSent(const QString &path) const
{
    std::lock_guard lock(d->mutex);
    return d->bodyBytes.value(path);
}

FaultServer::Route FaultServer::page(const QByteArray &body, const QByteArray &contentType)
{
    Route route;
    route.headers = {{"Content-Type", contentType}};
    route.body = body;
    return route;
}

FaultServer::Route FaultServer::redirect(const QByteArray &location, int status)
{
    Route route = page("moved");
    route.status = status;
    route.headers.append(qMakePair(QByteArray("Location"), location));
    return route;
}

FaultServer::Route FaultServer::fault(Fault fault, const QByteArray &body)
{
    Route route = page(body);
    route.fault = fault;
    return route;
}

FaultServer::Route FaultServer::stream(qint64 bytes, Framing framing)
{
    Route route = page(QByteArray());
    route.fault = Fault::Stream;
    route.streamBytes = bytes;
    route.framing = framing;
    return route;
}

// Builds a small gzip body that inflates to at least inflatedBytes, rounded up to whole MiB:
// 3000000 gives 3 blocks, or 3145728 bytes, and 0 still gives one block.
FaultServer::Route FaultServer::gzipBomb(qint64 inflatedBytes)
{
    // After a full flush deflate starts afresh, so every flushed block of the same input comes
    // out the same: one block compressed once, repeated, is the whole stream. (Compressing a
    // gigabyte for real would take seconds.)
    constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
    static_assert(kBlockBytes % kLineBytes == 0, "blocks must hold whole lines");
    const qint64 blocks = std::max<qint64>(1, (inflatedBytes + kBlockBytes - 1) / kBlockBytes);
    const QByteArray plain = repeatedLines(kBlockBytes);

    z_stream stream{};
    // Negative window bits ask for raw deflate without header or trailer, because those are
    // written by hand around the repeated blocks.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::runtime_error("FaultServer: deflateInit2 failed");
    // deflateBound does not count the flush marker, hence the extra 64 bytes.
    QByteArray block(qsizetype(deflateBound(&stream, uLong(kBlockBytes))) + 64, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(block.data());
    stream.avail_out = uInt(block.size());
    // A full flush also ends on a byte boundary, without which the copies could not simply be
    // joined.
    const int flushed = deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    if (flushed != Z_OK || stream.avail_in != 0)
        throw std::runtime_error("FaultServer: deflate failed");

    const uLong blockCrc
        = crc32(0, reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size()));
    // crc32_combine works out the checksum of two joined pieces from their checksums and the
    // second one's length, so the inflated data is never built. It starts at 0, the CRC of no
    // data.
    uLong crc = 0;
    for (qint64 i = 0; i < blocks; ++i)
        crc = crc32_combine(crc, blockCrc, kBlockBytes);
    // gzip stores the size modulo 2^32, so 5 GiB is recorded as 1 GiB.
    const quint32 size = quint32(quint64(blocks * kBlockBytes) & 0xffffffffu);

    QByteArray body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10); // gzip, deflate, no name
    body.reserve(10 + block.size() * blocks + 10);
    for (qint64 i = 0; i < blocks; ++i)
        body += block;
    body.append("\x03\x00", 2); // an empty final block
    // The trailer is the CRC and then the size, lowest byte first: a size of 0x00100000 is written
    // as 00 00 10 00.
    for (quint32 value : {quint32(crc), size}) {
        for (int shift = 0; shift < 32; shift += 8)
            body += char((value >> shift) & 0xff);
    }
    Route route = page(body);
    route.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return route;
}

UnansweredPort::UnansweredPort()
{
    // A backlog of 0 leaves room for one connection that is never accepted.
    m_listenFd = HttpWire::listenOnLoopback(0, false, m_port);
    // Nothing needs closing here, as listenOnLoopback() closes its socket when it fails.
    if (m_listenFd < 0)
        throw std::runtime_error("UnansweredPort: cannot listen on 127.0.0.1");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    // The first of these fills the queue; the kernel drops the others' requests, and every one
    // after them.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so a connect the kernel leaves unanswered returns at once instead of
        // hanging the constructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Kept open until the destructor, so the queue stays full while the object lives.
        m_fillers.append(fd);
    }
}

UnansweredPort::~UnansweredPort()
{
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    ::close(m_listenFd);
}

QString UnansweredPort::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
}

// Compresses numbered lines and keeps the first keepPercent of the result: 50 percent of 401 bytes
// is 200. Content-Length follows the shortened body, so the HTTP message is complete and just the
// compressed stream breaks off.
FaultServer::Route
FaultServer::compressedPage(const QByteArray &encoding, int lines, int keepPercent)
{
    QByteArray plain;
    for (int i = 0; i < lines; ++i)
        plain += "<p>line " + QByteArray::number(i) + "</p>\n";
    // windowBits: 15 + 16 writes a gzip stream, 15 a zlib one (HTTP's "deflate").
    z_stream stream{};
    // Every encoding but "gzip" gets a zlib stream, while the header repeats the given name as it
    // is.
    if (deflateInit2(&stream,
                     Z_DEFAULT_COMPRESSION,
                     Z_DEFLATED,
                     encoding == "gzip" ? MAX_WBITS + 16 : MAX_WBITS,
                     8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::runtime_error("FaultServer: deflateInit2 failed");
    // deflateBound gives room for the whole output, so a single Z_FINISH call must reach the end
    // of the stream; anything else throws.
    QByteArray packed(qsizetype(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(plain.data());
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.data());
    stream.avail_out = uInt(packed.size());
    const int finished = deflate(&stream, Z_FINISH);
    packed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (finished != Z_STREAM_END)
        throw std::runtime_error("FaultServer: deflate failed");
    Route route = page(packed.left(packed.size() * keepPercent / 100));
    route.headers.append({"Content-Encoding", encoding});
    return route;
}

QString FaultServer::compressedPageText(int lines)
{
    // The empty line before the first goes with the other empty lines.
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("line ") + QString::number(i);
    return text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
