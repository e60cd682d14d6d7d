// SPDX-License-Identifier: MIT
// morvane-cli run with retries, politeness and cookies, against a loopback server that counts
// what it is sent: how many requests, when, how many connections at once, with which headers.
#include "RunFixture.h"
#include "support/LoopbackServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>

#include <sys/stat.h>

namespace {

using Response = LoopbackServer::Response;

Response
answer(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers = headers;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return response;
}

using Cookies = std::multimap<QByteArray, QByteArray>;

// The cookies a request carried, name and value, a name sent twice listed twice.
Cookies cookiesSent(const QByteArray &head)
{
    Cookies sent;
    const qsizetype at = head.indexOf("\r\nCookie: ");
    if (at < 0)
        return sent;
    const QByteArray line = head.mid(at + 10).split('\r').value(0);
    for (const QByteArray &pair : line.split(';')) {
        const QByteArray item = pair.trimmed();
        const qsizetype equals = item.indexOf('=');
        sent.emplace(item.left(equals), item.mid(equals + 1));
    }
    return sent;
}

// The cookies of a cookies.txt file, name and value, each line read as libcurl writes it.
Cookies cookiesSaved(const QByteArray &file)
{
    Cookies saved;
    for (const QByteArray &line : file.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 7)
            saved.emplace(fields[5], fields[6]);
    }
    return saved;
}

QList<QByteArray> valuesOf(const Cookies &cookies, const QByteArray &name)
{
    QList<QByteArray> values;
    const auto [from, to] = cookies.equal_range(name);
    for (auto it = from; it != to; ++it)
        values.append(it->second);
    return values;
}

class FetchPolicy : public RunFixture
{
protected:
    // A run killed after timeoutMs instead of the usual time-out.
    static ToolSetup within(int timeoutMs)
    {
        ToolSetup setup;
        setup.timeoutMs = timeoutMs;
        return setup;
    }

    // The gaps between the requests for the path, in milliseconds.
    QList<qint64> gaps(const QString &path) const
    {
        const QList<qint64> times = m_server.requestTimesMs(path);
        QList<qint64> result;
        for (qsizetype i = 1; i < times.size(); ++i)
            result.append(times[i] - times[i - 1]);
        return result;
    }
};

// Busy answers are tried again, each retry logged; the page comes as if it had come at once.
// Without --yes a page that still fails would cancel the run.
TEST_F(FetchPolicy, BusyServerIsTriedAgainUntilThePageComes)
{
    m_server.setRouteSequence(
        "/busy", {answer(503, "busy"), answer(503, "busy"), answer(200, "<p>やっと</p>")});
    const ListRun done = runList({url("/busy")}, {});
    EXPECT_EQ(done.result.exitCode, 0) << done.log().toStdString();
    EXPECT_EQ(m_server.requestCount("/busy"), 3);
    EXPECT_EQ(done.file, expectedOutput(QStringLiteral("題名"), {{url("/busy"), "<p>やっと</p>"}}));
    EXPECT_EQ(done.log().count(QStringLiteral("にもう一度取得します")), 2)
        << done.log().toStdString();
    EXPECT_TRUE(done.log().contains(QStringLiteral("（1/2 回目、HTTP 503 Service Unavailable）: ")
                                    + url("/busy")));
    // 1 s, then 2 s, each within 20 %.
    const QList<qint64> waited = gaps("/busy");
    ASSERT_EQ(waited.size(), 2);
    EXPECT_GE(waited[0], 780);
    EXPECT_LE(waited[0], 1600);
    EXPECT_GE(waited[1], 1580);
    EXPECT_LE(waited[1], 2800);

    // One retry is not enough for it: the run is cancelled after two requests.
    m_server.setRouteSequence(
        "/busy2", {answer(503, "busy"), answer(503, "busy"), answer(200, "<p>やっと</p>")});
    const ListRun given
        = runList({url("/busy2")}, {QStringLiteral("--retries"), QStringLiteral("1")});
    EXPECT_EQ(given.result.exitCode, 1) << given.log().toStdString();
    EXPECT_EQ(m_server.requestCount("/busy2"), 2);

    // A page that is not found is not asked for again.
    const ListRun missing = runList({url("/nowhere")}, {QStringLiteral("--yes")});
    EXPECT_EQ(missing.result.exitCode, 4);
    EXPECT_EQ(m_server.requestCount("/nowhere"), 2); // the first fetch, and the one after Yes
    EXPECT_FALSE(missing.log().contains(QStringLiteral("にもう一度取得します")));
}

// Retry-After is waited for as the server says, in seconds or as a date, in place of the
// backoff; one beyond the bound fails the page at once.
TEST_F(FetchPolicy, RetryAfterIsHonouredUpToItsBound)
{
    // The second retry would otherwise wait 1.6 s or more, the third 3.2 s or more.
    m_server.setRouteSequence("/seconds",
                              {answer(503, "busy"),
                               answer(429, "slow down", {{"Retry-After", "1"}}),
                               answer(200, "<p>秒</p>")});
    // The first retry would otherwise wait 1.2 s at most. The date is whole seconds.
    const QByteArray later = QLocale::c()
                                 .toString(QDateTime::currentDateTimeUtc().addSecs(4),
                                           QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                 .toLatin1();
    m_server.setRouteSequence(
        "/date", {answer(503, "busy", {{"Retry-After", later}}), answer(200, "<p>日付</p>")});
    m_server.setRoute("/never", answer(503, "busy", {{"Retry-After", "500"}}));
    // More seconds than libcurl can count is still longer than the bound.
    m_server.setRoute("/overflow", answer(503, "busy", {{"Retry-After", "99999999999999999999"}}));

    QElapsedTimer clock;
    clock.start();
    const ListRun r = runList({url("/seconds"), url("/date"), url("/never"), url("/overflow")},
                              {QStringLiteral("--yes"), QStringLiteral("--retries=3"), "--jobs=3"});
    EXPECT_EQ(r.result.exitCode, 4) << r.log().toStdString();
    EXPECT_EQ(r.file,
              expectedOutput(QStringLiteral("題名"),
                             {{url("/seconds"), "<p>秒</p>"},
                              {url("/date"), "<p>日付</p>"},
                              {url("/never"), ""},
                              {url("/overflow"), ""}}));

    const QList<qint64> seconds = gaps("/seconds");
    ASSERT_EQ(seconds.size(), 2);
    EXPECT_GE(seconds[1], 950);
    EXPECT_LT(seconds[1], 1500);
    const QList<qint64> date = gaps("/date");
    ASSERT_EQ(date.size(), 1);
    EXPECT_GE(date[0], 2500);
    EXPECT_LE(date[0], 5600);
    // Given up at once, and once more after Yes: never waited for.
    EXPECT_EQ(m_server.requestCount("/never"), 2);
    // Given up at its first answer.
    EXPECT_EQ(m_server.requestCount("/overflow"), 1);
    for (const char *path : {"/never", "/overflow"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(r.log().contains(
            QStringLiteral("取得をあきらめます（HTTP 503 Service Unavailable）: ") + url(path)))
            << r.log().toStdString();
    }
    EXPECT_LT(clock.elapsed(), 20000);
}

// A retry waits without holding the program: the run ending (No to the prompt of a page before
// it) ends the tool at once, however long the wait still is; so does Ctrl-C.
TEST_F(FetchPolicy, RetryWaitEndsWithTheRun)
{
    m_server.setRoute("/slow-busy", answer(503, "busy", {{"Retry-After", "100"}}));
    LoopbackServer::Response late = answer(404, "gone");
    // The busy page, fetched ahead, is answered and waiting for its retry by then.
    late.delayMs = 300;
    m_server.setRoute("/gone", late);

    QElapsedTimer clock;
    clock.start();
    const ListRun r = runList({url("/gone"), url("/slow-busy")}, {"--jobs=2"}, within(20000));
    EXPECT_EQ(r.result.exitCode, 1) << r.log().toStdString();
    EXPECT_EQ(m_server.requestCount("/slow-busy"), 1);
    EXPECT_LT(clock.elapsed(), 5000);

    // Ctrl-C during the wait of the page the run waits for.
    const QString list = path(QStringLiteral("interrupted.mvl"));
    writeBytes(list,
               listFileBytes(path(QStringLiteral("interrupted.txt")), "t", {url("/slow-busy")}));
    QProcess tool;
    tool.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }());
    // As a terminal's Ctrl-C finds it, even when this test runs where SIGINT is ignored (a
    // background job of a shell), which a child would inherit.
    tool.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
    tool.start(QStringLiteral(MORVANE_CLI_BINARY), {QStringLiteral("run"), list});
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.closeWriteChannel();
    for (int i = 0; i < 100 && m_server.requestCount("/slow-busy") < 2; ++i)
        QThread::msleep(50);
    ASSERT_EQ(m_server.requestCount("/slow-busy"), 2);
    clock.restart();
    ::kill(pid_t(tool.processId()), SIGINT);
    EXPECT_TRUE(tool.waitForFinished(5000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("interrupted.txt"))));
}

// However many jobs, no more than --per-host transfers (and connections: they are shared
// between the workers) reach one host at once, and the file is the one of one job.
TEST_F(FetchPolicy, PerHostLimitHoldsWhateverTheJobs)
{
    struct Case
    {
        QStringList options;
        int most;
    };
    const Case cases[] = {{{"--jobs", "8"}, 2},
                          {{"--jobs", "8", "--per-host", "3"}, 3},
                          {{"--jobs", "1", "--per-host", "1"}, 1}};
    QByteArray first;
    for (const Case &c : cases) {
        LoopbackServer server;
        QStringList here;
        for (int i = 0; i < 24; ++i) {
            LoopbackServer::Response page
                = answer(200, QByteArray("<p>page ") + QByteArray::number(i));
            page.delayMs = 60 + 20 * (i % 3);
            server.setRoute(QStringLiteral("/p%1").arg(i), page);
            here << server.url(QStringLiteral("/p%1").arg(i));
        }
        const ListRun r = runList(here, c.options);
        EXPECT_EQ(r.result.exitCode, 0) << r.log().toStdString();
        EXPECT_LE(server.mostOpenConnections(), c.most) << c.options.join(' ').toStdString();
        EXPECT_GE(server.mostOpenConnections(), c.most == 1 ? 1 : 2);
        // The same pages in the same order: only the port differs from run to run.
        QByteArray file = r.file;
        file.replace(QByteArray::number(server.port()), "PORT");
        if (first.isEmpty())
            first = file;
        EXPECT_EQ(file, first);
    }
    EXPECT_GT(first.size(), 200);
}

// When --per-host is what keeps pages waiting while workers are free, the log says so once for
// each host it holds back, naming its host and port (never a password of its URLs); where the
// limit never binds, or under -q, it says nothing.
TEST_F(FetchPolicy, PerHostLimitThatHoldsJobsBackIsSaidOncePerHost)
{
    LoopbackServer other;
    QStringList one;
    QStringList two;
    for (int i = 0; i < 12; ++i) {
        LoopbackServer::Response page = answer(200, "<p>page");
        page.delayMs = 40;
        const QString name = QStringLiteral("/p%1").arg(i);
        m_server.setRoute(name, page);
        other.setRoute(name, page);
        one << url(name);
        two << url(name) << other.url(name);
    }
    const QString hidden
        = QStringLiteral("http://user:secret@127.0.0.1:%1/p0").arg(m_server.port());
    const QString here = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    const QString there = QStringLiteral("127.0.0.1:%1").arg(other.port());
    const struct
    {
        const char *name;
        QStringList urls;
        QStringList options;
        QStringList lines; // the notices, in any order
    } cases[] = {
        {"one host",
         one,
         {"--jobs", "8"},
         {"--jobs 8, but at most 2 at once to " + here + ": --per-host"}},
        {"a password in the URL",
         QStringList{hidden} + one,
         {"--jobs", "3"},
         {"--jobs 3, but at most 2 at once to " + here + ": --per-host"}},
        {"two hosts",
         two,
         {"--jobs", "4", "--per-host", "1"},
         {"--jobs 4, but at most 1 at once to " + here + ": --per-host",
          "--jobs 4, but at most 1 at once to " + there + ": --per-host"}},
        {"a limit as large as the jobs", one, {"--jobs", "8", "--per-host", "8"}, {}},
        {"the default jobs", one, {}, {}},
        {"quiet", one, {"--jobs", "8", "-q"}, {}},
    };
    ToolSetup english;
    english.locale = QStringLiteral("C");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ListRun r = runList(c.urls, c.options, english);
        EXPECT_EQ(r.result.exitCode, 0) << r.log().toStdString();
        QStringList notices;
        for (const QString &line : r.log().split(u'\n'))
            if (line.contains(QStringLiteral("--per-host")))
                notices << line;
        notices.sort();
        QStringList expected = c.lines;
        expected.sort();
        EXPECT_EQ(notices, expected) << r.log().toStdString();
        EXPECT_FALSE(r.log().contains(QStringLiteral("secret")));
    }

    // In Japanese too.
    const ListRun japanese = runList(one, {"--jobs", "8"});
    EXPECT_TRUE(japanese.log().contains(QStringLiteral("--jobs 8 ですが、") + here
                                        + QStringLiteral(" へは同時に 2 件までです: --per-host\n")))
        << japanese.log().toStdString();
}

// --wait spaces the starts of the requests to one host, with any number of jobs.
TEST_F(FetchPolicy, WaitSpacesTheRequestsToOneHost)
{
    QStringList urls;
    for (int i = 0; i < 5; ++i) {
        m_server.setRoute(QStringLiteral("/w%1").arg(i), answer(200, "<p>w</p>"));
        urls << url(QStringLiteral("/w%1").arg(i));
    }
    const ListRun r = runList(urls, {"--jobs", "4", "--per-host", "4", "--wait", "0.3"});
    EXPECT_EQ(r.result.exitCode, 0) << r.log().toStdString();
    QList<qint64> times;
    for (int i = 0; i < 5; ++i)
        times += m_server.requestTimesMs(QStringLiteral("/w%1").arg(i));
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 5);
    // The server sees a request when its head has come, a connection's set-up later for some:
    // each gap may be that much shorter than the wait, the whole span hardly.
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 200) << i;
    EXPECT_GE(times.last() - times.first(), 4 * 300 - 60);
}

// The User-Agent the server sees: the program's own by default, or the one given.
TEST_F(FetchPolicy, UserAgentIsTheProgramsOrTheOneGiven)
{
    m_server.setPage("/ua", "<p>ua</p>");
    const ToolResult version = runTool({QStringLiteral("--version")});
    const QByteArray ownVersion = version.out.trimmed().split(' ').value(1);
    ASSERT_FALSE(ownVersion.isEmpty());

    EXPECT_EQ(runList({url("/ua")}, {}).result.exitCode, 0);
    EXPECT_TRUE(
        m_server.lastRequestHead("/ua").contains("\r\nUser-Agent: Morvane/" + ownVersion + "\r\n"))
        << m_server.lastRequestHead("/ua").toStdString();

    EXPECT_EQ(runList({url("/ua")}, {"--user-agent", "Mein Bot/2.0 (+テスト)"}).result.exitCode, 0);
    EXPECT_TRUE(m_server.lastRequestHead("/ua").contains(
        QStringLiteral("\r\nUser-Agent: Mein Bot/2.0 (+テスト)\r\n").toUtf8()));
}

// robots.txt with --robots: the group for Morvane when there is one, the longest rule, "*" and
// "$"; a forbidden page is never requested and counts as one that could not be fetched. A
// robots.txt that is not there allows everything; one the host cannot give forbids everything.
TEST_F(FetchPolicy, RobotsTxtIsObeyed)
{
    m_server.setPage("/robots.txt",
                     "User-agent: *\nDisallow: /\n\n"
                     "User-agent: Morvane/3\nUser-agent: other\n"
                     "Disallow: /secret\nAllow: /secret/open$\nDisallow: /*.pdf$\n",
                     "text/plain");
    const QStringList paths
        = {"/secret/x", "/secret/open", "/secret/open/no", "/a.pdf", "/a.pdf?x", "/public"};
    const QList<bool> allowed = {false, true, false, false, true, true};
    QStringList urls;
    for (const QString &p : paths) {
        m_server.setPage(p, "<p>ok</p>");
        urls << url(p);
    }
    const ListRun r = runList(urls, {"--robots", "--yes", "--jobs", "3"});
    EXPECT_EQ(r.result.exitCode, 4) << r.log().toStdString();
    EXPECT_EQ(m_server.requestCount("/robots.txt"), 1);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(m_server.requestCount(paths[i]), allowed[i] ? 1 : 0) << paths[i].toStdString();
        EXPECT_EQ(r.log().contains(QStringLiteral("robots.txt が禁じているので取得しません: ")
                                   + urls[i] + u'\n'),
                  !allowed[i])
            << paths[i].toStdString();
    }
    // Without --robots it is not asked for.
    const ListRun plain = runList({url("/secret/x")}, {});
    EXPECT_EQ(plain.result.exitCode, 0);
    EXPECT_EQ(m_server.requestCount("/robots.txt"), 1);

    struct Case
    {
        int status;
        int exitCode;
        int pageRequests;
    };
    for (const Case c : {Case{404, 0, 1}, Case{503, 4, 0}}) {
        LoopbackServer other;
        other.setRoute("/robots.txt", answer(c.status, "no"));
        other.setPage("/page", "<p>page</p>");
        const ListRun r2 = runList({other.url("/page")}, {"--robots", "--yes"});
        EXPECT_EQ(r2.result.exitCode, c.exitCode) << c.status << r2.log().toStdString();
        EXPECT_EQ(other.requestCount("/page"), c.pageRequests) << c.status;
        EXPECT_EQ(other.requestCount("/robots.txt"), 1) << c.status;
    }
}

// The groups obeyed are those for the name in the User-Agent sent: --user-agent's, else the
// program's own. A rule written in raw UTF-8 forbids the path as it is asked for, whatever the
// case of its escapes; a byte-order mark before the first group does not lose that group.
TEST_F(FetchPolicy, RobotsTxtIsReadForTheNameSentAndInTheRequestsEncoding)
{
    m_server.setPage("/robots.txt",
                     "\xEF\xBB\xBFUser-agent: FooBot\nDisallow: /foo-only\nDisallow: /日本/\n\n"
                     "User-agent: Morvane\nDisallow: /morvane-only\n\n"
                     "User-agent: *\nDisallow: /\n",
                     "text/plain");
    struct Case
    {
        QString listed;
        QString sent;
        bool forFoo;     // fetched with --user-agent FooBot/...
        bool forMorvane; // fetched with the program's own User-Agent
    };
    const QList<Case> cases = {
        {QStringLiteral("/foo-only"), QStringLiteral("/foo-only"), false, true},
        {QStringLiteral("/morvane-only"), QStringLiteral("/morvane-only"), true, false},
        {QStringLiteral("/日本/page"), QStringLiteral("/%E6%97%A5%E6%9C%AC/page"), false, true},
        {QStringLiteral("/%e6%97%a5%e6%9c%ac/lower"),
         QStringLiteral("/%e6%97%a5%e6%9c%ac/lower"),
         false,
         true},
        {QStringLiteral("/open"), QStringLiteral("/open"), true, true},
    };
    QStringList urls;
    for (const Case &c : cases) {
        m_server.setPage(c.sent, "<p>ok</p>");
        urls << url(c.listed);
    }
    const QStringList foo = {"--user-agent", "FooBot/1.2 (+http://example.test/bot)"};
    for (const bool asFoo : {true, false}) {
        SCOPED_TRACE(asFoo ? "FooBot" : "Morvane");
        QList<int> before;
        for (const Case &c : cases)
            before << m_server.requestCount(c.sent);
        const ListRun r
            = runList(urls, QStringList{"--robots", "--yes"} + (asFoo ? foo : QStringList()));
        EXPECT_EQ(r.result.exitCode, 4) << r.log().toStdString();
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const bool fetched = asFoo ? cases[i].forFoo : cases[i].forMorvane;
            EXPECT_EQ(m_server.requestCount(cases[i].sent) - before[i], fetched ? 1 : 0)
                << cases[i].listed.toStdString();
        }
    }
    EXPECT_EQ(m_server.requestCount("/robots.txt"), 2);
}

// A password in a URL is sent to the server and kept in the output file's separator line, but
// every line the tool prints shows it masked: the status lines, retries, robots.txt, the prompt
// and the pages left empty, in either language.
TEST_F(FetchPolicy, APasswordInAUrlIsNeverPrinted)
{
    const QString secret = QStringLiteral("pw-of-a-case");
    const auto withPassword = [&](const QString &address) {
        const qsizetype host = address.indexOf(QStringLiteral("://")) + 3;
        return address.left(host) + QStringLiteral("someone:") + secret + u'@' + address.mid(host);
    };
    LoopbackServer forbidding;
    forbidding.setPage("/robots.txt", "User-agent: *\nDisallow: /\n", "text/plain");
    LoopbackServer broken;
    broken.setRoute("/robots.txt", answer(503, "no"));
    m_server.setRouteSequence("/busy", {answer(503, "busy"), answer(200, "<p>やっと</p>")});
    m_server.setRoute("/never", answer(503, "busy", {{"Retry-After", "500"}}));
    m_server.setRoute("/gone", answer(404, "gone"));
    m_server.setPage("/ok", "<p>ok</p>");
    const struct
    {
        const char *name;
        QString url;
        QStringList options;
        QString locale;
        const char *shown; // a line of the log that names the URL, masked
    } cases[] = {
        {"fetched again", withPassword(url("/busy")), {}, {}, "にもう一度取得します"},
        {"a wait too long", withPassword(url("/never")), {"--yes"}, {}, "取得をあきらめます"},
        {"left empty", withPassword(url("/gone")), {"--yes"}, {}, "空のページにしました: "},
        {"the prompt", withPassword(url("/gone")), {}, {}, "http"},
        {"robots.txt forbids",
         withPassword(forbidding.url("/page")),
         {"--robots", "--yes"},
         {},
         "robots.txt が禁じているので"},
        {"robots.txt cannot be had",
         withPassword(broken.url("/page")),
         {"--robots", "--yes"},
         {},
         "robots.txt を受け取れなかったので"},
        {"in English", withPassword(url("/ok")), {}, "C.UTF-8", "Downloading "},
        {"in English, left empty",
         withPassword(url("/gone")),
         {"--yes"},
         "C.UTF-8",
         "written as an empty page: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ToolSetup setup;
        if (!c.locale.isEmpty())
            setup.locale = c.locale;
        const ListRun r = runList({c.url}, c.options, setup);
        const QString log = r.log();
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("someone:***@"))) << log.toStdString();
        bool named = false;
        for (const QString &line : log.split(u'\n'))
            named = named || (line.contains(QString::fromUtf8(c.shown)) && line.contains(u"***@"));
        EXPECT_TRUE(named) << log.toStdString();
        // The output file keeps the URL as listed.
        if (r.result.exitCode == 0 || r.result.exitCode == 4) {
            EXPECT_TRUE(r.file.contains(c.url.toUtf8())) << r.file.toStdString();
        }
    }
}

// --load-cookies sends the file's cookies from every worker and never writes the file;
// --save-cookies writes what the run holds at its end, for the owner alone; a file that cannot
// be read stops the run before the first fetch.
TEST_F(FetchPolicy, CookiesAreLoadedAndSavedOnlyWhenAsked)
{
    const QString jar = path(QStringLiteral("cookies.txt"));
    const QByteArray jarBytes = "# Netscape HTTP Cookie File\n"
                                "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc123\n"
                                "other.example\tFALSE\t/\tFALSE\t0\tforeign\tno\n";
    writeBytes(jar, jarBytes);
    QStringList urls;
    for (int i = 0; i < 6; ++i) {
        m_server.setRoute(QStringLiteral("/c%1").arg(i),
                          answer(200, "<p>c</p>", {{"Set-Cookie", "fresh=1; Path=/"}}));
        urls << url(QStringLiteral("/c%1").arg(i));
    }
    const QStringList before = QDir(m_work.path()).entryList(QDir::Files);
    const ListRun loaded = runList(urls, {"--load-cookies", jar, "--jobs", "3"});
    EXPECT_EQ(loaded.result.exitCode, 0) << loaded.log().toStdString();
    for (int i = 0; i < 6; ++i) {
        const QByteArray head = m_server.lastRequestHead(QStringLiteral("/c%1").arg(i));
        const qsizetype cookies = head.indexOf("\r\nCookie: ");
        ASSERT_GE(cookies, 0) << head.toStdString();
        const QByteArray line = head.mid(cookies + 2).split('\r').value(0);
        EXPECT_TRUE(line.contains(" sid=abc123")) << head.toStdString();
        EXPECT_FALSE(head.contains("foreign"));
    }
    EXPECT_EQ(readFileBytes(jar), jarBytes);
    // Nothing but the run's own list and output file was written.
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::Files).size(), before.size() + 2);

    const QString saved = path(QStringLiteral("saved.txt"));
    const ListRun saving = runList({urls[0]}, {"--load-cookies", jar, "--save-cookies", saved});
    EXPECT_EQ(saving.result.exitCode, 0) << saving.log().toStdString();
    const QByteArray savedBytes = readFileBytes(saved);
    EXPECT_TRUE(savedBytes.contains("\tsid\tabc123")) << savedBytes.toStdString();
    EXPECT_TRUE(savedBytes.contains("\tfresh\t1")) << savedBytes.toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileBytes(jar), jarBytes);

    const int requests = m_server.totalRequests();
    const ListRun unreadable
        = runList({urls[0]}, {"--load-cookies", path(QStringLiteral("none.txt"))});
    EXPECT_EQ(unreadable.result.exitCode, 3);
    EXPECT_TRUE(unreadable.log().contains(path(QStringLiteral("none.txt"))));
    const ListRun folder = runList({urls[0]}, {"--load-cookies", m_work.path()});
    EXPECT_EQ(folder.result.exitCode, 3);
    EXPECT_EQ(m_server.totalRequests(), requests);
}

// Eight workers, each with a cookie engine of its own, keep one jar between them. Over 300 pages
// every cookie a page sets is kept, one a page deletes is gone for good, and every request
// carries what it should, whichever worker fetched the page that set it: the loaded file's
// cookies, the one robots.txt set, and those of the pages that came in well before it (the run
// fetches ahead by a few pages a job, far fewer than kApart). Three runs, each a new chance for
// two transfers to meet in one cookie store.
TEST_F(FetchPolicy, CookiesOfManyWorkersAreAllKept)
{
    constexpr int kPages = 250; // each sets a cookie of its own, for its own path
    constexpr int kEarly = 100; // the first pages also set one for the late pages
    constexpr int kLate = 50;   // fetched last, setting nothing
    constexpr int kGone = 5;    // loaded cookies, deleted by pages 100, 120, ... 180
    constexpr int kApart = 50;  // pages this far apart in the list never overlap
    const auto goneAt = [](int k) {
        return 100 + 20 * k;
    };
    constexpr int kBriefFrom = 30; // a cookie set by one page and deleted by a later one
    constexpr int kBriefTo = 150;

    QByteArray start = "# Netscape HTTP Cookie File\n"
                       "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc123\n"
                       "127.0.0.1\tFALSE\t/\tFALSE\t0\tshared\tstart\n"
                       "other.example\tFALSE\t/\tFALSE\t0\tforeign\tno\n";
    for (int k = 0; k < kGone; ++k)
        start += "127.0.0.1\tFALSE\t/\tFALSE\t0\tgone" + QByteArray::number(k) + "\tx\n";
    const QString startFile = path(QStringLiteral("start.txt"));
    writeBytes(startFile, start);

    m_server.setRoute(
        QStringLiteral("/robots.txt"),
        answer(200, "User-agent: *\nAllow: /\n", {{"Set-Cookie", "robots=r; Path=/"}}));
    QStringList paths;
    for (int i = 0; i < kPages; ++i) {
        const QByteArray n = QByteArray::number(i);
        QList<QPair<QByteArray, QByteArray>> headers;
        const auto setCookie = [&headers](const QByteArray &cookie) {
            headers.append(qMakePair(QByteArray("Set-Cookie"), cookie));
        };
        setCookie("own" + n + "=v" + n + "; Path=/p/" + n);
        if (i < kEarly)
            setCookie("early" + n + "=e" + n + "; Path=/late");
        if (i % 10 == 0)
            setCookie("shared=s" + n + "; Path=/");
        for (int k = 0; k < kGone; ++k) {
            if (i == goneAt(k))
                setCookie("gone" + QByteArray::number(k) + "=; Path=/; Max-Age=0");
        }
        if (i == kBriefFrom)
            setCookie("brief=b; Path=/");
        if (i == kBriefTo)
            setCookie("brief=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
        paths << QStringLiteral("/p/%1").arg(i);
        m_server.setRoute(paths.last(), answer(200, "<p>" + n + "</p>", headers));
    }
    for (int k = 0; k < kLate; ++k) {
        paths << QStringLiteral("/late/%1").arg(k);
        m_server.setRoute(paths.last(), answer(200, "<p>late</p>"));
    }
    QStringList urls;
    for (const QString &page : std::as_const(paths))
        urls << url(page);

    // The shared cookie as one of the pages near the page at `index` set it (or the last page
    // that set it, for the pages after it).
    const auto sharedNear = [&](const QByteArray &value, int index) {
        constexpr int kLastSetter = (kPages - 1) / 10 * 10;
        if (value == "start")
            return index < kApart;
        bool ok = false;
        const int setter = value.startsWith('s') ? value.mid(1).toInt(&ok) : -1;
        return ok && setter % 10 == 0 && setter <= kLastSetter
               && setter > std::min(index, kLastSetter) - kApart && setter < index + kApart;
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString saved = path(QStringLiteral("saved-%1.txt").arg(round));
        const ListRun done = runList(
            urls,
            {"--jobs", "8", "--robots", "--load-cookies", startFile, "--save-cookies", saved},
            within(60000));
        ASSERT_EQ(done.result.exitCode, 0) << done.log().toStdString();
        EXPECT_EQ(
            valuesOf(cookiesSent(m_server.lastRequestHead(QStringLiteral("/robots.txt"))), "sid"),
            QList<QByteArray>{"abc123"});

        for (int i = 0; i < int(paths.size()); ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            const Cookies sent = cookiesSent(m_server.lastRequestHead(paths[i]));
            EXPECT_EQ(valuesOf(sent, "sid"), QList<QByteArray>{"abc123"});
            EXPECT_EQ(valuesOf(sent, "robots"), QList<QByteArray>{"r"});
            EXPECT_EQ(sent.count("foreign"), 0u);
            const QList<QByteArray> shared = valuesOf(sent, "shared");
            ASSERT_EQ(shared.size(), 1);
            EXPECT_TRUE(sharedNear(shared[0], i)) << shared[0].toStdString();
            for (int k = 0; k < kGone; ++k) {
                const QByteArray name = "gone" + QByteArray::number(k);
                if (i + kApart <= goneAt(k)) {
                    EXPECT_EQ(valuesOf(sent, name), QList<QByteArray>{"x"}) << name.toStdString();
                }
                if (i >= goneAt(k) + kApart) {
                    EXPECT_EQ(sent.count(name), 0u) << name.toStdString();
                }
            }
            if (i >= kBriefFrom + kApart && i + kApart <= kBriefTo) {
                EXPECT_EQ(valuesOf(sent, "brief"), QList<QByteArray>{"b"});
            }
            if (i >= kBriefTo + kApart) {
                EXPECT_EQ(sent.count("brief"), 0u);
            }
            // Each cookie goes only where its path says: a page's own to that page alone (asked
            // for before it was set), the early ones to the late pages.
            const bool late = i >= kPages;
            qsizetype own = 0;
            for (const auto &[name, value] : sent)
                own += name.startsWith("own") ? 1 : 0;
            EXPECT_EQ(own, 0);
            for (int j = 0; j < kEarly; ++j) {
                const QByteArray n = QByteArray::number(j);
                EXPECT_EQ(valuesOf(sent, "early" + n),
                          late ? QList<QByteArray>{"e" + n} : QList<QByteArray>{})
                    << j;
            }
        }

        // The file holds every cookie set and not deleted, once, with the value set last.
        const QByteArray file = readFileBytes(saved);
        EXPECT_TRUE(file.startsWith("# Netscape HTTP Cookie File\n"));
        Cookies kept = cookiesSaved(file);
        const QList<QByteArray> shared = valuesOf(kept, "shared");
        ASSERT_EQ(shared.size(), 1);
        EXPECT_TRUE(sharedNear(shared[0], kPages)) << shared[0].toStdString();
        kept.erase("shared");
        Cookies expected = {{"sid", "abc123"}, {"foreign", "no"}, {"robots", "r"}};
        for (int i = 0; i < kPages; ++i) {
            const QByteArray n = QByteArray::number(i);
            expected.emplace("own" + n, "v" + n);
            if (i < kEarly)
                expected.emplace("early" + n, "e" + n);
        }
        EXPECT_EQ(kept, expected);
        EXPECT_EQ(readFileBytes(startFile), start);
    }
}

} // namespace
