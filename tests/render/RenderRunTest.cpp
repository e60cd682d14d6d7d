// SPDX-License-Identifier: MIT
// morvane-cli run --render and convert --render with the real helper: a page whose text a script
// writes comes out with that text, and nothing else a user can see changes (the same log, the same
// file for any number of jobs); a page that never settles is taken at its deadline; what a page
// may not do (dialogs, pop-ups, downloads, leaving the web) it cannot; nothing is left in HOME.
#include "CliTool.h"
#include "RenderPages.h"
#include "base/TextCodec.h"
#include "run/Df.h"
#include "support/CountingPump.h"
#include "support/FaultServer.h"
#include "support/LoopbackServer.h"
#include "text/PageText.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

class RenderRun : public testing::Test
{
protected:
    QString url(const QString &path) const { return m_server.url(path); }

    struct Run
    {
        ToolResult result;
        QByteArray file;
        qint64 elapsedMs = 0;
        // What the run left in its HOME, which was empty before it.
        QStringList leftInHome;
    };

    Run run(const QStringList &urls, const QStringList &options, const QStringList &env = {})
    {
        const QString out = m_work.filePath(QStringLiteral("out-%1.txt").arg(m_runs));
        const QString list = m_work.filePath(QStringLiteral("list-%1.mvl").arg(m_runs));
        ++m_runs;
        writeBytes(list, listFileBytes(out, QStringLiteral("題名"), urls));
        QTemporaryDir home;
        EXPECT_TRUE(home.isValid());
        ToolSetup setup;
        setup.environment = env;
        setup.environment << QStringLiteral("HOME=") + home.path()
                          << QStringLiteral("XDG_CONFIG_HOME=") + home.path() + "/.config"
                          << QStringLiteral("XDG_CACHE_HOME=") + home.path() + "/.cache"
                          << QStringLiteral("XDG_DATA_HOME=") + home.path() + "/.local/share"
                          << QStringLiteral("XDG_STATE_HOME=") + home.path() + "/.local/state";
        Run r;
        QElapsedTimer clock;
        clock.start();
        r.result = runTool(QStringList{QStringLiteral("run")} + options + QStringList{list}, setup);
        r.elapsedMs = clock.elapsed();
        r.file = readFileBytes(out);
        r.leftInHome = filesUnder(home.path());
        EXPECT_TRUE(r.result.finished);
        EXPECT_EQ(r.result.tmpLeftovers, QStringList());
        return r;
    }

    LoopbackServer m_server;
    QTemporaryDir m_work;
    int m_runs = 0;
};

TEST_F(RenderRun, ScriptWrittenTextComesOutOnlyWhenRendered)
{
    m_server.setPage(QStringLiteral("/js"), scriptWrittenPage(7));
    const QStringList urls = {url("/js")};

    const Run fetched = run(urls, {});
    EXPECT_EQ(fetched.result.exitCode, 0) << fetched.result.errText().toStdString();
    EXPECT_EQ(fetched.file,
              expectedOutput(QStringLiteral("題名"), {{urls[0], QString(scriptWrittenPage(7))}}));
    EXPECT_FALSE(fetched.file.contains("rendered text"));

    const Run rendered = run(urls, {QStringLiteral("--render")});
    EXPECT_EQ(rendered.result.exitCode, 0) << rendered.result.errText().toStdString();
    EXPECT_EQ(rendered.file, expectedOutput(QStringLiteral("題名"), {{urls[0], renderedPage(7)}}));
    // The same captions and messages as a run that fetches.
    EXPECT_EQ(rendered.result.errText(), expectedLog(urls));
    EXPECT_EQ(rendered.leftInHome, QStringList());

    ToolSetup setup;
    const ToolResult converted = runTool({"convert", "--render", urls[0]}, setup);
    EXPECT_EQ(converted.exitCode, 0) << converted.errText().toStdString();
    CountingPump pump;
    EXPECT_EQ(converted.out,
              TextCodec(TextCodec::kDefaultName).encode(Df::HtmlToText(renderedPage(7), pump)));
}

// --text takes the rendered document as it takes a fetched page: the run's file and convert's
// text are the mode's text of what the engine holds.
TEST_F(RenderRun, TheTextModeConvertsTheRenderedDocument)
{
    m_server.setPage(QStringLiteral("/js"), scriptWrittenPage(3));
    const QStringList urls = {url("/js")};
    const Run rendered = run(
        urls, {QStringLiteral("--render"), QStringLiteral("--text"), QStringLiteral("article")});
    EXPECT_EQ(rendered.result.exitCode, 0) << rendered.result.errText().toStdString();
    EXPECT_EQ(
        rendered.file,
        expectedOutput(QStringLiteral("題名"), {{urls[0], renderedPage(3)}}, TextMode::Article));

    const ToolResult converted = runTool({"convert", "--render", "--text", "full", urls[0]});
    EXPECT_EQ(converted.exitCode, 0) << converted.errText().toStdString();
    EXPECT_EQ(converted.out, PageText::fullText(renderedPage(3)).replace("\r\n", "\n").toUtf8());
}

// A page that keeps changing is taken as it stands at the page deadline; one that has not loaded
// by then (an image that never comes) fails, as a fetch that does not come in whole in its time.
TEST_F(RenderRun, PagesEndAtTheDeadline)
{
    m_server.setPage(QStringLiteral("/ticking"),
                     "<html><body>start<script>let n = 0; setInterval(() => { "
                     "document.body.textContent = 'tick ' + (n++); }, 20);</script></body></html>");
    LoopbackServer::Response stalled;
    stalled.headers = {{"Content-Type", "image/png"}, {"Content-Length", "1000"}};
    stalled.body = QByteArray(1000, 'x');
    stalled.stallAfterBytes = 10;
    m_server.setRoute(QStringLiteral("/stall.png"), stalled);
    m_server.setPage(QStringLiteral("/loading"),
                     "<html><body><img src=\"/stall.png\"></body></html>");
    m_server.setPage(QStringLiteral("/js"), scriptWrittenPage(1));
    const QStringList urls = {url("/ticking"), url("/loading"), url("/js")};

    const Run r = run(urls,
                      {QStringLiteral("--render"), QStringLiteral("--yes")},
                      {QStringLiteral("MORVANE_PAGE_TIMEOUT=3")});
    EXPECT_EQ(r.result.exitCode, 4) << r.result.errText().toStdString();
    EXPECT_TRUE(r.result.errText().contains(
        QStringLiteral("受け取れなかったので（ブラウザエンジンで読み込めません）空のページにしまし"
                       "た: ")
        + urls[1]))
        << r.result.errText().toStdString();
    const QRegularExpressionMatch tick
        = QRegularExpression(QStringLiteral("tick \\d+")).match(QString::fromLatin1(r.file));
    ASSERT_TRUE(tick.hasMatch()) << r.file.toStdString();
    EXPECT_EQ(
        r.file,
        expectedOutput(
            QStringLiteral("題名"),
            {{urls[0],
              QStringLiteral("<html><head></head><body>%1</body></html>").arg(tick.captured())},
             {urls[1], QString()},
             {urls[2], renderedPage(1)}}));
    // The ticking page waited for its whole deadline, the loading one for its own, and the one
    // that settles did not; nor did the run wait for the default of five minutes.
    EXPECT_GE(r.elapsedMs, 6000);
    EXPECT_LT(r.elapsedMs, 60000);
}

// Pages whose scripts write them after the load, each in its own way, come out whole, as does a
// page that needs nothing after its load, and one whose interval never ends (it is taken once the
// interval no longer holds it, long before the deadline). One job goes through them in order, in
// the same page of the engine; three jobs give the same file.
TEST_F(RenderRun, PagesWrittenAfterTheLoadComeOutWhole)
{
    struct LatePage
    {
        const char *name;
        QByteArray script; // run in the page's body; it leaves the body holding `text`
        QString text;
    };
    const std::vector<LatePage> pages = {
        {"a timer of 100 ms",
         "setTimeout(() => { document.body.textContent = ['timer', 100].join(' '); }, 100);",
         "timer 100"},
        {"a timer of 900 ms",
         "setTimeout(() => { document.body.textContent = ['timer', 900].join(' '); }, 900);",
         "timer 900"},
        {"fetch() of a slow answer",
         "fetch('/slow').then(r => r.text()).then(t => { document.body.textContent = t; });",
         "slow answer"},
        {"XMLHttpRequest of a slow answer",
         "const x = new XMLHttpRequest(); x.open('GET', '/slow');"
         "x.onload = () => { document.body.textContent = 'xhr ' + x.responseText; }; x.send();",
         "xhr slow answer"},
        {"a chain of three timers of 350 ms that writes at its end",
         "setTimeout(() => setTimeout(() => setTimeout(() => {"
         "  document.body.textContent = ['chain', 3].join(' '); }, 350), 350), 350);",
         "chain 3"},
        {"animation frames",
         "requestAnimationFrame(() => requestAnimationFrame(() => {"
         "  document.body.textContent = ['two', 'frames'].join(' '); }));",
         "two frames"},
        {"a script added by the load's handler",
         "addEventListener('load', () => { const s = document.createElement('script');"
         "  s.src = '/late.js'; document.head.appendChild(s); });",
         "added script"},
        {"an interval that writes once and runs on",
         "let n = 0; setInterval(() => { if (n++ === 0)"
         "  document.body.textContent = ['interval', 'once'].join(' '); }, 50);",
         "interval once"},
    };
    LoopbackServer::Response slow;
    slow.headers = {{"Content-Type", "text/plain"}};
    slow.body = "slow answer";
    slow.delayMs = 300;
    m_server.setRoute(QStringLiteral("/slow"), slow);
    LoopbackServer::Response late = slow;
    late.headers = {{"Content-Type", "text/javascript"}};
    late.body = "document.body.textContent = ['added', 'script'].join(' ');";
    m_server.setRoute(QStringLiteral("/late.js"), late);
    m_server.setPage(QStringLiteral("/static"), "<html><body>static text</body></html>");

    QStringList urls = {url("/static")};
    QList<QPair<QString, QString>> expected
        = {{urls[0], QStringLiteral("<html><head></head><body>static text</body></html>")}};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString path = QStringLiteral("/late%1").arg(i);
        m_server.setPage(path,
                         "<html><head></head><body><p>skeleton</p><script>" + pages[i].script
                             + "</script></body></html>");
        urls << url(path);
        expected.append(
            {urls.last(),
             QStringLiteral("<html><head></head><body>%1</body></html>").arg(pages[i].text)});
    }

    const Run one = run(urls,
                        {QStringLiteral("--render"), QStringLiteral("--jobs"), QStringLiteral("1")},
                        {QStringLiteral("MORVANE_PAGE_TIMEOUT=60")});
    EXPECT_EQ(one.result.exitCode, 0) << one.result.errText().toStdString();
    const QByteArray want = expectedOutput(QStringLiteral("題名"), expected);
    if (one.file != want) {
        // Name the pages that did not come whole.
        for (std::size_t i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(one.file.contains(
                QStringLiteral("--%1--\r\n%2").arg(urls[qsizetype(i) + 1], pages[i].text).toUtf8()))
                << pages[i].name;
    }
    EXPECT_EQ(one.file, want);
    EXPECT_LT(one.elapsedMs, 60000);

    const Run three
        = run(urls, {QStringLiteral("--render"), QStringLiteral("--jobs"), QStringLiteral("3")});
    EXPECT_EQ(three.result.exitCode, 0) << three.result.errText().toStdString();
    EXPECT_EQ(three.file, want);
}

// A page loaded after another in the same page of the engine sees nothing that the one before kept
// for its tab: neither its session storage nor its window's name.
TEST_F(RenderRun, APageSeesNothingOfThePageBeforeIt)
{
    m_server.setPage(QStringLiteral("/first"),
                     "<html><body><script>sessionStorage.setItem('seen', 'yes');"
                     "window.name = 'named'; document.body.textContent = 'first';"
                     "</script></body></html>");
    m_server.setPage(QStringLiteral("/second"),
                     "<html><body><script>document.body.textContent = ['second',"
                     " sessionStorage.getItem('seen') || 'fresh', window.name || 'unnamed']"
                     ".join(' ');</script></body></html>");
    const QStringList urls = {url("/first"), url("/second"), url("/second")};
    const Run r = run(urls, {"--render", "--jobs", "1"});
    EXPECT_EQ(r.result.exitCode, 0) << r.result.errText().toStdString();
    const QString second
        = QStringLiteral("<html><head></head><body>second fresh unnamed</body></html>");
    EXPECT_EQ(
        r.file,
        expectedOutput(QStringLiteral("題名"),
                       {{urls[0], QStringLiteral("<html><head></head><body>first</body></html>")},
                        {urls[1], second},
                        {urls[2], second}}));
}

// Pages delayed differently, duplicates and a page that fails: four jobs give one job's file and
// log, and that file holds every page as rendered.
TEST_F(RenderRun, FourJobsGiveTheFileOfOne)
{
    QStringList urls;
    QList<QPair<QString, QString>> expected;
    for (int i = 0; i < 10; ++i) {
        LoopbackServer::Response page;
        page.body = scriptWrittenPage(i, 50 + 40 * (i % 4));
        page.headers = {{"Content-Type", "text/html"}};
        page.delayMs = 20 * (i % 3);
        m_server.setRoute(QStringLiteral("/p%1").arg(i), page);
    }
    LoopbackServer::Response gone;
    gone.status = 404;
    gone.body = "<p>not here</p>";
    m_server.setRoute(QStringLiteral("/dead"), gone);
    for (int i : {0, 1, 2, 3, 1, 4, 5, 6, 7, 8, 9, 0}) {
        urls << url(QStringLiteral("/p%1").arg(i));
        expected.append({urls.last(), renderedPage(i)});
        if (i == 4) {
            urls << url("/dead");
            expected.append({urls.last(), QString()});
        }
    }

    const Run one = run(urls, {"--render", "--yes", "--jobs", "1"});
    const Run four = run(urls, {"--render", "--yes", "--jobs", "4"});
    EXPECT_EQ(one.result.exitCode, 4) << one.result.errText().toStdString();
    EXPECT_EQ(four.result.exitCode, 4) << four.result.errText().toStdString();
    EXPECT_EQ(one.file, expectedOutput(QStringLiteral("題名"), expected));
    EXPECT_EQ(four.file, one.file);
    int notices = 0;
    EXPECT_EQ(withoutPerHostNotices(four.result.errText(), &notices)
                  .replace(QStringLiteral("list-1"), QStringLiteral("list-0")),
              one.result.errText());
    EXPECT_LE(notices, 1);
    EXPECT_EQ(four.leftInHome, QStringList());
}

// Script dialogs answer at once as if cancelled (prompt() gives null, which join() leaves out)
// and pop-ups are refused, so the page goes on; a download, a page that leads out of the web, an
// HTTP failure and an untrusted certificate are failed pages, and nothing is left in HOME.
TEST_F(RenderRun, WhatAPageMayNotDoItCannot)
{
    m_server.setPage(QStringLiteral("/dialogs"),
                     "<html><body><script>alert('a'); const c = confirm('b'); "
                     "const p = prompt('c', 'd'); const w = window.open('/popup'); "
                     "document.body.textContent = ['after', c, p, w === null].join(' ');"
                     "</script></body></html>");
    m_server.setPage(QStringLiteral("/popup"), "<p>popup</p>");
    LoopbackServer::Response download;
    download.headers = {{"Content-Type", "application/octet-stream"},
                        {"Content-Disposition", "attachment; filename=\"page.bin\""}};
    download.body = "not a page";
    m_server.setRoute(QStringLiteral("/download"), download);
    LoopbackServer::Response outOfTheWeb;
    outOfTheWeb.status = 302;
    outOfTheWeb.headers = {{"Location", "file:///etc/hostname"}};
    m_server.setRoute(QStringLiteral("/to-file"), outOfTheWeb);
    LoopbackServer::Response failing;
    failing.status = 500;
    failing.body = "<p>server error</p>";
    m_server.setRoute(QStringLiteral("/failing"), failing);
    // A certificate that no store trusts; the engine's certificate database must not reach HOME.
    FaultServer tls(FaultServer::Transport::Tls);
    tls.setRoute(QStringLiteral("/tls"), FaultServer::page("<p>over tls</p>"));
    const QStringList urls = {url("/dialogs"),
                              url("/download"),
                              url("/to-file"),
                              url("/failing"),
                              tls.url(QStringLiteral("/tls")),
                              url("/dialogs")};

    const Run r = run(urls, {"--render", "--yes", "--jobs", "2"});
    EXPECT_EQ(r.result.exitCode, 4) << r.result.errText().toStdString();
    const QString after
        = QStringLiteral("<html><head></head><body>after false  true</body></html>");
    EXPECT_EQ(r.file,
              expectedOutput(QStringLiteral("題名"),
                             {{urls[0], after},
                              {urls[1], QString()},
                              {urls[2], QString()},
                              {urls[3], QString()},
                              {urls[4], QString()},
                              {urls[5], after}}));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/popup")), 0);
    EXPECT_EQ(r.leftInHome, QStringList());
}

// A page whose script wants more memory than a page is given (here 2 GiB of numbers) ends its
// renderer: it fails as a page, in the end, and the pages beside it keep their text.
TEST_F(RenderRun, APageThatWantsTooMuchMemoryFails)
{
    m_server.setPage(QStringLiteral("/greedy"),
                     "<html><body><p>start</p><script>const kept = [];"
                     "for (let i = 0; i < 256; ++i) kept.push(new Array(1 << 20).fill(i + 0.5));"
                     "document.body.textContent = 'kept ' + kept.length;</script></body></html>");
    m_server.setPage(QStringLiteral("/js"), scriptWrittenPage(2));
    const QStringList urls = {url("/js"), url("/greedy"), url("/js")};

    const Run r = run(urls, {"--render", "--yes", "--jobs", "2"});
    EXPECT_EQ(r.result.exitCode, 4) << r.result.errText().toStdString();
    EXPECT_TRUE(r.result.errText().contains(
        QStringLiteral("受け取れなかったので（ブラウザエンジンで読み込めません）空のページにしまし"
                       "た: ")
        + urls[1]))
        << r.result.errText().toStdString();
    EXPECT_EQ(r.file,
              expectedOutput(
                  QStringLiteral("題名"),
                  {{urls[0], renderedPage(2)}, {urls[1], QString()}, {urls[2], renderedPage(2)}}));
}

} // namespace
