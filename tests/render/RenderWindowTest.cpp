// SPDX-License-Identifier: MIT
// The main window's run with MORVANE_RENDER=1: pages go through the real helper, and the run
// shows and writes what a run that fetches would, with the rendered text.
#include "CliTool.h"
#include "RenderPages.h"
#include "base/ProgramEnd.h"
#include "lists/Settings.h"
#include "run/DownLoadAll.h"
#include "support/CountingPump.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The environment of the window's run, for one test.
class RenderingWindow : public testing::Test
{
protected:
    RenderingWindow()
    {
        qputenv("MORVANE_RENDER", "1");
        qputenv("MORVANE_RENDER_HELPER", MORVANE_RENDER_BINARY);
        m_settings.WFile = m_dir.filePath(QStringLiteral("out.txt"));
        m_settings.FLine = QStringLiteral("T");
    }
    ~RenderingWindow() override
    {
        qunsetenv("MORVANE_RENDER");
        qunsetenv("MORVANE_RENDER_HELPER");
    }

    LoopbackServer m_server;
    QTemporaryDir m_dir;
    Settings m_settings;
    ProgramEnd m_end;
    ScriptedMessageUi m_ui;
    CountingPump m_pump;
};

TEST_F(RenderingWindow, RunRendersEachPageWithTheSameCaptions)
{
    m_server.setPage(QStringLiteral("/a"), scriptWrittenPage(1));
    m_server.setPage(QStringLiteral("/b"), scriptWrittenPage(2, 50));
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    const QStringList urls = {m_server.url("/a"), m_server.url("/b"), m_server.url("/a")};
    for (const QString &url : urls)
        w.appendUrl(url);
    QStringList captionAtBox;
    m_ui.onShow = [&](const ScriptedMessageUi::Shown &) {
        captionAtBox << w.LblState->text();
    };

    w.CmdStart_Click();

    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("完了しました"));
    EXPECT_EQ(captionAtBox, QStringList{DownloadRunner::convertingCaption(urls[2])});
    EXPECT_EQ(w.LblState->text(), QStringLiteral("状態: 待機"));
    EXPECT_EQ(
        readFileBytes(m_settings.WFile),
        expectedOutput(
            QStringLiteral("T"),
            {{urls[0], renderedPage(1)}, {urls[1], renderedPage(2)}, {urls[2], renderedPage(1)}}));
}

// Without the helper the window's run ends with its failure message and writes nothing.
TEST_F(RenderingWindow, MissingHelperFailsTheRun)
{
    qputenv("MORVANE_RENDER_HELPER", QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));
    m_server.setPage(QStringLiteral("/a"), scriptWrittenPage(1));
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.appendUrl(m_server.url("/a"));

    w.CmdStart_Click();

    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("書き込みファイルが正しく指定されていません"));
    EXPECT_FALSE(QFile::exists(m_settings.WFile));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/a")), 0);
}

} // namespace
