// SPDX-License-Identifier: MIT
// The console parts in-process: widths and cutting of what a terminal shows, the live line, and
// the answers to the failure prompt, on real streams (temporary files and in-memory input).
#include "cli/Console.h"
#include "cli/ConsoleUi.h"
#include "cli/ConsoleWindow.h"
#include "run/DownLoadAll.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Runs the console code on temporary files and compares what it wrote, control sequences included,
// with the exact text expected. A test opens a File, hands the raw pointer to a Console and that
// to a ConsoleWindow or ConsoleUi, acts on it and reads the stream back with written(); input()
// supplies what a user would type. The flag given to Console decides between plain log lines and a
// live line that is rewritten. The File owns the stream, so it is declared before the objects that
// hold its raw pointer and closed after they are gone.
struct CloseFile
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Everything written to the stream so far.
QString written(std::FILE *stream)
{
    // The C library wants a flush or a seek between writing a stream and reading it, so the order
    // of the steps here matters.
    std::fflush(stream);
    // The position equals the length only because the stream stands at its end after writing.
    const long end = std::ftell(stream);
    std::rewind(stream);
    QByteArray bytes(end, '\0');
    EXPECT_EQ(std::fread(bytes.data(), 1, size_t(end), stream), size_t(end));
    // Back to the end, so that the stream can be written again and later text is added after what
    // was read.
    std::fseek(stream, 0, SEEK_END);
    return QString::fromUtf8(bytes);
}

// The stream is rewound, so a reader gets the typed bytes and then the end of the file. An empty
// array makes an immediate end of input. The caller owns the result.
File input(const QByteArray &typed)
{
    File file(std::tmpfile());
    std::fwrite(typed.constData(), 1, size_t(typed.size()), file.get());
    std::rewind(file.get());
    return file;
}

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem)
{
    // Columns are neither characters nor UTF-16 units. "状態: 待機" is four wide characters and two
    // narrow ones, 4 × 2 + 2 = 10. In half-width katakana the voiced sound mark is a character
    // with a column of its own, which makes 8. The combining accent adds nothing to its letter.
    const struct
    {
        QString text;
        int columns;
    } cases[] = {
        {QStringLiteral(""), 0},
        {QStringLiteral("http://a/"), 9},
        {QStringLiteral("状態: 待機"), 10},
        {QStringLiteral("ﾀﾞｳﾝﾛｰﾄﾞ"), 8},   // half-width katakana
        {QStringLiteral("ＡＢ"), 4},       // full-width Latin
        {QStringLiteral("e\u0301"), 1},    // a combining accent
        {QStringLiteral("\U00020B9F"), 2}, // outside the BMP (a surrogate pair)
        {QStringLiteral("한국"), 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Console::displayWidth(c.text), c.columns) << c.text.toStdString();
}

TEST(ElideMiddle, FitsTheWidthAndKeepsBothEnds)
{
    const QString caption = QStringLiteral(
        "状態: http://127.0.0.1:8080/a/very/long/path/ページ.html をダウンロード中");
    const int full = Console::displayWidth(caption);
    // full and full - 1 lie on either side of the point where cutting starts; at 0 the result may
    // take no column at all.
    for (int columns : {full + 5, full, full - 1, 40, 21, 20, 7, 4, 3, 1, 0}) {
        const QString shown = Console::elideMiddle(caption, columns);
        EXPECT_LE(Console::displayWidth(shown), columns) << columns;
        if (columns >= full) {
            EXPECT_EQ(shown, caption);
            continue;
        }
        // No character is split, and a wide one that does not fit leaves at most one column.
        EXPECT_GE(Console::displayWidth(shown), columns - 2) << columns;
        // "状態: h" takes 7 columns, the dots 3 and 中 2, together 12, so a width of 20 has room for
        // them and one of 7 or less has not. For the narrow widths just the limits above are
        // checked.
        if (columns >= 20) {
            EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("状態: h"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("中"))) << shown.toStdString();
        }
    }
    // A surrogate pair is kept whole or left out.
    const QString pairs = QString(QStringLiteral("\U00020B9F")).repeated(10);
    // Ten pairs take 20 columns, so each width tried here is too small for the whole text and
    // forces a cut.
    for (int columns = 0; columns < 20; ++columns) {
        const QString shown = Console::elideMiddle(pairs, columns);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // The ++i in the check steps over the low half of a pair, so the else branch meets a
            // low surrogate only where it stands alone. The test of i + 1 comes first and keeps
            // the index inside the string.
            if (shown[i].isHighSurrogate())
                EXPECT_TRUE(i + 1 < shown.size() && shown[++i].isLowSurrogate()) << columns;
            else
                EXPECT_FALSE(shown[i].isLowSurrogate()) << columns;
        }
    }
}

TEST(ConsoleText, ShowsLineBreaksAsInAMessageBoxAndNoControlCharacters)
{
    const struct
    {
        QString text, lines, oneLine;
    } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb"), QStringLiteral("a??b")},
        {QStringLiteral("a\rb"), QStringLiteral("a\nb"), QStringLiteral("a?b")},
        {QStringLiteral("a\nb"), QStringLiteral("a\nb"), QStringLiteral("a?b")},
        {QStringLiteral("a\r\n\r\nb"), QStringLiteral("a\n\nb"), QStringLiteral("a????b")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb"), QStringLiteral("a?b")},
        {QStringLiteral("\x1b[2Jx"), QStringLiteral("?[2Jx"), QStringLiteral("?[2Jx")},
        {QStringLiteral("\u009bx\u007f"), QStringLiteral("?x?"), QStringLiteral("?x?")},
        {QStringLiteral("日本語"), QStringLiteral("日本語"), QStringLiteral("日本語")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Console::displayText(c.text), c.lines) << c.text.toStdString();
        EXPECT_EQ(Console::oneLine(c.text), c.oneLine) << c.text.toStdString();
    }
}

TEST(LiveLine, ShowsBarCounterAndCaptionWithinTheWidth)
{
    // The long address makes the caption about 110 columns wide. With bar and counter it fits none
    // of the rows, so each line has to be cut in the middle and still end with 中.
    const QString caption = DownloadRunner::downloadingCaption(
        QStringLiteral("http://127.0.0.1:1234/") + QString(60, u'x') + QStringLiteral(".html"));
    // The bar has 20 cells at 120 and 79 columns, 10 at 59 and is left out at 39 and 30. Filled
    // cells are rounded down: 1 of 3 is 6 of 20, 2 of 3 is 6 of 10. A count of 0 drops both bar
    // and counter.
    const struct
    {
        int item, count, columns;
        QString starts; // what the line begins with
    } cases[] = {
        {1, 4, 120, QStringLiteral("[#####...............] 1/4 状態: ")},
        {4, 4, 120, QStringLiteral("[####################] 4/4 状態: ")},
        {1, 3, 79, QStringLiteral("[######..............] 1/3 状態: ")},
        {2, 3, 59, QStringLiteral("[######....] 2/3 状態: ")},
        {2, 3, 39, QStringLiteral("2/3 状態: ")},
        {32767, 32767, 30, QStringLiteral("32767/32767 状態: ")},
        {0, 0, 50, QStringLiteral("状態: ")},
    };
    for (const auto &c : cases) {
        const QString line = ConsoleWindow::liveLine(c.item, c.count, caption, c.columns);
        EXPECT_TRUE(line.startsWith(c.starts)) << line.toStdString();
        EXPECT_LE(Console::displayWidth(line), c.columns) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("中"))) << line.toStdString();
    }
    // "123/456 " alone takes 8 columns, so at the smallest widths not even the counter fits, and
    // still the line may not run over.
    for (int columns = 0; columns < 30; ++columns)
        EXPECT_LE(Console::displayWidth(ConsoleWindow::liveLine(123, 456, caption, columns)),
                  columns);
}

TEST(ConsoleWindowLog, OneCountedLinePerCaptionAndNoIdleLine)
{
    File log(std::tmpfile());
    Console console(log.get(), false);
    ConsoleWindow window(console, {QStringLiteral("http://a/\r\nb")}, {}, {});
    // Writes nothing by itself: the counter appears in front of the caption set next. The idle
    // caption afterwards adds no line.
    window.setProgress(1, 1);
    window.setStatus(DownloadRunner::downloadingCaption(window.urlAt(0)));
    window.setStatus(DownloadRunner::idleCaption());
    EXPECT_EQ(written(log.get()), QStringLiteral("[1/1] 状態: http://a/??b をダウンロード中\n"));
    // An index past the last URL gives an empty string.
    EXPECT_EQ(window.urlAt(1), QString());
}

TEST(ConsoleWindowLive, RewritesOneLineAndEndsItBeforeAMessage)
{
    // A terminal that takes control sequences, whatever TERM the tests run under.
    const ScopedEnv terminal("TERM", QByteArray("xterm"));
    File log(std::tmpfile());
    Console console(log.get(), true);
    ConsoleWindow window(console, {QStringLiteral("http://a/")}, {}, {});
    // Each caption that follows goes back to the start of the line with CR, writes it anew and
    // clears the rest with ESC [K, so a longer former text leaves no tail. The line break after
    // "two" comes from printLine, which ends the live line before its own text.
    window.setProgress(1, 2);
    window.setStatus(QStringLiteral("one"));
    window.setStatus(QStringLiteral("two"));
    console.printLine(QStringLiteral("完了しました"));
    console.endLive(); // nothing more to end
    EXPECT_EQ(written(log.get()),
              QStringLiteral("\r[##########..........] 1/2 one\x1b[K"
                             "\r[##########..........] 1/2 two\x1b[K\n"
                             "完了しました\n"));
}

const QString kPrompt = DownloadRunner::failurePromptText(QStringLiteral("http://dead/"));
// Has to stay below kPrompt, from which it is made: objects at this level are initialised in the
// order they are written.
const QString kPromptShown = Console::displayText(kPrompt);

TEST(ConsoleUiAnswers, FollowTheCommandLineAndWhatIsTyped)
{
    // log is the whole output expected. Answers given without asking are logged with their reason
    // after the arrow, and in "no terminal" the waiting "y" is not heeded. When the user is asked,
    // the typed answer is not written, but an end of input is logged as いいえ. An empty line and
    // "maybe" each bring the question again. The line of 1000 y is one wrong answer and brings one
    // more question, so it must not be taken in pieces.
    const struct
    {
        const char *name;
        ConsoleUi::Answers answers;
        QByteArray typed;
        MsgResult result;
        QString log;
    } cases[] = {
        {"--yes", ConsoleUi::Answers::Yes, "", MsgResult::Yes, kPromptShown + " → はい (--yes)\n"},
        {"no terminal",
         ConsoleUi::Answers::No,
         "y\n",
         MsgResult::No,
         kPromptShown + " → いいえ（標準入力が端末でないため。続けるには --yes）\n"},
        {"y", ConsoleUi::Answers::AskOnTerminal, "y\n", MsgResult::Yes, kPromptShown + " (y/n) "},
        {"YES",
         ConsoleUi::Answers::AskOnTerminal,
         " YES \r\n",
         MsgResult::Yes,
         kPromptShown + " (y/n) "},
        {"はい",
         ConsoleUi::Answers::AskOnTerminal,
         "はい\n",
         MsgResult::Yes,
         kPromptShown + " (y/n) "},
        {"n", ConsoleUi::Answers::AskOnTerminal, "n\n", MsgResult::No, kPromptShown + " (y/n) "},
        {"No", ConsoleUi::Answers::AskOnTerminal, "No\n", MsgResult::No, kPromptShown + " (y/n) "},
        {"いいえ",
         ConsoleUi::Answers::AskOnTerminal,
         "いいえ\n",
         MsgResult::No,
         kPromptShown + " (y/n) "},
        {"end of input",
         ConsoleUi::Answers::AskOnTerminal,
         "",
         MsgResult::No,
         kPromptShown + " (y/n) いいえ\n"},
        {"asked again",
         ConsoleUi::Answers::AskOnTerminal,
         "\nmaybe\ny\n",
         MsgResult::Yes,
         kPromptShown + " (y/n) y か n で答えてください (y/n) y か n で答えてください (y/n) "},
        {"a last line without its line end",
         ConsoleUi::Answers::AskOnTerminal,
         "x\nn",
         MsgResult::No,
         kPromptShown + " (y/n) y か n で答えてください (y/n) "},
        {"a long line",
         ConsoleUi::Answers::AskOnTerminal,
         QByteArray(1000, 'y') + "\ny\n",
         MsgResult::Yes,
         kPromptShown + " (y/n) y か n で答えてください (y/n) "},
    };
    for (const auto &c : cases) {
        File log(std::tmpfile());
        Console console(log.get(), false);
        File typed = input(c.typed);
        ConsoleUi ui(console, c.answers, typed.get());
        EXPECT_EQ(ui.MsgBox(kPrompt, QStringLiteral("DownLoadError"), MsgButtons::YesNo), c.result)
            << c.name;
        EXPECT_EQ(written(log.get()), c.log) << c.name;
    }
}

TEST(ConsoleUiAnswers, AskOnTheTerminalAndLogTheAnswerWhenTheLogIsAFile)
{
    // With a terminal beside the log, the two get different texts: the terminal the question with
    // (y/n), the log the same prompt with the answer chosen, but no question.
    File log(std::tmpfile());
    File terminalStream(std::tmpfile());
    Console console(log.get(), false);
    Console terminal(terminalStream.get(), true);
    File typed = input("y\n");
    ConsoleUi ui(console, ConsoleUi::Answers::AskOnTerminal, typed.get(), &terminal);
    EXPECT_EQ(ui.MsgBox(kPrompt, QStringLiteral("DownLoadError"), MsgButtons::YesNo),
              MsgResult::Yes);
    EXPECT_EQ(written(terminalStream.get()), kPromptShown + " (y/n) ");
    EXPECT_EQ(written(log.get()), kPromptShown + " → はい\n");
}

TEST(ConsoleUiMessages, PrintTheTextAndNeverAsk)
{
    // The input is empty and the mode is the one that asks, so a message that did ask would leave
    // its (y/n) in the log. InputBox returns an empty string and writes nothing.
    File log(std::tmpfile());
    Console console(log.get(), false);
    File typed = input("");
    ConsoleUi ui(console, ConsoleUi::Answers::AskOnTerminal, typed.get());
    EXPECT_EQ(ui.MsgBox(QStringLiteral("完了しました"), QStringLiteral("DownLoad"), MsgButtons::Ok),
              MsgResult::Ok);
    EXPECT_EQ(ui.MsgBox(QStringLiteral("一行目\r二行目"), QStringLiteral("x"), MsgButtons::Ok),
              MsgResult::Ok);
    EXPECT_EQ(ui.InputBox(QStringLiteral("URL"), QStringLiteral("追加")), QString());
    EXPECT_EQ(written(log.get()), QStringLiteral("完了しました\n一行目\n二行目\n"));
}

} // namespace
