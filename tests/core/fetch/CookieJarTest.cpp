// SPDX-License-Identifier: MIT
// The cookie jar between handles with cookie engines of their own, on real libcurl handles against
// the loopback server: transfers that overlap (both copied in before either copies out) keep each
// other's changes, and a handle given the jar's lines gives them back as they were.
#include "fetch/CookieJar.h"
#include "fetch/CurlTransfer.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Response = LoopbackServer::Response;

Response settingCookies(const QList<QByteArray> &cookies)
{
    Response response;
    response.headers = {{"Content-Type", "text/html"}};
    for (const QByteArray &cookie : cookies)
        response.headers.append(qMakePair(QByteArray("Set-Cookie"), cookie));
    response.body = "<p>ok</p>";
    return response;
}

// "name=value" for each cookie of the lines, sorted.
QList<QByteArray> namesAndValues(const QList<QByteArray> &lines)
{
    QList<QByteArray> cookies;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 7)
            cookies.append(fields[5] + '=' + fields[6]);
    }
    std::sort(cookies.begin(), cookies.end());
    return cookies;
}

// The cookies a request carried, as "name=value", sorted.
QList<QByteArray> cookiesSent(const QByteArray &head)
{
    QList<QByteArray> sent;
    const qsizetype at = head.indexOf("\r\nCookie: ");
    if (at >= 0) {
        for (const QByteArray &pair : head.mid(at + 10).split('\r').value(0).split(';'))
            sent.append(pair.trimmed());
    }
    std::sort(sent.begin(), sent.end());
    return sent;
}

// One worker's handle, whose transfer goes in the three steps a worker takes, so that a test can
// put another handle's steps between them.
struct Handle
{
    CurlTransfer::EasyHandle easy = CurlTransfer::newEasyHandle();
    CookieJar::Held held;
    std::unique_ptr<CurlTransfer::Transfer> transfer;
};

class CookieJarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        clearProxies();
        CurlTransfer::initOnce();
    }

    // A cookies.txt file of 127.0.0.1 session cookies for every path, from "name=value" texts.
    QString cookieFile(const QList<QByteArray> &cookies, const QByteArray &more = {})
    {
        QByteArray bytes = "# Netscape HTTP Cookie File\n";
        for (const QByteArray &cookie : cookies) {
            const qsizetype equals = cookie.indexOf('=');
            bytes += "127.0.0.1\tFALSE\t/\tFALSE\t0\t" + cookie.left(equals) + '\t'
                     + cookie.mid(equals + 1) + '\n';
        }
        bytes += more;
        const QString path = m_dir.filePath(QStringLiteral("cookies-%1.txt").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void copyIn(CookieJar &jar, Handle &handle, const QString &path)
    {
        handle.transfer = std::make_unique<CurlTransfer::Transfer>();
        handle.transfer->maxBodyBytes = 1 << 20;
        ASSERT_TRUE(CurlTransfer::configure(
            handle.easy.get(), m_server.url(path).toUtf8(), FetchLimits(), handle.transfer.get()));
        jar.copyIn(handle.easy.get(), handle.held);
    }
    void perform(Handle &handle) { ASSERT_EQ(curl_easy_perform(handle.easy.get()), CURLE_OK); }
    // The whole transfer; true when it changed the jar.
    bool fetch(CookieJar &jar, Handle &handle, const QString &path)
    {
        copyIn(jar, handle, path);
        perform(handle);
        return jar.copyOut(handle.easy.get(), handle.held);
    }

    LoopbackServer m_server;
    QTemporaryDir m_dir;
    int m_files = 0;
};

// Two transfers at once on two handles: what each one's server set or deleted is in the jar
// afterwards, whichever copies out first, and the next transfer on either handle carries all of
// it.
TEST_F(CookieJarTest, OverlappingTransfersKeepEachOthersChanges)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> start;
        QList<QByteArray> setForA;
        QList<QByteArray> setForB;
        bool aCopiesOutFirst;
        QList<QByteArray> after;
    };
    const Case cases[] = {
        {"new cookies of both, in an empty jar", {}, {"a=1"}, {"b=2"}, true, {"a=1", "b=2"}},
        {"new cookies of both, B first",
         {"sid=1"},
         {"a=1"},
         {"b=2"},
         false,
         {"a=1", "b=2", "sid=1"}},
        {"changes to two cookies", {"x=0", "y=0"}, {"x=1"}, {"y=2"}, true, {"x=1", "y=2"}},
        // B still holds the deleted cookie as it took it: it must not bring it back.
        {"a deletion", {"gone=1", "sid=1"}, {"gone=; Max-Age=0"}, {"b=2"}, true, {"b=2", "sid=1"}},
        {"a deletion, B first",
         {"gone=1", "sid=1"},
         {"gone=; Max-Age=0"},
         {"b=2"},
         false,
         {"b=2", "sid=1"}},
        {"a deletion by date",
         {"gone=1", "sid=1"},
         {"gone=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
         {},
         false,
         {"sid=1"}},
        {"one cookie changed by both: the later copy-out wins",
         {"s=0"},
         {"s=1"},
         {"s=2"},
         true,
         {"s=2"}},
        {"one cookie changed by both, B first", {"s=0"}, {"s=1"}, {"s=2"}, false, {"s=1"}},
        // A deletes only what it saw: the value B set meanwhile is newer than A's.
        {"a deletion after the other's change",
         {"s=0"},
         {"s=; Max-Age=0"},
         {"s=2"},
         false,
         {"s=2"}},
        {"a change after the other's deletion", {"s=0"}, {"s=; Max-Age=0"}, {"s=2"}, true, {"s=2"}},
    };
    m_server.setRoute(QStringLiteral("/check"), settingCookies({}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> forA;
        QList<QByteArray> forB;
        for (const QByteArray &cookie : c.setForA)
            forA.append(cookie + "; Path=/");
        for (const QByteArray &cookie : c.setForB)
            forB.append(cookie + "; Path=/");
        m_server.setRoute(QStringLiteral("/a"), settingCookies(forA));
        m_server.setRoute(QStringLiteral("/b"), settingCookies(forB));
        CookieJar jar(cookieFile(c.start));
        Handle a;
        Handle b;
        copyIn(jar, a, QStringLiteral("/a"));
        copyIn(jar, b, QStringLiteral("/b"));
        perform(a);
        perform(b);
        if (c.aCopiesOutFirst) {
            jar.copyOut(a.easy.get(), a.held);
            jar.copyOut(b.easy.get(), b.held);
        } else {
            jar.copyOut(b.easy.get(), b.held);
            jar.copyOut(a.easy.get(), a.held);
        }
        EXPECT_EQ(namesAndValues(jar.lines()), c.after);
        for (Handle *handle : {&a, &b}) {
            EXPECT_FALSE(fetch(jar, *handle, QStringLiteral("/check")));
            EXPECT_EQ(cookiesSent(m_server.lastRequestHead(QStringLiteral("/check"))), c.after);
        }
        EXPECT_EQ(namesAndValues(jar.lines()), c.after);
    }
}

// The jar holds a file's lines as libcurl writes them, so a handle given them gives them back
// byte for byte: a transfer that sets nothing, or sets a cookie to what it is, changes nothing.
// Lines that are no cookie or that have expired are left out.
TEST_F(CookieJarTest, LinesCopiedInComeBackUnchanged)
{
    const QByteArray later = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 86400);
    const QByteArray odd = "example.com\tTRUE\t/\tFALSE\t0\ttail\t1\n"
                           ".example.org\tFALSE\t/\tFALSE\t0\tnotail\t1\n"
                           "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t"
                           + later
                           + "\thttp\t2\n"
                             "127.0.0.1\tFALSE\t/deep/\tTRUE\t0\tsecure\t3\n"
                             "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\tx\n"
                             "not a cookie\n";
    CookieJar jar(cookieFile({"sid=1", "empty="}, odd));
    const QList<QByteArray> loaded = jar.lines();
    EXPECT_EQ(namesAndValues(loaded),
              (QList<QByteArray>{"empty=", "http=2", "notail=1", "secure=3", "sid=1", "tail=1"}));
    // libcurl's writing, not the file's: a domain for its subdomains too starts with a dot, and
    // one for itself alone does not.
    EXPECT_TRUE(loaded.contains(".example.com\tTRUE\t/\tFALSE\t0\ttail\t1"));
    EXPECT_TRUE(loaded.contains("example.org\tFALSE\t/\tFALSE\t0\tnotail\t1"));

    struct Case
    {
        const char *name;
        QList<QByteArray> set;
        bool changes;
    };
    const Case cases[] = {
        {"nothing set", {}, false},
        {"a cookie set to what it is", {"sid=1; Path=/"}, false},
        {"a new cookie", {"fresh=1; Path=/"}, true},
        {"a cookie changed", {"sid=2; Path=/"}, true},
    };
    Handle first;
    Handle second;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setRoute(QStringLiteral("/page"), settingCookies(c.set));
        const QList<QByteArray> before = jar.lines();
        // Once on a handle that has the jar's cookies already, once on one that takes them anew.
        EXPECT_EQ(fetch(jar, first, QStringLiteral("/page")), c.changes);
        EXPECT_FALSE(fetch(jar, second, QStringLiteral("/page")));
        if (!c.changes) {
            EXPECT_EQ(jar.lines(), before);
        }
    }
    EXPECT_EQ(namesAndValues(jar.lines()),
              (QList<QByteArray>{
                  "empty=", "fresh=1", "http=2", "notail=1", "secure=3", "sid=2", "tail=1"}));
    EXPECT_TRUE(jar.cookieFileBytes().startsWith("# Netscape HTTP Cookie File\n"));
    EXPECT_EQ(jar.cookieFileBytes().count('\n'), 1 + jar.lines().size());
}

// "k<first>=v" ... "k<first + count - 1>=v".
QList<QByteArray> numbered(int first, int count)
{
    QList<QByteArray> cookies;
    for (int i = first; i < first + count; ++i)
        cookies.append("k" + QByteArray::number(i) + "=v");
    return cookies;
}

// A file past the bounds, or one that holds no cookie libcurl can read: the jar keeps what the
// bounds allow (the last ones of the file), and one line names the file.
TEST_F(CookieJarTest, AFileIsReadWithinItsBoundsWithOneLineAboutIt)
{
    QByteArray manyDomains;
    // More cookies than the jar keeps in all, none of them more than a domain may have.
    const int domains = 2 * CookieJar::kMaxCookies / (CookieJar::kMaxPerDomain / 10);
    for (int d = 0; d < domains; ++d) {
        for (int i = 0; i < CookieJar::kMaxPerDomain / 10; ++i)
            manyDomains += "d" + QByteArray::number(d) + ".example\tFALSE\t/\tFALSE\t0\tc"
                           + QByteArray::number(i) + "\tv\n";
    }
    const QByteArray padding = QByteArray("# a comment line to pad the file out\n")
                                   .repeated(int(CookieJar::kMaxFileBytes / 37) + 1000);
    struct Case
    {
        const char *name;
        QList<QByteArray> cookies;
        QByteArray more;
        qsizetype kept;
        bool warned;
    };
    const Case cases[] = {
        {"a few cookies", numbered(0, 3), {}, 3, false},
        {"the header alone", {}, {}, 0, false},
        {"three times what one host may have",
         numbered(0, 3 * CookieJar::kMaxPerDomain),
         {},
         CookieJar::kMaxPerDomain,
         true},
        {"twice what the jar keeps, of many domains",
         {},
         manyDomains,
         CookieJar::kMaxCookies,
         true},
        {"garbage", {}, QByteArray("\x01\x02garbage\xff\n\tno\ttabs\tenough\n", 27), 0, true},
        {"a cookie line of six fields", {}, "127.0.0.1\tFALSE\t/\tFALSE\t0\tnovalue\n", 1, false},
        {"past 4 MiB",
         numbered(0, 3),
         padding + "127.0.0.1\tFALSE\t/\tFALSE\t0\tlate\tv\n",
         3,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = cookieFile(c.cookies, c.more);
        QStringList warnings;
        CookieJar jar(path, [&warnings](const QString &line) { warnings << line; });
        const QList<QByteArray> lines = jar.lines();
        EXPECT_EQ(lines.size(), c.kept);
        ASSERT_EQ(warnings.size(), c.warned ? 1 : 0) << warnings.join(u'\n').toStdString();
        if (c.warned) {
            EXPECT_TRUE(warnings[0].contains(path)) << warnings[0].toStdString();
        }
    }
    // Of one host, the last ones of the file are kept.
    QList<QByteArray> last = numbered(2 * CookieJar::kMaxPerDomain, CookieJar::kMaxPerDomain);
    std::sort(last.begin(), last.end());
    EXPECT_EQ(
        namesAndValues(CookieJar(cookieFile(numbered(0, 3 * CookieJar::kMaxPerDomain))).lines()),
        last);
}

} // namespace
