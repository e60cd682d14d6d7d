// SPDX-License-Identifier: MIT
// morvane-cli run --text and convert --text, end to end: the real binary against pages of the
// loopback server. Each mode writes its own text of every page into the same file layout, for
// any number of jobs; MORVANE_TEXT is the default that --text replaces.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "text/PageText.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("題名");
const QString kNews = QStringLiteral(
    "<!DOCTYPE html><html><head><title>町の便り</title><style>p{color:red}</style></head>"
    "<body><nav><a href=\"/\">ホーム</a> | <a href=\"/a\">一覧</a></nav>\n<article><h1>桜が"
    "咲きました</h1>\r\n<p>今年は\t早く &amp; 長く咲いています。</p><p>週末は&lt;花見&gt;"
    "です。</p></article><footer>町役場</footer><script>var x = 1;</script></body></html>");
const QString kSjis
    = QStringLiteral("<html><body><h1>シフトJIS</h1><p>全角　空白と ~ 記号</p></body></html>");

class TextModeCommand : public RunFixture
{
protected:
    TextModeCommand()
    {
        m_server.setPage(QStringLiteral("/news"), kNews.toUtf8(), "text/html; charset=utf-8");
        m_server.setPage(QStringLiteral("/sjis"),
                         QStringEncoder("windows-31j").encode(kSjis),
                         "text/html; charset=Shift_JIS");
        m_urls = QStringList{url("/news"), url("/sjis")};
    }
    QByteArray expected(TextMode mode) const
    {
        return expectedOutput(kTitle, {{m_urls[0], kNews}, {m_urls[1], kSjis}}, mode);
    }

    QStringList m_urls;
};

// Each mode gives its own text of each page, as the page step makes it, whether the run converts
// the pages itself or its workers do; --text raw is the run without --text, byte for byte.
TEST_F(TextModeCommand, EachModeWritesItsTextOfEveryPage)
{
    const struct
    {
        const char *mode;
        TextMode expected;
    } cases[] = {{"raw", TextMode::Raw}, {"full", TextMode::Full}, {"article", TextMode::Article}};
    for (const auto &c : cases) {
        for (const char *jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.mode) + ", jobs " + jobs);
            const ListRun run = runList(m_urls,
                                        {QStringLiteral("--text"),
                                         QString::fromLatin1(c.mode),
                                         QStringLiteral("--jobs"),
                                         QString::fromLatin1(jobs)});
            EXPECT_EQ(run.result.exitCode, 0) << run.log().toStdString();
            EXPECT_EQ(run.file, expected(c.expected));
            EXPECT_EQ(run.log(), expectedLog(m_urls));
        }
    }
    EXPECT_EQ(runList(m_urls, {}).file, expected(TextMode::Raw));
}

// What the full text holds whatever the parser's other choices: references read as their
// characters, each paragraph on a line of its own, no markup left.
TEST_F(TextModeCommand, TheFullTextReadsReferencesAndPutsParagraphsOnLinesOfTheirOwn)
{
    m_server.setPage(QStringLiteral("/p"), "<p>a &amp; b</p><p>c</p>", "text/html");
    const ListRun run = runList({url("/p")}, {QStringLiteral("--text"), QStringLiteral("full")});
    EXPECT_EQ(run.result.exitCode, 0) << run.log().toStdString();
    EXPECT_EQ(run.file,
              TextCodec(TextCodec::kDefaultName)
                  .encode(kTitle + QStringLiteral("\r\n\r\n--") + url("/p")
                          + QStringLiteral("--\r\na & b\r\nc\r\n")));
}

// Without --text, MORVANE_TEXT names the mode (blanks around it and its case aside); --text
// replaces it. A value that names no mode is said on standard error, and the pages are raw.
TEST_F(TextModeCommand, MorvaneTextIsTheDefaultThatTextReplaces)
{
    const struct
    {
        const char *name;
        const char *environment;
        QStringList options;
        TextMode expected;
        const char *said; // a line of the log besides the captions; null: none
    } cases[] = {
        {"set", "MORVANE_TEXT=full", {}, TextMode::Full, nullptr},
        {"with blanks and capitals", "MORVANE_TEXT= Article ", {}, TextMode::Article, nullptr},
        {"empty", "MORVANE_TEXT=", {}, TextMode::Raw, nullptr},
        {"replaced by --text", "MORVANE_TEXT=article", {"--text", "raw"}, TextMode::Raw, nullptr},
        {"naming no mode",
         "MORVANE_TEXT=reader",
         {},
         TextMode::Raw,
         "環境変数 MORVANE_TEXT の「reader」は raw, full, article のどれでもないため、raw "
         "で変換します。"},
        {"naming no mode, but --text given",
         "MORVANE_TEXT=reader",
         {"--text", "full"},
         TextMode::Full,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ToolSetup setup;
        setup.environment = {QString::fromUtf8(c.environment)};
        const ListRun run = runList(m_urls, c.options, setup);
        EXPECT_EQ(run.result.exitCode, 0) << run.log().toStdString();
        EXPECT_EQ(run.file, expected(c.expected));
        const QString said = c.said ? QString::fromUtf8(c.said) + u'\n' : QString();
        EXPECT_EQ(run.log(), said + expectedLog(m_urls));
    }
}

// convert takes the mode as a run does: the same text, in the locale's encoding with LF on
// standard output, in the file text encoding with CR LF in a file.
TEST_F(TextModeCommand, ConvertWritesTheModesText)
{
    const QString page = path(QStringLiteral("page.html"));
    writeBytes(page, kNews.toUtf8());
    const QString out = path(QStringLiteral("page.txt"));
    const ToolResult printed = runTool({"convert", "--text", "article", page});
    EXPECT_EQ(printed.exitCode, 0) << printed.errText().toStdString();
    EXPECT_EQ(printed.out, PageText::articleText(kNews).replace("\r\n", "\n").toUtf8());

    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_TEXT=full")};
    const ToolResult written = runTool({"convert", page, "-o", out}, setup);
    EXPECT_EQ(written.exitCode, 0) << written.errText().toStdString();
    EXPECT_EQ(readFileBytes(out),
              TextCodec(TextCodec::kDefaultName).encode(PageText::fullText(kNews)));
}

} // namespace
