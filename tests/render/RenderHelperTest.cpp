// SPDX-License-Identifier: MIT
// A helper that cannot be used ends the run with the run's failure message and a line that
// says why, and writes nothing; a helper that goes away in the middle of a run costs no page:
// the pages it had are loaded again by the next one, and only a page that keeps losing its
// helper fails.
#include "CliTool.h"
#include "RenderPages.h"
#include "support/LoopbackServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>

namespace {

// A stand-in helper: a shell script.
QString writeScript(const QTemporaryDir &dir, const char *name, const QByteArray &body)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The hello of a helper of the given version text (16 bytes), as printf writes it.
QByteArray printHello(const char *text)
{
    return QByteArray("printf '\\000\\000\\000\\025H\\000\\000\\000\\000") + text + "'\n";
}

struct BrokenHelper
{
    const char *name;
    QByteArray script; // empty: no file at all
    const char *reason;
};

class RenderHelper : public testing::TestWithParam<BrokenHelper>
{};

TEST_P(RenderHelper, IsNamedAndTheRunWritesNothing)
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/js"), scriptWrittenPage(1));
    QTemporaryDir dir;
    const QString helper = GetParam().script.isEmpty()
                               ? dir.filePath(QStringLiteral("no-such-helper"))
                               : writeScript(dir, "helper", GetParam().script);
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString list = dir.filePath(QStringLiteral("list.mvl"));
    writeBytes(list,
               listFileBytes(out, QStringLiteral("t"), {server.url("/js"), server.url("/js")}));
    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_RENDER_HELPER=") + helper};

    const ToolResult r = runTool({"run", list, "--render", "--yes"}, setup);
    EXPECT_EQ(r.exitCode, 2);
    // The run's failure message, then the reason, naming the helper.
    const QStringList lines = r.errText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << r.errText().toStdString();
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("書き込みファイルが正しく指定されていません"));
    EXPECT_TRUE(lines.last().contains(helper)) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QString::fromUtf8(GetParam().reason)))
        << lines.last().toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(server.requestCount(QStringLiteral("/js")), 0);

    const ToolResult converted = runTool({"convert", "--render", server.url("/js")}, setup);
    EXPECT_EQ(converted.exitCode, 2);
    EXPECT_EQ(converted.out, QByteArray());
    EXPECT_EQ(converted.errText().split(u'\n', Qt::SkipEmptyParts), QStringList{lines.last()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RenderHelper,
    testing::Values(BrokenHelper{"missing", {}, "が見つかりません（探した場所: "},
                    BrokenHelper{
                        "engine missing",
                        "echo 'morvane-render: error while loading shared libraries: "
                        "libQt6WebEngineCore.so.6: cannot open shared object file' >&2\nexit 127\n",
                        "がブラウザーエンジンを起動できませんでした（morvane-render: error while "
                        "loading shared libraries: libQt6WebEngineCore.so.6: cannot open shared "
                        "object file）。"},
                    BrokenHelper{"another version",
                                 printHello("morvane-render 0") + "exec cat >&2\n",
                                 "は別の版です。"}),
    [](const testing::TestParamInfo<BrokenHelper> &info) { return caseName(info.param.name); });

// A helper that ends after its hello, every time: each page is given to a new helper a few
// times, then fails.
TEST(RenderHelperGone, APageThatKeepsLosingItsHelperFails)
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/js"), scriptWrittenPage(1));
    QTemporaryDir dir;
    const QString helper = writeScript(dir, "helper", printHello("morvane-render 1") + "exit 0\n");
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString list = dir.filePath(QStringLiteral("list.mvl"));
    const QStringList urls = {server.url("/js"), server.url("/js")};
    writeBytes(list, listFileBytes(out, QStringLiteral("t"), urls));
    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_RENDER_HELPER=") + helper};

    const ToolResult r = runTool({"run", list, "--render", "--yes"}, setup);
    EXPECT_EQ(r.exitCode, 4) << r.errText().toStdString();
    EXPECT_EQ(readFileBytes(out),
              expectedOutput(QStringLiteral("t"), {{urls[0], QString()}, {urls[1], QString()}}));
}

// The real helper, killed (as the OOM killer does) while pages are loading in it, at the times
// given by the pages that are then being loaded.
struct HelperKills
{
    const char *name;
    int jobs;
    int pages;
    std::vector<int> killedDuring;
};

class RenderHelperKilled : public testing::TestWithParam<HelperKills>
{};

TEST_P(RenderHelperKilled, EveryPageKeepsItsText)
{
    LoopbackServer server;
    QStringList urls;
    QList<QPair<QString, QString>> expected;
    for (int i = 0; i < GetParam().pages; ++i) {
        // Answered late, so that a kill finds the page loading.
        LoopbackServer::Response page;
        page.body = scriptWrittenPage(i);
        page.headers = {{"Content-Type", "text/html"}};
        page.delayMs = 600;
        server.setRoute(QStringLiteral("/p%1").arg(i), page);
        urls << server.url(QStringLiteral("/p%1").arg(i));
        expected.append({urls.last(), renderedPage(i)});
    }
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    // The real helper under the same process id, which it notes first.
    const QString helper = writeScript(dir,
                                       "helper",
                                       "echo $$ >> '" + pids.toUtf8() + "'\nexec '"
                                           + QByteArray(MORVANE_RENDER_BINARY) + "'\n");
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString list = dir.filePath(QStringLiteral("list.mvl"));
    writeBytes(list, listFileBytes(out, QStringLiteral("t"), urls));
    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_RENDER_HELPER=") + helper};
    setup.timeoutMs = 240000;

    std::atomic<bool> runEnded{false};
    std::vector<QByteArray> killed;
    std::thread killer([&] {
        for (const int page : GetParam().killedDuring) {
            const QString path = QStringLiteral("/p%1").arg(page);
            while (!runEnded.load() && server.requestCount(path) == 0)
                QThread::msleep(10);
            // The page is in the helper now, waiting for its answer.
            QThread::msleep(200);
            const QList<QByteArray> started = readFileBytes(pids).trimmed().split('\n');
            if (runEnded.load() || (!killed.empty() && started.last() == killed.back()))
                return;
            killed.push_back(started.last());
            ::kill(pid_t(started.last().toInt()), SIGKILL);
        }
    });
    const ToolResult r
        = runTool({"run", list, "--render", "--jobs", QString::number(GetParam().jobs)}, setup);
    runEnded = true;
    killer.join();

    ASSERT_EQ(killed.size(), GetParam().killedDuring.size());
    // Without --yes and without a terminal, a page that failed would have cancelled the run.
    EXPECT_EQ(r.exitCode, 0) << r.errText().toStdString();
    EXPECT_EQ(readFileBytes(out), expectedOutput(QStringLiteral("t"), expected));
    EXPECT_EQ(withoutPerHostNotices(r.errText()), expectedLog(urls));
    // Each page that was loading when its helper was killed was loaded again.
    for (const int page : GetParam().killedDuring)
        EXPECT_EQ(server.requestCount(QStringLiteral("/p%1").arg(page)), 2) << page;
    EXPECT_EQ(readFileBytes(pids).trimmed().split('\n').size(), killed.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RenderHelperKilled,
    testing::Values(HelperKills{"one job, killed once", 1, 6, {2}},
                    HelperKills{"one job, killed three times", 1, 9, {1, 4, 7}},
                    HelperKills{"eight jobs, killed once", 8, 16, {3}},
                    HelperKills{"eight jobs, killed three times", 8, 24, {2, 12, 21}}),
    [](const testing::TestParamInfo<HelperKills> &info) { return caseName(info.param.name); });

} // namespace
