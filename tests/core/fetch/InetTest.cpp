// SPDX-License-Identifier: MIT
#include "fetch/Inet.h"
#include "base/Errors.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"
#include "support/RefusingPort.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using Response = LoopbackServer::Response;

QByteArray encoded(const char *encoding, const QString &text)
{
    return QStringEncoder(encoding).encode(text);
}

// windowBits 31 gives gzip, 15 gives zlib ("deflate" in HTTP).
QByteArray compressed(const QByteArray &data, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

Response page(const QByteArray &body, const QByteArray &contentType = "text/html")
{
    Response response;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return response;
}

Response withHeader(Response response, const QByteArray &name, const QByteArray &value)
{
    response.headers.append(qMakePair(name, value));
    return response;
}

Response redirect(int status, const QByteArray &location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}, {"Content-Type", "text/html"}};
    response.body = "moved";
    return response;
}

// A file with a marker that must never show up in a fetched text.
class SecretFile
{
public:
    static constexpr char kMarker[] = "secret-marker-7f3a";

    SecretFile()
    {
        EXPECT_TRUE(m_file.open());
        m_file.write(kMarker);
        m_file.flush();
    }
    QByteArray url() const { return "file://" + m_file.fileName().toUtf8(); }

private:
    QTemporaryFile m_file;
};

class InetTest : public testing::Test
{
protected:
    void SetUp() override { clearProxies(); }

    QString fetch(const QString &path) { return inet.OpenURL(server.url(path), 0); }

    LoopbackServer server;
    Inet inet;
};

TEST_F(InetTest, ReturnsPagesAsText)
{
    const QString japanese = QStringLiteral("日本語のページです。\r\n\tひらがな");
    struct Case
    {
        const char *path;
        QByteArray body;
        QByteArray contentType;
        QString expected;
    };
    const Case cases[] = {
        {"/sjis-header", encoded("Shift_JIS", japanese), "text/html; charset=Shift_JIS", japanese},
        {"/utf8-header", japanese.toUtf8(), "text/html; charset=UTF-8", japanese},
        {"/eucjp-header", encoded("EUC-JP", japanese), "text/html; charset=euc-jp", japanese},
        {"/sjis-unlabelled", encoded("Shift_JIS", japanese), "text/html", japanese},
        {"/eucjp-meta",
         "<meta charset=euc-jp>" + encoded("EUC-JP", japanese),
         "text/html",
         "<meta charset=euc-jp>" + japanese},
        {"/latin1?x=1", "caf\xE9 \x80", "text/plain; charset=ISO-8859-1", QStringLiteral("café €")},
    };
    for (const Case &c : cases)
        server.setRoute(QString::fromLatin1(c.path), page(c.body, c.contentType));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fetch(QString::fromLatin1(c.path)), c.expected);
    }
    const QByteArray head = server.lastRequestHead("/utf8-header");
    EXPECT_TRUE(head.startsWith("GET /utf8-header HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Morvane/")) << head.toStdString();
    EXPECT_TRUE(head.contains("gzip")) << "no Accept-Encoding for gzip: " << head.toStdString();
}

TEST_F(InetTest, UnpacksCompressedBodies)
{
    const QString text = QStringLiteral("圧縮されたページ\r\n").repeated(200);
    struct Case
    {
        const char *contentEncoding;
        int windowBits;
    };
    for (const Case c : {Case{"gzip", 31}, Case{"deflate", 15}}) {
        SCOPED_TRACE(c.contentEncoding);
        const QByteArray body = compressed(text.toUtf8(), c.windowBits);
        server.setRoute("/packed",
                        withHeader(page(body, "text/html; charset=utf-8"),
                                   "Content-Encoding",
                                   c.contentEncoding));
        EXPECT_EQ(fetch("/packed"), text);
    }
}

// None of these may throw: a failed fetch is the item's failure, and the run goes on. Each is
// followed by a good fetch, so a failure that leaves the kept handle broken shows too.
TEST_F(InetTest, EveryFailedFetchGivesEmptyText)
{
    const RefusingPort refusing;
    server.setPage("/ok", "still working", "text/plain");
    auto status = [](int code) {
        Response response = page("<h1>error page</h1>");
        response.status = code;
        return response;
    };
    Response reset;
    reset.resetConnection = true;
    // Promises 100 bytes, sends 10 and closes.
    const Response partial = withHeader(
        withHeader(page("0123456789"), "Content-Length", "100"), "Connection", "close");
    const Response badGzip
        = withHeader(page("this is not gzip data at all"), "Content-Encoding", "gzip");

    // The failing response is served at /f; the last rows fail before any response.
    const QString routed = server.url("/f");
    struct Case
    {
        const char *name;
        Response response;
        QString url;
    };
    const Case cases[] = {
        {"404", status(404), routed},
        {"403", status(403), routed},
        {"500", status(500), routed},
        {"503", status(503), routed},
        {"redirect to a 404", redirect(302, "/missing"), routed},
        {"empty 200", page(""), routed},
        {"connection reset", reset, routed},
        {"body cut short", partial, routed},
        {"bad content encoding", badGzip, routed},
        {"redirect loop", redirect(301, "/f"), routed},
        {"connection refused", {}, refusing.url("/f")},
        // The loopback server drops whatever is not HTTP, here a TLS hello.
        {"TLS handshake fails", {}, QStringLiteral("https://127.0.0.1:%1/f").arg(server.port())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setRoute("/f", c.response);
        QString text = QStringLiteral("not called");
        EXPECT_NO_THROW(text = inet.OpenURL(c.url, 0));
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        EXPECT_NO_THROW(EXPECT_EQ(fetch("/ok"), QStringLiteral("still working")));
    }
}

TEST_F(InetTest, FollowsRedirectsUpToTheLimit)
{
    // /hop0 → /hop1 → ... → /hop10: ten redirects, each with another status and, in turn,
    // relative and absolute locations.
    const int statuses[] = {301, 302, 303, 307, 308};
    for (int hop = 0; hop < 10; ++hop) {
        const QByteArray next = "/hop" + QByteArray::number(hop + 1);
        const QByteArray location
            = hop % 2 ? server.url(QString::fromLatin1(next)).toLatin1() : next;
        server.setRoute("/hop" + QString::number(hop), redirect(statuses[hop % 5], location));
    }
    server.setPage("/hop10", "arrived after ten", "text/plain");
    EXPECT_EQ(fetch("/hop0"), QStringLiteral("arrived after ten"));

    // One more is too many.
    server.setRoute("/hop10", redirect(302, "/hop11"));
    server.setPage("/hop11", "arrived after eleven", "text/plain");
    EXPECT_EQ(fetch("/hop0"), QString());
    EXPECT_EQ(server.requestCount("/hop11"), 0);

    // With a smaller limit, fewer.
    Inet::Limits limits;
    limits.maxRedirects = 2;
    inet.setLimits(limits);
    server.setRoute("/a", redirect(302, "/b"));
    server.setRoute("/b", redirect(302, "/c"));
    server.setPage("/c", "c", "text/plain");
    EXPECT_EQ(fetch("/a"), QStringLiteral("c"));
    server.setRoute("/c", redirect(302, "/d"));
    server.setPage("/d", "d", "text/plain");
    EXPECT_EQ(fetch("/a"), QString());
}

TEST_F(InetTest, RedirectToAnotherSchemeIsNotFollowed)
{
    const SecretFile secret;
    const QByteArray locations[] = {
        secret.url(),
        "FILE://" + secret.url().mid(7),
        "ftp://127.0.0.1:" + QByteArray::number(server.port()) + "/x",
        "dict://127.0.0.1:" + QByteArray::number(server.port()) + "/x",
        "gopher://127.0.0.1:" + QByteArray::number(server.port()) + "/x",
    };
    for (const QByteArray &location : locations) {
        SCOPED_TRACE(location.toStdString());
        server.setRoute("/go", redirect(302, location));
        const QString text = fetch("/go");
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1StringView(SecretFile::kMarker)));
    }
    // Had any of them been followed to the server's port, it would have opened a second
    // connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(InetTest, ItemsThatAreNotWebUrlsNeverReachTheNetwork)
{
    const SecretFile secret;
    server.setPage("/page", "a page", "text/plain");
    const QString port = QString::number(server.port());
    const QString items[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("not a url"),
        // libcurl alone would guess http for this one.
        QStringLiteral("127.0.0.1:") + port + QStringLiteral("/page"),
        QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/page"),
        QString::fromUtf8(secret.url()),
        QStringLiteral("http://"),
        QStringLiteral("http:///page"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("mailto:someone@127.0.0.1"),
        QStringLiteral("data:text/plain,hello"),
    };
    for (const QString &item : items) {
        SCOPED_TRACE(item.toStdString());
        const QString text = inet.OpenURL(item, 0);
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(InetTest, SendsTheUrlPercentEncoded)
{
    server.setPage("/%E6%97%A5%E6%9C%AC%20%E8%AA%9E?q=%E3%81%82", "found", "text/plain");
    const QString port = QString::number(server.port());
    const QString items[] = {
        QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/日本 語?q=あ"),
        QStringLiteral("HTTP://127.0.0.1:") + port + QStringLiteral("/日本 語?q=あ"),
        QStringLiteral("  http://127.0.0.1:") + port + QStringLiteral("/%E6%97%A5本 語?q=あ \r\n"),
    };
    for (const QString &item : items) {
        SCOPED_TRACE(item.toStdString());
        EXPECT_EQ(inet.OpenURL(item, 0), QStringLiteral("found"));
    }
}

TEST_F(InetTest, BodyOverTheLimitGivesEmptyText)
{
    Inet::Limits limits;
    limits.maxBodyBytes = 1000;
    inet.setLimits(limits);

    server.setPage("/at-limit", QByteArray(1000, 'a'), "text/plain");
    server.setPage("/over-limit", QByteArray(1001, 'a'), "text/plain");
    // Small on the wire, over the limit once unpacked: only the received body can tell.
    const Response bomb = withHeader(
        page(compressed(QByteArray(5000, 'b'), 31), "text/plain"), "Content-Encoding", "gzip");
    ASSERT_LT(bomb.body.size(), 1000);
    server.setRoute("/unpacks-over-limit", bomb);

    EXPECT_EQ(fetch("/at-limit"), QString(1000, u'a'));
    EXPECT_EQ(fetch("/over-limit"), QString());
    EXPECT_EQ(fetch("/unpacks-over-limit"), QString());
}

TEST_F(InetTest, StalledTransferIsAbandonedAfterTheLowSpeedTime)
{
    Inet::Limits limits;
    limits.lowSpeedSeconds = 1;
    inet.setLimits(limits);

    Response stalls = page(QByteArray(5000, 'x'), "text/plain");
    // libcurl averages the speed over the last few seconds: one byte keeps it under 1 byte/s.
    stalls.stallAfterBytes = 1;
    server.setRoute("/stalls", stalls);
    Response silent = page("late", "text/plain");
    silent.delayMs = 30000;
    server.setRoute("/silent", silent);

    for (const char *path : {"/stalls", "/silent"}) {
        SCOPED_TRACE(path);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(fetch(QString::fromLatin1(path)), QString());
        EXPECT_GE(timer.elapsed(), 900);
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

TEST_F(InetTest, FetchesOfOneSessionShareAConnection)
{
    server.setPage("/1", "one", "text/plain");
    server.setPage("/2", "two", "text/plain");
    server.setPage("/3", "three", "text/plain");

    inet.setSession(1);
    EXPECT_EQ(fetch("/1"), QStringLiteral("one"));
    EXPECT_EQ(fetch("/2"), QStringLiteral("two"));
    EXPECT_EQ(fetch("/3"), QStringLiteral("three"));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.totalRequests(), 3);

    // The next run starts its own session, even with the same value.
    inet.setSession(1);
    EXPECT_EQ(inet.session(), 1);
    EXPECT_EQ(fetch("/1"), QStringLiteral("one"));
    EXPECT_EQ(fetch("/2"), QStringLiteral("two"));
    EXPECT_EQ(server.connectionCount(), 2);

    // A failed fetch that the server answered in full keeps the connection too.
    EXPECT_EQ(fetch("/nothing-here"), QString());
    EXPECT_EQ(fetch("/3"), QStringLiteral("three"));
    EXPECT_EQ(server.connectionCount(), 2);
}

// A new session must not drop what libcurl takes from the environment.
TEST_F(InetTest, NewSessionKeepsTheProxyFromTheEnvironment)
{
    LoopbackServer proxy;
    const QString target = server.url("/page");
    proxy.setPage(target, "through the proxy", "text/plain");
    server.setPage("/page", "directly", "text/plain");
    qunsetenv("no_proxy");
    qputenv("http_proxy", proxy.url(QString()).toLatin1());

    EXPECT_EQ(inet.OpenURL(target, 0), QStringLiteral("through the proxy"));
    inet.setSession(1);
    EXPECT_EQ(inet.OpenURL(target, 0), QStringLiteral("through the proxy"));
    EXPECT_EQ(proxy.requestCount(target), 2);
    EXPECT_EQ(server.totalRequests(), 0);

    qunsetenv("http_proxy");
    qputenv("no_proxy", "127.0.0.1");
}

// One worker, fetching ahead as a run does: a page that was dropped because the one before it
// failed is fetched anew when it is asked for, and what was queued to follow it waits for that
// fetch instead of taking the only worker first (a slow page there held the run up for as long
// as it took). A dropped page that is let go instead (its item was edited) leaves its followers
// to be fetched anew, never waiting.
TEST_F(InetTest, PagesQueuedAfterADroppedPageWaitForItsNewFetch)
{
    server.setPage("/a", "a");
    server.setPage("/b", "b");
    server.setPage("/c", "c");
    Response gone;
    gone.status = 404;
    server.setRoute("/dead", gone);
    Response slow = page("slow");
    slow.delayMs = 400;
    server.setRoute("/slow", slow);
    server.setPage("/free", "free");
    inet.setJobs(1);

    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "dropped page let go" : "dropped page taken");
        inet.setSession(inet.session() + 1);
        const int slowBefore = server.requestCount("/slow");
        inet.prefetch(server.url("/a"));
        inet.prefetch(server.url("/dead"), true);
        EXPECT_EQ(fetch("/a"), QStringLiteral("a"));
        inet.prefetch(server.url("/b"), true); // dropped once /dead fails
        EXPECT_EQ(fetch("/dead"), QString());
        inet.prefetch(server.url("/slow"), true);
        inet.prefetch(server.url("/c"), true);
        // A page queued after them that waits for nothing is fetched while they wait: the only
        // worker was free, and nothing that follows /b took it first.
        inet.prefetch(server.url("/free"));
        EXPECT_EQ(fetch("/free"), QStringLiteral("free"));
        EXPECT_EQ(server.requestCount("/slow"), slowBefore);
        if (letGo)
            inet.dropPrefetched(server.url("/b"));
        else
            EXPECT_EQ(fetch("/b"), QStringLiteral("b"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(fetch("/slow"), QStringLiteral("slow"));
        EXPECT_EQ(fetch("/c"), QStringLiteral("c"));
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(server.requestCount("/slow"), slowBefore + 1);
    }
}

TEST_F(InetTest, DataTypeOtherThanTextThrows)
{
    server.setPage("/page", "text", "text/plain");
    EXPECT_THROW(inet.OpenURL(server.url("/page"), 1), InetError);
    EXPECT_THROW(inet.OpenURL(server.url("/page"), -1), InetError);
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(fetch("/page"), QStringLiteral("text"));
}

} // namespace
