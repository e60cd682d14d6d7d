// SPDX-License-Identifier: MIT
// A few hostile cases through the real main window (offscreen), with the real event pump and a
// person's answers to the failure prompt scripted.
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "faults/FaultEnvironment.h"
#include "faults/HostileWeb.h"
#include "lists/Settings.h"
#include "run/DownLoadAll.h"
#include "support/FileBytes.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Stands in the output file before the run, so that a cancelled run can be shown to have left the
// earlier file untouched.
const QByteArray kOldOutput = "the output of an earlier run";

struct WindowCase
{
    // Must be a name from hostileCases(); hostileCase() throws on any other, also while gtest is
    // naming the tests.
    const char *hostile;
    MsgResult answer; // to the failure prompt, for the cases that fail
};

void PrintTo(const WindowCase &c, std::ostream *out)
{
    *out << c.hostile << (c.answer == MsgResult::Yes ? " Yes" : " No");
}

class WindowFaults : public testing::TestWithParam<WindowCase>
{
protected:
    // The time-outs must be in the environment before the test body makes its FMain. The page's
    // deadline is longer than the other two, so a silent server meets the one-second limit first.
    WindowFaults()
    {
        StartUp::setUpApplication(*qApp);
        clearProxies();
        // The window's Inet takes its time-outs from the environment when it is made.
        qputenv("MORVANE_CONNECT_TIMEOUT", "1");
        qputenv("MORVANE_LOW_SPEED_TIME", "1");
        qputenv("MORVANE_PAGE_TIMEOUT", "4");
        m_settings.WFile = m_dir.filePath(QStringLiteral("out.txt"));
        m_settings.FLine = QStringLiteral("敵対的なサーバー");
    }
    // Clears the time-outs so that later tests in the same process do not inherit them.
    ~WindowFaults() override
    {
        qunsetenv("MORVANE_CONNECT_TIMEOUT");
        qunsetenv("MORVANE_LOW_SPEED_TIME");
        qunsetenv("MORVANE_PAGE_TIMEOUT");
    }

    // Made before the constructor's body runs, so SSL_CERT_FILE is already set when the window is
    // made. The window is local to the test and goes before these members, to which it is given
    // references.
    HostileWeb m_web;
    QTemporaryDir m_dir;
    ProgramEnd m_end;
    Settings m_settings;
    ScriptedMessageUi m_ui;
};

TEST_P(WindowFaults, RunEndsAsTheAnswerSaysAndTheWindowStaysLive)
{
    const WindowCase wc = GetParam();
    const HostileCase c = hostileCase(wc.hostile);
    {
        QFile old(m_settings.WFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kOldOutput);
    }
    FMain w(m_settings, m_end, &m_ui, nullptr);
    w.show();
    const QString url = c.serve(m_web);
    w.appendUrl(m_web.firstUrl());
    w.appendUrl(url);
    w.appendUrl(m_web.lastUrl());
    if (c.fails)
        m_ui.answers = {wc.answer};

    // The window goes on handling its timers (and so its repaints) while a fetch waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &w, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    w.CmdStart->click();
    const qint64 elapsed = clock.elapsed();
    ticker.stop();

    QStringList texts;
    for (const auto &box : std::as_const(m_ui.shown))
        texts << box.text;
    const QByteArray output = readFileBytes(m_settings.WFile);
    const bool completes = !c.fails || wc.answer == MsgResult::Yes;
    if (completes) {
        const QString expected = m_web.expectedOutput(m_settings.FLine, url, c.text);
        EXPECT_EQ(output, TextCodec::fileText().encode(expected));
    } else {
        EXPECT_EQ(output, kOldOutput);
    }
    QStringList expectedTexts;
    if (c.fails)
        expectedTexts << DownloadRunner::failurePromptText(url);
    // A page that stays out after Yes is named in the completion box.
    expectedTexts << (!completes ? QStringLiteral("キャンセルされました")
                      : c.fails  ? DownloadRunner::completedText({url})
                                 : QStringLiteral("完了しました"));
    EXPECT_EQ(texts, expectedTexts);
    EXPECT_EQ(w.LblState->text(), DownloadRunner::idleCaption());
    // The boxes and the status line never show a password of a URL.
    for (const QString &shown : texts
                                    + QStringList{DownloadRunner::downloadingCaption(url),
                                                  DownloadRunner::convertingCaption(url)})
        EXPECT_FALSE(shown.contains(HostileWeb::password())) << shown.toStdString();

    const QByteArray passwd = HostileWeb::passwdMarker();
    ASSERT_FALSE(passwd.isEmpty());
    EXPECT_FALSE(output.contains(passwd));
    // Two fetches of a silent page at one second each, not two at the default minute.
    EXPECT_LT(elapsed, 20'000);
    if (elapsed >= 1000) {
        EXPECT_GE(ticks, int(elapsed / 50 / 4))
            << "the window stood still for " << elapsed << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Window,
                         WindowFaults,
                         testing::Values(WindowCase{"SilentServer", MsgResult::Yes},
                                         WindowCase{"SilentServer", MsgResult::No},
                                         WindowCase{"StallAfterHead", MsgResult::Yes},
                                         WindowCase{"RedirectToFile", MsgResult::Yes},
                                         WindowCase{"SelfSignedTls", MsgResult::Yes},
                                         WindowCase{"GigabyteChunked", MsgResult::No},
                                         WindowCase{"MillionTagLines", MsgResult::No},
                                         WindowCase{"PasswordOfARefusedPage", MsgResult::Yes},
                                         WindowCase{"PasswordOfARefusedPage", MsgResult::No},
                                         WindowCase{"PasswordOfAServedPage", MsgResult::Yes}),
                         [](const auto &info) {
                             const char *answer = !hostileCase(info.param.hostile).fails
                                                      ? "_NoPrompt"
                                                  : info.param.answer == MsgResult::Yes ? "_Yes"
                                                                                        : "_No";
                             return std::string(info.param.hostile) + answer;
                         });

} // namespace
