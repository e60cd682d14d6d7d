// SPDX-License-Identifier: MIT
// What morvane-cli run asks the server for: the path and query as the list writes them, with
// only what a request line cannot hold percent-encoded, and dot segments taken out as a browser
// takes them out.
#include "RunFixture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class RequestLine : public RunFixture
{};

QString joined(QList<QByteArray> lines)
{
    std::sort(lines.begin(), lines.end());
    return QString::fromLatin1(lines.join('\n'));
}

TEST_F(RequestLine, IsTheUrlAsListed)
{
    struct Case
    {
        QString listed; // after "http://127.0.0.1:port"
        QByteArray sent;
    };
    const QList<Case> cases = {
        {QStringLiteral("//folder/x.html"), "//folder/x.html"},
        {QStringLiteral("/a//b/"), "/a//b/"},
        {QStringLiteral("/dot/./a"), "/dot/a"},
        {QStringLiteral("/../top"), "/top"},
        {QStringLiteral("/p/q/../../r/./s"), "/r/s"},
        {QStringLiteral("/up/%2e%2e/b"), "/b"},
        {QStringLiteral("/x/y/.%2E/%2E"), "/x/"},
        {QStringLiteral("/%7Euser/~user"), "/%7Euser/~user"},
        {QStringLiteral("/%e6%97%a5/%E6%97%A5"), "/%e6%97%a5/%E6%97%A5"},
        {QStringLiteral("/a b"), "/a%20b"},
        {QStringLiteral("/日本/ページ?q=日本&x=1"),
         "/%E6%97%A5%E6%9C%AC/%E3%83%9A%E3%83%BC%E3%82%B8?q=%E6%97%A5%E6%9C%AC&x=1"},
        {QStringLiteral("/frag?x=1#part"), "/frag?x=1"},
        {QString(), "/"},
        {QStringLiteral("?only=query"), "/?only=query"},
        {QStringLiteral("/q?u=//x/../y"), "/q?u=//x/../y"},
        {QStringLiteral("/100%/a|b"), "/100%25/a%7Cb"},
    };
    QStringList urls;
    QList<QByteArray> expected;
    for (const Case &c : cases) {
        urls << url(c.listed);
        expected << "GET " + c.sent + " HTTP/1.1";
        m_server.setPage(QString::fromLatin1(c.sent.split('?').first()), "<p>ok</p>");
    }
    // A relative redirect is resolved against the page's own path, "//" in it kept.
    LoopbackServer::Response moved;
    moved.status = 302;
    moved.headers = {{"Location", "../x?y=1"}};
    m_server.setRoute(QStringLiteral("/moved/a//b/start"), moved);
    m_server.setPage(QStringLiteral("/moved/a//x"), "<p>ok</p>");
    urls << url(QStringLiteral("/moved/a//b/start"));
    expected << "GET /moved/a//b/start HTTP/1.1"
             << "GET /moved/a//x?y=1 HTTP/1.1";

    const ListRun r = runList(urls, {"--yes", "--jobs", "2"});
    EXPECT_EQ(r.result.exitCode, 0) << r.log().toStdString();
    EXPECT_EQ(joined(m_server.requestLines()), joined(expected));
}

} // namespace
