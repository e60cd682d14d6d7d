// SPDX-License-Identifier: MIT
// morvane-cli run on a pseudo-terminal (pty_run.py): the failure prompt answered by typing, and
// the live progress line.
#include "CliTool.h"
#include "cli/Console.h"
#include "run/DownLoadAll.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Why a page of the refusing port cannot be fetched.
const QString kRefused = QStringLiteral("接続を拒否されました");

// The fixture serves these bytes and the expected files are built from the same constant, so a
// change here moves both sides of the comparison together.
const QString kPage = QStringLiteral("<html><body><p>端末のテスト</p></body></html>");

// Each test gets a fresh server, refusing port and work folder. A test writes a list file with
// writeList(), has runTool() start the tool with ptyOptions that steer the terminal, and reads the
// screen through shown(). The list names m_output, so a run needs no -o.
class Terminal : public testing::Test
{
protected:
    Terminal()
    {
        m_server.setPage(QStringLiteral("/page.html"), kPage.toUtf8(), "text/html; charset=utf-8");
        // Only the names are made here. Neither file exists until a run writes it, so finding one
        // afterwards shows that a run got that far.
        m_output = m_work.filePath(QStringLiteral("out.txt"));
        m_log = m_work.filePath(QStringLiteral("log.txt"));
    }

    // The list carries the title 題名 and the output path. Each call writes the same list.mvl, so a
    // test has one list at a time.
    QString writeList(const QStringList &urls)
    {
        const QString list = m_work.filePath(QStringLiteral("list.mvl"));
        writeBytes(list, listFileBytes(m_output, QStringLiteral("題名"), urls));
        return list;
    }

    // What the terminal showed, with the terminal's CR LF for a line end read back as LF: a CR
    // that is left is the tool's own (the live line going back to its start).
    static QString shown(const ToolResult &result)
    {
        // Only the pair is replaced: "\rA\x1b[K\r\n" becomes "\rA\x1b[K\n", and the CR before A
        // stays for the tests to split on.
        return QString::fromUtf8(result.out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    LoopbackServer m_server;
    RefusingPort m_dead;
    // Deletes the folder and what the runs left in it when the test ends.
    QTemporaryDir m_work;
    QString m_output;
    QString m_log;
};

// The dead URL comes first, so the question is asked before the good page has been written
// anywhere. A "no" must then leave no output at all.
TEST_F(Terminal, TheFailurePromptIsAnsweredByTyping)
{
    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    const QStringList urls = {dead, m_server.url(QStringLiteral("/page.html"))};
    // A page passed as empty has an empty body here, which leaves its separator line in the file,
    // followed by the good page as usual.
    const QByteArray written
        = expectedOutput(QStringLiteral("題名"), {{urls[0], {}}, {urls[1], kPage}});
    const struct
    {
        const char *name;
        QStringList answers; // none left: Ctrl-D
        int exitCode;
        // How often the question shows. An answer that is neither yes nor no asks again, so
        // "maybe", "y" gives 2. The second fetch after a yes fails too but must not ask again, so
        // "y" gives 1.
        int prompts;
    } cases[] = {
        // Yes fetches the dead URL again, which leaves it an empty page: 4.
        {"y", {"y"}, 4, 1},
        {"yes", {"Yes"}, 4, 1},
        {"はい", {"はい"}, 4, 1},
        {"n", {"n"}, 1, 1},
        {"いいえ", {"いいえ"}, 1, 1},
        {"something else, then y", {"maybe", "y"}, 4, 2},
        {"end of input", {}, 1, 1},
    };
    const QString list = writeList(urls);
    for (const auto &c : cases) {
        // The cases share one output path. A file left by a "yes" case would make the next "no"
        // case fail its check for a missing file.
        QFile::remove(m_output);
        ToolSetup setup;
        setup.ptyOptions = QStringList{QStringLiteral("--timeout"), QStringLiteral("60")};
        for (const QString &answer : c.answers)
            setup.ptyOptions << QStringLiteral("--answer") << answer;
        const ToolResult result = runTool({QStringLiteral("run"), list}, setup);
        const QString screen = shown(result);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ":\n" << screen.toStdString();
        EXPECT_EQ(screen.count(QStringLiteral("(y/n)")), c.prompts) << c.name;
        EXPECT_TRUE(
            screen.contains(Console::displayText(DownloadRunner::failurePromptText(dead, kRefused))
                            + QStringLiteral(" (y/n) ")))
            << c.name;
        // Status 4 comes with a complete file. The other cases expect the marker "<missing>" from
        // readFileBytes, so a cancelled run may not leave even an empty file.
        EXPECT_EQ(readFileBytes(m_output), c.exitCode == 4 ? written : QByteArray("<missing>"))
            << c.name;
        const QString done
            = Console::displayText(DownloadRunner::completedText({dead}, 0, {kRefused}));
        const QString last = c.exitCode == 4 ? done : QStringLiteral("キャンセルされました");
        // The closing message must be the last thing on the screen, whether the run finished or
        // was cancelled.
        EXPECT_TRUE(screen.endsWith(last + u'\n')) << c.name << ":\n" << screen.toStdString();
        EXPECT_EQ(result.tmpLeftovers, QStringList()) << c.name;
    }
}

// Standard error goes to a file here while the terminal stays attached. The question must appear
// on the terminal, and the log must still record the question and its answer.
TEST_F(Terminal, WithTheLogInAFileTheQuestionIsStillAskedOnTheTerminal)
{
    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    const QStringList urls = {m_server.url(QStringLiteral("/page.html")), dead};
    ToolSetup setup;
    setup.ptyOptions = QStringList{
        QStringLiteral("--stderr-file"), m_log, QStringLiteral("--answer"), QStringLiteral("y")};
    // A refused connection is tried once: the log holds the captions alone.
    const ToolResult result
        = runTool({QStringLiteral("run"), writeList(urls), QStringLiteral("--retries=0")}, setup);
    EXPECT_EQ(result.exitCode, 4) << shown(result).toStdString();

    // The captions went to the log file, so nothing may stand before the question on the screen.
    // The typed y follows it.
    const QString prompt = Console::displayText(DownloadRunner::failurePromptText(dead, kRefused));
    EXPECT_TRUE(shown(result).startsWith(prompt + QStringLiteral(" (y/n) y\n")))
        << shown(result).toStdString();
    const QString log = QString::fromUtf8(readFileBytes(m_log));
    const QString counter = QStringLiteral("[2/2] ");
    // The dead URL's downloading caption comes twice, once before the question and once for the
    // fetch that the yes starts. The converting caption follows even though the page is empty. The
    // whole log is compared, so an extra line fails too.
    EXPECT_EQ(log,
              QStringLiteral("[1/2] ") + DownloadRunner::downloadingCaption(urls[0]) + u'\n'
                  + QStringLiteral("[1/2] ") + DownloadRunner::convertingCaption(urls[0]) + u'\n'
                  + counter + DownloadRunner::downloadingCaption(dead) + u'\n' + prompt
                  + QStringLiteral(" → はい\n") + counter + DownloadRunner::downloadingCaption(dead)
                  + u'\n' + counter
                  + QStringLiteral("受け取れなかったので（接続を拒否されました）空のページにしま"
                                   "した: ")
                  + dead + u'\n' + counter + DownloadRunner::convertingCaption(dead) + u'\n'
                  + QStringLiteral("完了しました\n受け取れなかった1ページは空のページ（区切りの"
                                   "行だけ）にしました。\n")
                  + dead + QStringLiteral("（接続を拒否されました）\n"));
}

TEST_F(Terminal, ProgressIsOneLiveLineWithinTheWidth)
{
    // Captions longer than the terminal is wide.
    QStringList urls;
    for (int i = 1; i <= 3; ++i) {
        // The path alone is 88 characters (3 + 80 + 5), and the number at its start keeps the
        // three URLs apart.
        const QString path = QStringLiteral("/%1/").arg(i) + QString(80, u'x') + ".html";
        m_server.setPage(path, kPage.toUtf8(), "text/html; charset=utf-8");
        urls << m_server.url(path);
    }

    const struct
    {
        int columns;
        QString full; // the bar at the end
    } cases[] = {{60, QStringLiteral("[##########] 3/3")},
                 {100, QStringLiteral("[####################] 3/3")}};
    for (const auto &[columns, full] : cases) {
        ToolSetup setup;
        setup.ptyOptions = QStringList{QStringLiteral("--columns"), QString::number(columns)};
        const ToolResult result = runTool({QStringLiteral("run"), writeList(urls)}, setup);
        const QString screen = shown(result);
        EXPECT_EQ(result.exitCode, 0) << screen.toStdString();
        EXPECT_TRUE(QFileInfo::exists(m_output));

        // Every caption rewrites the same line; one line end closes it before the end message.
        const qsizetype end = screen.indexOf(QStringLiteral("完了しました"));
        // indexOf gives -1 when the message is missing, and 0 would mean that no live line came
        // before it.
        ASSERT_GT(end, 0) << screen.toStdString();
        EXPECT_EQ(screen.mid(end), QStringLiteral("完了しました\n"));
        const QString live = screen.left(end);
        // ESC [ K erases from the cursor to the line's end, so a shorter caption leaves nothing of
        // a longer one behind.
        ASSERT_TRUE(live.endsWith(QStringLiteral("\x1b[K\n"))) << live.toStdString();
        EXPECT_EQ(live.count(u'\n'), 1);
        // The final LF goes first, or the last piece would not end in the erase sequence. As the
        // text starts with a CR, the split gives an empty first piece, which is taken off below.
        QStringList lines = live.chopped(1).split(u'\r');
        ASSERT_EQ(lines.takeFirst(), QString()) << "the line starts with a CR";
        // Three pages with two captions each, downloading and then converting.
        ASSERT_EQ(lines.size(), 6) << live.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            ASSERT_TRUE(lines[i].endsWith(QStringLiteral("\x1b[K"))) << lines[i].toStdString();
            // The erase sequence is three characters and takes no room on the screen, so it is cut
            // before measuring.
            const QString line = lines[i].chopped(3);
            // At 60 columns the width must be 57 to 59. The last column stays free, and the
            // caption may not be cut shorter than it needs to be.
            EXPECT_LT(Console::displayWidth(line), columns) << line.toStdString();
            EXPECT_GE(Console::displayWidth(line), columns - 3) << line.toStdString();
            // Captions come in pairs: i = 0 and 1 belong to page 1, 2 and 3 to page 2, 4 and 5 to
            // page 3.
            const int item = int(i / 2) + 1;
            // The start of the URL and the caption's closing words must both survive, so a long
            // caption loses its middle.
            EXPECT_TRUE(line.contains(QStringLiteral("] %1/3 状態: http://").arg(item)))
                << line.toStdString();
            EXPECT_TRUE(line.endsWith(i % 2 == 0 ? QStringLiteral(" をダウンロード中")
                                                 : QStringLiteral(" のHTML解析中")))
                << line.toStdString();
        }
        // The bar is already full while the last page is being converted, not only after it.
        EXPECT_TRUE(lines.last().startsWith(full)) << lines.last().toStdString();
        EXPECT_EQ(result.tmpLeftovers, QStringList());
    }
}

// A terminal that takes no control sequences (TERM=dumb, as an editor's shell buffer) gets none:
// each caption goes back to the line's start and covers what is left of a longer one with blanks.
TEST_F(Terminal, ADumbTerminalGetsNoControlSequences)
{
    QStringList urls;
    // Going from 60 to 2 makes a caption shorter than the one before and needs blanks; going from
    // 2 to 30 makes it longer again.
    for (const int length : {60, 2, 30}) {
        const QString path = u'/' + QString(length, u'x') + QStringLiteral(".html");
        m_server.setPage(path, kPage.toUtf8(), "text/html; charset=utf-8");
        urls << m_server.url(path);
    }
    ToolSetup setup;
    // The longest path is 66 characters, so at this width the captions have room for whole URLs
    // and their lengths really differ.
    setup.ptyOptions = QStringList{QStringLiteral("--columns"), QStringLiteral("200")};
    setup.environment << QStringLiteral("TERM=dumb");
    const ToolResult result = runTool({QStringLiteral("run"), writeList(urls)}, setup);
    const QString screen = shown(result);
    EXPECT_EQ(result.exitCode, 0) << screen.toStdString();
    EXPECT_FALSE(screen.contains(u'\x1b')) << screen.toStdString();

    // The LF is part of the search, so left(end) stops before it and nothing has to be chopped off
    // before the split.
    const qsizetype end = screen.indexOf(QStringLiteral("\n完了しました\n"));
    ASSERT_GT(end, 0) << screen.toStdString();
    QStringList lines = screen.left(end).split(u'\r');
    ASSERT_EQ(lines.takeFirst(), QString()) << "the line starts with a CR";
    ASSERT_EQ(lines.size(), 6) << screen.toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The caption, then as many blanks as the line before had more columns.
        const QString caption = QString(lines[i]).remove(QRegularExpression(QStringLiteral(" +$")));
        // The line before is measured without its own blanks, because only its caption has to be
        // covered. With captions of 100, 40 and 60 columns, the second line is padded to 100 and
        // the third stays at 60.
        const QString before
            = QString(lines[i - 1]).remove(QRegularExpression(QStringLiteral(" +$")));
        EXPECT_TRUE(caption.endsWith(i % 2 == 0 ? QStringLiteral(" をダウンロード中")
                                                : QStringLiteral(" のHTML解析中")))
            << lines[i].toStdString();
        EXPECT_EQ(Console::displayWidth(lines[i]),
                  std::max(Console::displayWidth(caption), Console::displayWidth(before)))
            << lines[i].toStdString();
    }
}

// A silent screen alone could also mean that nothing ran, so the exit status and the output file
// are checked with it.
TEST_F(Terminal, QuietShowsNoLiveLine)
{
    const QStringList urls = {m_server.url(QStringLiteral("/page.html"))};
    ToolSetup setup;
    setup.ptyOptions = QStringList{QStringLiteral("--columns"), QStringLiteral("80")};
    const ToolResult result
        = runTool({QStringLiteral("run"), QStringLiteral("-q"), writeList(urls)}, setup);
    EXPECT_EQ(result.exitCode, 0) << shown(result).toStdString();
    EXPECT_EQ(shown(result), QString());
    EXPECT_TRUE(QFileInfo::exists(m_output));
}

} // namespace
