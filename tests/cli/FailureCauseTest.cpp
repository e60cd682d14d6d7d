// SPDX-License-Identifier: MIT
// Why a page could not be fetched, as the real morvane-cli says it against loopback servers: in
// the failure prompt, in the line of the page passed as empty and in the closing message, in
// English and in Japanese.
#include "RunFixture.h"
#include "support/FaultServer.h"
#include "support/RefusingPort.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Fault = FaultServer::Fault;
using Framing = FaultServer::Framing;

class FailureCause : public RunFixture
{
protected:
    FailureCause()
    {
        LoopbackServer::Response status;
        status.status = 404;
        status.body = "<p>no such page</p>";
        m_server.setRoute(QStringLiteral("/missing"), status);
        status.status = 500;
        m_server.setRoute(QStringLiteral("/broken"), status);
        m_server.setPage(QStringLiteral("/empty"), QByteArray());
        m_server.setPage(
            QStringLiteral("/robots.txt"), "User-agent: *\nDisallow: /private\n", "text/plain");
        FaultServer::Route broken = FaultServer::page("no robots here", "text/plain");
        broken.status = 500;
        m_noRobots.setRoute(QStringLiteral("/robots.txt"), broken);
        m_faults.setRoute(QStringLiteral("/silent"), FaultServer::fault(Fault::Silent));
        m_faults.setRoute(QStringLiteral("/reset"),
                          FaultServer::fault(Fault::ResetMidBody, QByteArray(64 * 1024, 'r')));
        m_faults.setRoute(QStringLiteral("/huge"),
                          FaultServer::stream(qint64(64) * 1024 * 1024 + 1, Framing::Length));
        m_faults.setRoute(QStringLiteral("/loop"), FaultServer::redirect("/loop"));
        m_faults.setRoute(QStringLiteral("/to-ftp"), FaultServer::redirect("ftp://127.0.0.1/x"));
        const FaultServer::Route page = FaultServer::page("<p>over TLS</p>");
        m_untrusted.setRoute(QStringLiteral("/page"), page);
        m_trusted.setRoute(QStringLiteral("/page"), page);
        m_trustFile = path(QStringLiteral("trusted.pem"));
        writeBytes(m_trustFile, m_trusted.certificatePem());
    }

    RefusingPort m_refusing;
    UnansweredPort m_unanswered;
    FaultServer m_faults;
    FaultServer m_noRobots;
    FaultServer m_untrusted{FaultServer::Transport::Tls};
    FaultServer m_trusted{FaultServer::Transport::Tls};
    QString m_trustFile;
};

TEST_F(FailureCause, EachFailedPageSaysWhyInBothLanguages)
{
    const struct
    {
        const char *name;
        std::function<QString()> url;
        QStringList options;
        QStringList environment; // NAME=value; %1 is the trusted certificate's file
        const char *english;
        const char *japanese;
    } cases[] = {
        {"404",
         [this] { return url("/missing"); },
         {},
         {},
         "HTTP 404 Not Found",
         "HTTP 404 Not Found"},
        {"500",
         [this] { return url("/broken"); },
         {},
         {},
         "HTTP 500 Internal Server Error",
         "HTTP 500 Internal Server Error"},
        {"a refused connection",
         [this] { return m_refusing.url(QStringLiteral("/page")); },
         {},
         {},
         "connection refused",
         "接続を拒否されました"},
        {"a host that does not exist",
         [] { return QStringLiteral("http://nowhere.invalid/page"); },
         {},
         {},
         "host not found",
         "ホストが見つかりません"},
        {"a server that never answers",
         [this] { return m_faults.url(QStringLiteral("/silent")); },
         {},
         {"MORVANE_PAGE_TIMEOUT=1"},
         "timed out after 1 s",
         "1 秒で時間切れになりました"},
        {"a connection that never completes",
         [this] { return m_unanswered.url(QStringLiteral("/page")); },
         {},
         {"MORVANE_CONNECT_TIMEOUT=1"},
         "connect timed out after 1 s",
         "1 秒で接続が時間切れになりました"},
        {"a connection reset in the body",
         [this] { return m_faults.url(QStringLiteral("/reset")); },
         {},
         {},
         "connection cut",
         "接続が切れました"},
        {"a self-signed certificate",
         [this] { return m_untrusted.url(QStringLiteral("/page")); },
         {},
         {},
         "certificate not trusted (self-signed)",
         "証明書を信頼できません（自己署名）"},
        {"a trusted certificate of another host",
         [this] {
             return m_trusted.url(QStringLiteral("/page"))
                 .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
         },
         {},
         {"SSL_CERT_FILE=%1"},
         "certificate not for this host",
         "証明書がこのホストのものではありません"},
        {"an ftp item",
         [] { return QStringLiteral("ftp://127.0.0.1/file.html"); },
         {},
         {},
         "not an http(s) URL",
         "http(s) の URL ではありません"},
        {"a page robots.txt forbids",
         [this] { return url("/private/page"); },
         {"--robots"},
         {},
         "forbidden by robots.txt",
         "robots.txt が禁じています"},
        {"a host whose robots.txt fails",
         [this] { return m_noRobots.url(QStringLiteral("/page")); },
         {"--robots"},
         {},
         "robots.txt could not be fetched: HTTP 500 Internal Server Error",
         "robots.txt を受け取れません: HTTP 500 Internal Server Error"},
        {"a page over the size limit",
         [this] { return m_faults.url(QStringLiteral("/huge")); },
         {},
         {},
         "page larger than 64 MiB",
         "ページが 64 MiB を超えています"},
        {"a redirect loop",
         [this] { return m_faults.url(QStringLiteral("/loop")); },
         {},
         {},
         "more than 10 redirects",
         "リダイレクトが 10 回を超えました"},
        {"a redirect to ftp",
         [this] { return m_faults.url(QStringLiteral("/to-ftp")); },
         {},
         {},
         "redirected to a URL that is not http(s)",
         "http(s) でない URL にリダイレクトされました"},
        {"an empty page", [this] { return url("/empty"); }, {}, {}, "empty page", "ページが空です"},
    };
    for (const auto &c : cases) {
        const QString url = c.url();
        for (const bool english : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (english ? ", English" : ", Japanese"));
            ToolSetup setup;
            if (english)
                setup.locale = QStringLiteral("C");
            for (const QString &variable : c.environment)
                setup.environment << QString(variable).replace(QStringLiteral("%1"), m_trustFile);
            const QString cause = QString::fromUtf8(english ? c.english : c.japanese);
            const ToolResult result = runQuietly(QStringList{QStringLiteral("--yes"),
                                                             QStringLiteral("--retries=0"),
                                                             QStringLiteral("-o"),
                                                             path(QStringLiteral("out.txt")),
                                                             url}
                                                     + c.options,
                                                 setup);
            const QString log = result.errText();
            EXPECT_EQ(result.exitCode, 4) << log.toStdString();
            const QString prompt
                = english ? QStringLiteral("Could not fetch the page: %1\n%2\nGo on anyway? → yes "
                                           "(--yes)\n")
                          : QStringLiteral("ページを受け取れませんでした: %1\n%2\n強行しますか? → "
                                           "はい (--yes)\n");
            EXPECT_TRUE(log.contains(prompt.arg(cause, url))) << log.toStdString();
            const QString skipped
                = english ? QStringLiteral("[1/1] Could not be fetched (%1), written as an empty "
                                           "page: %2\n")
                          : QStringLiteral("[1/1] 受け取れなかったので（%1）空のページにしました: "
                                           "%2\n");
            EXPECT_TRUE(log.contains(skipped.arg(cause, url))) << log.toStdString();
            const QString named = english ? QStringLiteral(":\n%2 (%1)\n")
                                          : QStringLiteral("にしました。\n%2（%1）\n");
            EXPECT_TRUE(log.endsWith(named.arg(cause, url))) << log.toStdString();
        }
    }
}

// Under -q the prompt and the closing message are all that is left: a page that robots.txt
// forbids says so there, and not as a guess at a wrong URL.
TEST_F(FailureCause, QuietRunsStillSayWhy)
{
    const QString url = this->url("/private/page");
    const QString output = path(QStringLiteral("out.txt"));
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        ToolSetup setup;
        if (english)
            setup.locale = QStringLiteral("C");
        const ToolResult result = runQuietly({QStringLiteral("-q"),
                                              QStringLiteral("--robots"),
                                              QStringLiteral("--yes"),
                                              QStringLiteral("-o"),
                                              output,
                                              url},
                                             setup);
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.errText(),
                  english
                      ? QStringLiteral("Could not fetch the page: forbidden by robots.txt\n") + url
                            + QStringLiteral("\nGo on anyway? → yes (--yes)\n1 page "
                                             "that could not be fetched was written as an empty "
                                             "page (its separator line alone):\n")
                            + url + QStringLiteral(" (forbidden by robots.txt)\n")
                      : QStringLiteral("ページを受け取れませんでした: robots.txt が禁じています\n")
                            + url
                            + QStringLiteral("\n強行しますか? → はい (--yes)\n"
                                             "受け取れなかった1ページは空のページ（区切りの行"
                                             "だけ）にしました。\n")
                            + url + QStringLiteral("（robots.txt が禁じています）\n"));
    }
}

// Each retry's line gives the reason it is tried again in the same words.
TEST_F(FailureCause, RetryLinesSayWhyInTheSameWords)
{
    const QString url = m_refusing.url(QStringLiteral("/page"));
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        ToolSetup setup;
        if (english)
            setup.locale = QStringLiteral("C");
        const ToolResult result = runQuietly({QStringLiteral("--yes"),
                                              QStringLiteral("--retries=1"),
                                              QStringLiteral("-o"),
                                              path(QStringLiteral("out.txt")),
                                              url},
                                             setup);
        EXPECT_EQ(result.exitCode, 4);
        const QString retry = english ? QStringLiteral("try 1 of 1 (connection refused): ")
                                      : QStringLiteral("（1/1 回目、接続を拒否されました）: ");
        // Once for the first fetch, once for the fetch that Yes asks for.
        EXPECT_EQ(result.errText().count(retry + url + u'\n'), 2) << result.errText().toStdString();
    }
}

} // namespace
