// SPDX-License-Identifier: MIT
// morvane-cli run as a wget user types it: -o, -o - (standard output), -q, -i, URLs as
// arguments, and its messages in English outside a Japanese locale. The real binary against the
// loopback server.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "cli/Console.h"
#include "run/DownLoadAll.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the real tool with command lines as a user would type them and compares its exit status,
// both output streams and the written file with what the options should give. The fixture serves
// two pages and offers a port that refuses connections; a test passes its arguments to
// runCommand(), with a ToolSetup where the locale, environment, input or working folder matters.
// Expected files come from expectedOutput(), built from the same constants that the server sends.
// Runs inside one test share the output path and the server's request counters, so an old file is
// removed where it could pass for a new one, and a count of 0 covers all the runs before it.
const QString kPage
    = QStringLiteral("<html><body><p>日本語の  ページ</p>\r\n<p>二行目</p></body></html>");
// Served as text/plain, with a CR LF inside and no line end after the last word.
const QString kOther = QStringLiteral("plain\r\ntext");

// The server, the work folder and path() come from RunFixture. This class adds the two pages,
// their URLs and the refusing port. m_output is only a name at the start, so a test that needs an
// old output writes one itself.
class WgetStyle : public RunFixture
{
protected:
    WgetStyle()
    {
        m_server.setPage(QStringLiteral("/a.html"), kPage.toUtf8(), "text/html; charset=utf-8");
        m_server.setPage(QStringLiteral("/b.html"), kOther.toUtf8(), "text/plain");
        m_output = path(QStringLiteral("out.txt"));
        m_a = m_server.url(QStringLiteral("/a.html"));
        m_b = m_server.url(QStringLiteral("/b.html"));
    }

    RefusingPort m_dead;
    QString m_output;
    QString m_a;
    QString m_b;
};

TEST_F(WgetStyle, TheOutputOptionInEachSpellingAndStandardOutput)
{
    // The title is empty because these runs have neither a list file nor --title. The file has the
    // pages in the order of the arguments.
    const QByteArray expected = expectedOutput(QString(), {{m_a, kPage}, {m_b, kOther}});
    const struct
    {
        const char *name;
        QStringList arguments;
    } cases[] = {
        {"-o FILE", {QStringLiteral("-o"), m_output}},
        {"-oFILE", {QStringLiteral("-o") + m_output}},
        {"--output=FILE", {QStringLiteral("--output=") + m_output}},
    };
    for (const auto &c : cases) {
        // Without this, a spelling that wrote nothing would pass on the file of the spelling
        // before it.
        QFile::remove(m_output);
        const ToolResult result = runCommand(c.arguments + QStringList{m_a, m_b});
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.errText().toStdString();
        // With the output in a file, standard output stays empty. The captions go to standard
        // error, which is compared below.
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        EXPECT_EQ(readFileBytes(m_output), expected) << c.name;
        EXPECT_EQ(result.errText(), expectedLog({m_a, m_b})) << c.name;
    }

    // Standard output gets the file's text as text for a terminal or a pipe: the locale's
    // encoding (UTF-8 for the C locale's ASCII) and LF, whatever the file text encoding is, with
    // one job or several. A CR alone in a page stays. The log stays on standard error, and no file
    // named "-" appears.
    QFile::remove(m_output);
    m_server.setPage(QStringLiteral("/cr.html"), "<p>a\rb</p>\r\n", "text/html");
    const QString cr = m_server.url(QStringLiteral("/cr.html"));
    // The expected text is the file's bytes decoded, with CR LF pairs alone turned into LF. So
    // "a\rb</p>\r\n" becomes "a\rb</p>\n", and the CR between a and b is kept.
    const QString text = TextCodec(TextCodec::kDefaultName)
                             .decode(expectedOutput(
                                 QString(), {{m_a, kPage}, {m_b, kOther}, {cr, "<p>a\rb</p>\r\n"}}))
                             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const struct
    {
        const char *locale;
        const char *encoding;
        // An empty string leaves the variable unset. The row with EUC-JP still expects UTF-8,
        // since the variable sets the encoding of files and must not reach standard output.
        const char *codePage; // MORVANE_CODEPAGE
    } locales[] = {
        {"ja_JP.UTF-8", "UTF-8", ""},
        {"C", "UTF-8", ""},
        {"ja_JP.UTF-8", "UTF-8", "EUC-JP"},
        {"ja_JP.eucJP", "EUC-JP", ""},
    };
    for (const auto &l : locales) {
        // With three jobs the pages may arrive in another order, yet the text must come out in the
        // order of the arguments.
        for (const char *jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(l.locale) + " " + l.codePage + ", --jobs " + jobs);
            ToolSetup setup;
            setup.locale = QString::fromLatin1(l.locale);
            if (*l.codePage)
                setup.environment << QStringLiteral("MORVANE_CODEPAGE=")
                                         + QLatin1String(l.codePage);
            const ToolResult result = runCommand({QStringLiteral("-o"),
                                                  QStringLiteral("-"),
                                                  m_a,
                                                  m_b,
                                                  cr,
                                                  QStringLiteral("--jobs"),
                                                  QString::fromLatin1(jobs)},
                                                 setup);
            EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
            EXPECT_TRUE(result.out == TextCodec(l.encoding).encode(text))
                << result.out.toStdString();
        }
    }
    // --codepage and --crlf say otherwise, as for convert.
    const ToolResult overridden = runCommand({QStringLiteral("-o"),
                                              QStringLiteral("-"),
                                              QStringLiteral("--codepage"),
                                              QStringLiteral("shift_jis"),
                                              QStringLiteral("--crlf"),
                                              m_a,
                                              m_b,
                                              cr});
    EXPECT_EQ(overridden.exitCode, 0) << overridden.errText().toStdString();
    // Shift_JIS with CR LF is what a file gets by default, so the expected file bytes serve here
    // without conversion, the lone CR included.
    EXPECT_TRUE(
        overridden.out
        == expectedOutput(QString(), {{m_a, kPage}, {m_b, kOther}, {cr, "<p>a\rb</p>\r\n"}}));
    // This holds because m_output was removed before these runs and they write to standard output.
    // A temporary file left in the folder would show up here.
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

// A closed descriptor needs a shell's redirection, so this test starts its own process and sets up
// the environment by hand.
TEST_F(WgetStyle, AStandardOutputThatCannotBeWrittenFailsTheRun)
{
    // Standard output closed: the run fails at once, naming it, and fetches nothing.
    QProcess shell;
    // setProcessEnvironment replaces the whole environment, so the additions go on top of a copy
    // of the current one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the tool's messages and the system's error text English, as compared below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Keeps a proxy set on the test machine from taking the loopback requests, which would upset
    // the request count.
    environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    // Puts temporary files in the work folder, where the last check would find any that were left.
    environment.insert(QStringLiteral("TMPDIR"), m_work.path());
    // The macro is a string literal joined to the prefix at compile time. A build without the leak
    // sanitizer does not read this variable.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=" CLI_LSAN_SUPPRESSIONS));
    shell.setProcessEnvironment(environment);
    // After sh -c and its script, the next argument becomes $0 and the one after it $1, so the
    // tool's path and the URL need no quoting in the script. ">&-" closes standard output, and
    // exec puts the tool in the shell's place, so the exit status read below is the tool's own.
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" run -o - \"$1\" >&-"),
                 QStringLiteral(MORVANE_CLI_BINARY),
                 m_a});
    // The limit is 60 seconds. The result is also false when the shell could not be started, and
    // the exit code would then mean nothing.
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 2);
    const QString log = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_TRUE(log.endsWith(QStringLiteral("not given correctly.\nCannot write standard output: "
                                            "Bad file descriptor\n")))
        << log.toStdString();
    // The page exists on the server, so 0 requests shows that the output was checked before the
    // first fetch.
    EXPECT_EQ(m_server.totalRequests(), 0);
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(WgetStyle, InputFileListsUrlsOneALine)
{
    // CR LF and LF, blanks around, comments and blank lines; a list file's URLs come first, then
    // the file's, then the arguments'.
    const QByteArray urlFile = "# weekly\r\n\r\n  " + m_a.toUtf8() + " \r\n\t#" + m_b.toUtf8()
                               + "\n\n" + m_b.toUtf8() + "\n   \n";
    // Of the seven lines, two are URLs: "  a " loses its blanks and becomes a, and b stands alone.
    // "\t#b" is a comment, because the blanks are taken off before the # is looked for, and the
    // empty and blank lines are skipped.
    writeBytes(path(QStringLiteral("urls.txt")), urlFile);
    const QString list = path(QStringLiteral("list.mvl"));
    // The list brings its own URL, title and output path, which the second run below uses, as it
    // gives neither -o nor --title.
    writeBytes(list, listFileBytes(m_output, QStringLiteral("題名"), {m_b}));

    const ToolResult fromFile = runCommand({QStringLiteral("-i"),
                                            path(QStringLiteral("urls.txt")),
                                            QStringLiteral("-o"),
                                            m_output,
                                            QStringLiteral("--title"),
                                            QStringLiteral("週報")});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.errText().toStdString();
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(QStringLiteral("週報"), {{m_a, kPage}, {m_b, kOther}}));

    // "-i -" reads the URL file from standard input, so the same bytes go in through the pipe.
    ToolSetup piped;
    piped.input = urlFile;
    // The list gives b, standard input a and b, and the argument a, so the file holds b, a, b, a.
    // URLs that come twice are fetched and written twice.
    const ToolResult all
        = runCommand({list, QStringLiteral("-i"), QStringLiteral("-"), m_a}, piped);
    EXPECT_EQ(all.exitCode, 0) << all.errText().toStdString();
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(QStringLiteral("題名"),
                             {{m_b, kOther}, {m_a, kPage}, {m_b, kOther}, {m_a, kPage}}));
}

// The URL points at the refusing port, so no page is needed: --yes passes it as empty, and the
// separator line with the decoded URL is what remains to compare.
TEST_F(WgetStyle, AnInputFileInUtf8OrTheFileTextEncoding)
{
    // A URL with Japanese in it: read as UTF-8 when the bytes are UTF-8, else as CP932. Its
    // separator line shows how it was read.
    const QString japanese = m_dead.url(QStringLiteral("/ページ"));
    // Three byte forms of one URL must give the same output file. The byte-order mark must not
    // become part of the URL, or it would show in the separator line.
    for (const auto &[name, bytes] :
         {std::pair{"UTF-8", japanese.toUtf8()},
          std::pair{"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + japanese.toUtf8()},
          std::pair{"CP932", TextCodec(TextCodec::kDefaultName).encode(japanese)}}) {
        writeBytes(path(QStringLiteral("urls.txt")), bytes + "\r\n");
        const ToolResult result = runCommand({QStringLiteral("-i"),
                                              path(QStringLiteral("urls.txt")),
                                              QStringLiteral("-o"),
                                              m_output,
                                              QStringLiteral("--yes")});
        // The status is 4 in each case, as the refused page was written empty. A wrongly decoded
        // URL would end the same way, so the file comparison below is what tells the readings
        // apart.
        EXPECT_EQ(result.exitCode, 4) << name << ": " << result.errText().toStdString();
        EXPECT_EQ(readFileBytes(m_output), expectedOutput(QString(), {{japanese, {}}})) << name;
    }
}

// A URL that holds a control character (C0 or DEL) is refused before anything is fetched: a
// line of the URL file by its number, an argument by its place. A URL of a list file is the
// window's and stays as listed, but its separator line never holds a NUL.
TEST_F(WgetStyle, AUrlWithAControlCharacterIsRefused)
{
    const QString urls = path(QStringLiteral("urls.txt"));
    // This text must still be there after each refusal, which shows that the output is not touched
    // before the URLs have been checked.
    writeBytes(m_output, "an old output");
    const struct
    {
        const char *name;
        // A byte array built from a C string ends at the first NUL, so the NUL case gives its
        // length explicitly. The other cases can use plain literals.
        QByteArray control;
    } cases[] = {
        {"NUL", QByteArray(1, '\0')},
        {"SOH", "\x01"},
        {"ESC", "\x1b"},
        {"TAB", "\t"},
        {"a lone CR", "\r"},
        {"DEL", "\x7f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(urls,
                   "# first\n" + m_a.toUtf8() + "\n" + m_a.toUtf8() + "?x" + c.control + "y\n"
                       + m_b.toUtf8() + "\n");
        const ToolResult fromFile
            = runCommand({QStringLiteral("-i"), urls, QStringLiteral("-o"), m_output});
        // A bad line in a URL file gives 3, while a bad argument further down is a usage error and
        // gives 64.
        EXPECT_EQ(fromFile.exitCode, 3) << fromFile.errText().toStdString();
        EXPECT_TRUE(fromFile.errText().contains(
            QStringLiteral("URL のファイル「%1」の 3 行目の URL に制御文字があります。").arg(urls)))
            << fromFile.errText().toStdString();
        // The message names the line by its number and must not pass the raw NUL on to the log.
        EXPECT_FALSE(fromFile.err.contains('\0'));
        // Program arguments are C strings that end at the first NUL, so that case can only come
        // from a file.
        if (c.control != QByteArray(1, '\0')) {
            const ToolResult argument
                = runCommand({m_a,
                              m_a + "?x" + QString::fromLatin1(c.control) + "y",
                              QStringLiteral("-o"),
                              m_output});
            EXPECT_EQ(argument.exitCode, 64) << argument.errText().toStdString();
            EXPECT_TRUE(argument.errText().contains(
                QStringLiteral("2 番目の URL の引数に制御文字があります")))
                << argument.errText().toStdString();
        }
        // The counter runs over all the cases so far, so one fetch in an earlier case would fail
        // the later ones too.
        EXPECT_EQ(m_server.totalRequests(), 0);
        EXPECT_EQ(readFileBytes(m_output), "an old output");
    }

    const QString list = path(QStringLiteral("list.mvl"));
    // Built from a QChar, because a NUL inside a plain literal would end the text there.
    const QString withNul = m_a + QStringLiteral("?x") + QChar(u'\0') + QStringLiteral("y");
    writeBytes(list, listFileBytes(m_output, QStringLiteral("題名"), {withNul, m_b}));
    const ToolResult listed = runCommand({list});
    EXPECT_EQ(listed.exitCode, 0) << listed.errText().toStdString();
    const QByteArray output = readFileBytes(m_output);
    EXPECT_FALSE(output.contains('\0'));
    // The NUL shows as a blank, so "?x", NUL, "y" is written as "?x y".
    EXPECT_TRUE(output.contains("\r\n--" + m_a.toUtf8() + "?x y--\r\n")) << output.toStdString();
}

// A message has to name the file concerned, and neither command may fetch anything.
TEST_F(WgetStyle, BadInputFilesAndOutputsAreNamed)
{
    const QString missing = path(QStringLiteral("ない.txt"));
    const ToolResult unreadable
        = runCommand({QStringLiteral("-i"), missing, QStringLiteral("-o"), m_output});
    EXPECT_EQ(unreadable.exitCode, 3);
    EXPECT_TRUE(unreadable.errText().contains(missing)) << unreadable.errText().toStdString();
    EXPECT_TRUE(unreadable.errText().contains(QStringLiteral("No such file or directory")))
        << unreadable.errText().toStdString();

    // The output never replaces the file the URLs came from.
    const QString urls = path(QStringLiteral("urls.txt"));
    // The same path is given for input and output. The command is a usage error, and the URL must
    // still be in the file afterwards, since writing the output would have destroyed the list.
    writeBytes(urls, m_a.toUtf8());
    const ToolResult same = runCommand({QStringLiteral("-i"), urls, QStringLiteral("-o"), urls});
    EXPECT_EQ(same.exitCode, 64);
    EXPECT_EQ(readFileBytes(urls), m_a.toUtf8());
    EXPECT_EQ(m_server.totalRequests(), 0);
}

// -q leaves only what went wrong: a run that went well says nothing, as wget -q does; pages
// passed as empty, a cancel and a failure are still said.
TEST_F(WgetStyle, QuietSaysOnlyWhatWentWrong)
{
    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    // The log is compared whole, so a caption or a closing message that slipped through -q fails
    // the case. The cancelled case answers itself: standard input is no terminal and --yes is
    // missing, so the question counts as a no and the status is 1.
    const struct
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString log;
    } cases[] = {
        {"a good run", {m_a, m_b}, 0, QString()},
        {"pages passed as empty",
         {m_a, dead, QStringLiteral("--yes")},
         4,
         QStringLiteral("ページを受け取れませんでした: 接続を拒否されました\n") + dead
             + QStringLiteral("\n強行しますか? → はい (--yes)\n受け取れなかった1ページは空のページ"
                              "（区切りの行だけ）にしました。\n")
             + dead + QStringLiteral("（接続を拒否されました）\n")},
        // The list asked for is written without a word.
        {"pages passed as empty, with --failed",
         {dead,
          QStringLiteral("--yes"),
          QStringLiteral("--failed"),
          path(QStringLiteral("again.mvl"))},
         4,
         QStringLiteral("ページを受け取れませんでした: 接続を拒否されました\n") + dead
             + QStringLiteral("\n強行しますか? → はい (--yes)\n受け取れなかった1ページは空のページ"
                              "（区切りの行だけ）にしました。\n")
             + dead + QStringLiteral("（接続を拒否されました）\n")},
        {"cancelled",
         {m_a, dead},
         1,
         QStringLiteral("ページを受け取れませんでした: 接続を拒否されました\n") + dead
             + QStringLiteral("\n強行しますか? → いいえ（標準入力が端末でないため。続けるには "
                              "--yes）\nキャンセルされました\n")},
        {"a failure",
         {m_a, QStringLiteral("-o"), path(QStringLiteral("no folder/out.txt"))},
         2,
         QStringLiteral("書き込みファイルが正しく指定されていません\n「")
             + path(QStringLiteral("no folder/out.txt"))
             + QStringLiteral("」に書き込めません: No such file or directory\n")},
    };
    for (const auto &c : cases) {
        // The common -o comes before the case's own arguments, so in the failure case the later -o
        // is the one that counts, and the log names its path.
        const ToolResult result = runCommand(
            QStringList{QStringLiteral("-q"), QStringLiteral("-o"), m_output} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.errText(), c.log) << c.name;
    }
    // The log of that case does not mention the list, so the file itself has to show that --failed
    // worked.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("again.mvl"))));
}

// The options as getopt_long reads them, in a real run: letters run together with the last one
// taking the value (-qo FILE), long names cut short with their values in both spellings, and "--"
// before a list file whose name starts with "-". The run writes what the spelled-out line writes.
TEST_F(WgetStyle, OptionsRunTogetherCutShortAndEndedByTwoDashes)
{
    // The list names an output of its own, which -o must override. The last check on list-out.txt
    // depends on that.
    writeBytes(
        path(QStringLiteral("-list.mvl")),
        listFileBytes(path(QStringLiteral("list-out.txt")), QStringLiteral("題名"), {m_a, m_b}));
    ToolSetup inWork;
    // The list is given by its bare name so that the argument starts with "-". That works only
    // when the tool runs in the folder that holds it.
    inWork.workingDirectory = m_work.path();
    // In -qo the o takes the next argument as its value. "--ret" is long enough to mean --retries
    // alone, whereas "--re" would also fit --render and --resume. Values come both after "=" and
    // as the next argument. Everything after "--" is a file or URL, even with a dash in front.
    const ToolResult result = runCommand({QStringLiteral("-qo"),
                                          m_output,
                                          QStringLiteral("--ret=0"),
                                          QStringLiteral("--per"),
                                          QStringLiteral("1"),
                                          QStringLiteral("--jo=2"),
                                          QStringLiteral("--ti"),
                                          QStringLiteral("別の題名"),
                                          QStringLiteral("--"),
                                          QStringLiteral("-list.mvl")},
                                         inWork);
    EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
    EXPECT_EQ(result.errText(), QString());
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(QStringLiteral("別の題名"), {{m_a, kPage}, {m_b, kOther}}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("list-out.txt"))));

    // -qi FILE: the URLs of a file, quietly.
    writeBytes(path(QStringLiteral("urls.txt")), (m_b + QStringLiteral("\n")).toUtf8());
    // The run before wrote the same path, and its file would hide a run that wrote nothing.
    QFile::remove(m_output);
    const ToolResult input = runCommand(
        {QStringLiteral("-qi"), path(QStringLiteral("urls.txt")), QStringLiteral("-o") + m_output});
    EXPECT_EQ(input.exitCode, 0) << input.errText().toStdString();
    EXPECT_EQ(input.errText(), QString());
    EXPECT_EQ(readFileBytes(m_output), expectedOutput(QString(), {{m_b, kOther}}));
}

// A start of a long name that fits several options ends the tool with exit status 64 before
// anything is fetched or written, naming every candidate, in the locale's language.
TEST_F(WgetStyle, AnAmbiguousStartNamesTheCandidatesInEitherLanguage)
{
    // The message names the start as typed and then the three options it fits. In Japanese they
    // stand in full-width brackets with words around them, in English in plain ones.
    const struct
    {
        const char *locale;
        QString firstLine;
    } cases[] = {
        {"ja_JP.UTF-8",
         QStringLiteral(
             "morvane-cli: あいまいなオプションです: --re（--render, --resume, --retries "
             "のどれか）")},
        {"C",
         QStringLiteral("morvane-cli: Ambiguous option: --re (--render, --resume, --retries)")},
    };
    for (const auto &c : cases) {
        ToolSetup setup;
        setup.locale = QString::fromLatin1(c.locale);
        const ToolResult result
            = runCommand({QStringLiteral("-o"), m_output, QStringLiteral("--re"), m_a}, setup);
        EXPECT_EQ(result.exitCode, 64) << c.locale;
        // section() with 0, 0 takes the text before the first LF, so whatever the tool prints
        // after that line is left open.
        EXPECT_EQ(result.errText().section(u'\n', 0, 0), c.firstLine) << c.locale;
        // Connections are counted here rather than requests, so even one opened and left unused
        // would fail.
        EXPECT_EQ(m_server.connectionCount(), 0) << c.locale;
        EXPECT_FALSE(QFileInfo::exists(m_output)) << c.locale;
    }
}

TEST_F(WgetStyle, MessagesAndHelpInEnglishOutsideAJapaneseLocale)
{
    // The locale's language decides, not its encoding: both Japanese locales get Japanese, and C
    // and en_US.UTF-8 get English.
    const struct
    {
        const char *locale;
        bool japanese;
    } locales[]
        = {{"C", false}, {"en_US.UTF-8", false}, {"ja_JP.UTF-8", true}, {"ja_JP.eucJP", true}};
    for (const auto &l : locales) {
        ToolSetup setup;
        setup.locale = QString::fromLatin1(l.locale);
        const ToolResult result = runCommand({QStringLiteral("-o"), m_output, m_a}, setup);
        EXPECT_EQ(result.exitCode, 0) << l.locale;
        const QString counter = QStringLiteral("[1/1] ");
        // The counter is the same in both languages; only the words around the URL and the closing
        // line change.
        EXPECT_EQ(result.errText(),
                  l.japanese
                      ? expectedLog({m_a})
                      : counter + QStringLiteral("Downloading ") + m_a + u'\n' + counter
                            + QStringLiteral("Converting ") + m_a + QStringLiteral("\nDone.\n"))
            << l.locale;

        const ToolResult help = runTool({QStringLiteral("--help")}, setup);
        // Each heading is compared with the flag instead of just being looked for, so help that
        // printed both languages would fail as well.
        EXPECT_EQ(QString::fromUtf8(help.out).contains(QStringLiteral("終了ステータス")),
                  l.japanese)
            << l.locale;
        EXPECT_EQ(QString::fromUtf8(help.out).contains(QStringLiteral("Exit status:")), !l.japanese)
            << l.locale;
        // A run without any URL is a usage error in each locale, and the hint shows whether its
        // language followed.
        const ToolResult bad = runTool({QStringLiteral("run")}, setup);
        EXPECT_EQ(bad.exitCode, 64);
        EXPECT_EQ(bad.errText().contains(QStringLiteral("Try 'morvane-cli --help'")), !l.japanese);
    }

    // LC_ALL wins over LANG, as the C library takes them.
    ToolSetup english;
    english.locale = QStringLiteral("C");
    english.environment << QStringLiteral("LANG=ja_JP.UTF-8");
    EXPECT_TRUE(QString::fromUtf8(runTool({QStringLiteral("--help")}, english).out)
                    .contains(QStringLiteral("Exit status:")));

    // A failure names the path and the reason in English too; a dead page's prompt and the
    // closing message are English.
    ToolSetup setup;
    setup.locale = QStringLiteral("C");
    const QString folder = path(QStringLiteral("no folder/out.txt"));
    // The folder does not exist, so the output cannot be created. The check looks at the end of
    // the log, which leaves room for lines before the failure.
    const ToolResult failed = runCommand({QStringLiteral("-o"), folder, m_a}, setup);
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_TRUE(failed.errText().endsWith(
        QStringLiteral("The output file is not given correctly.\nCannot write ") + folder
        + QStringLiteral(": No such file or directory\n")))
        << failed.errText().toStdString();
    // A list file that cannot be read: its path and the system's reason.
    const QString missing = path(QStringLiteral("no list.mvl"));
    const ToolResult unread = runCommand({missing}, setup);
    EXPECT_EQ(unread.exitCode, 3);
    // The log is compared whole: without the list there is nothing to fetch, so no caption may
    // appear beside the failure.
    EXPECT_EQ(unread.errText(),
              QStringLiteral("Could not read the list file ") + missing
                  + QStringLiteral(".\nIt cannot be opened: No such file or directory.\n"));

    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    const ToolResult skipped = runCommand(
        {QStringLiteral("-q"), QStringLiteral("--yes"), QStringLiteral("-o"), m_output, dead},
        setup);
    EXPECT_EQ(skipped.exitCode, 4);
    // -q drops the captions but keeps the question, the answer given by --yes and the closing
    // lines. The reason for the failure is in English in both places.
    EXPECT_EQ(skipped.errText(),
              QStringLiteral("Could not fetch the page: connection refused\n") + dead
                  + QStringLiteral("\nGo on anyway? → yes (--yes)\n1 page that could not be "
                                   "fetched was written as an empty page (its separator line "
                                   "alone):\n")
                  + dead + QStringLiteral(" (connection refused)\n"));

    // Characters the output's code page cannot hold, beside a skipped page: both lines in
    // English, in the order of the Japanese box.
    m_server.setPage(QStringLiteral("/snow.html"),
                     QStringLiteral("<p>snow \u2603 and \U0001F600</p>").toUtf8(),
                     "text/html; charset=utf-8");
    const ToolResult replaced = runCommand({QStringLiteral("-q"),
                                            QStringLiteral("--yes"),
                                            QStringLiteral("-o"),
                                            m_output,
                                            m_server.url(QStringLiteral("/snow.html")),
                                            dead},
                                           setup);
    EXPECT_EQ(replaced.exitCode, 4);
    // The page has two characters that the code page lacks. U+1F600 takes two UTF-16 units but
    // must count as one character, so the number is 2 and not 3. The line about characters comes
    // before the one about pages.
    EXPECT_TRUE(replaced.errText().endsWith(
        QStringLiteral("yes (--yes)\n2 characters that the output's code page cannot hold were "
                       "written as \"?\".\n1 page that could not be fetched was written as "
                       "an empty page (its separator line alone):\n")
        + dead + QStringLiteral(" (connection refused)\n")))
        << replaced.errText().toStdString();
}

// The English lines that count pages and characters say one of them as one, and more as more.
TEST_F(WgetStyle, EnglishCountsAgreeWithTheirNouns)
{
    // One snowman gives the count 1, and the page below with two gives 2. The failed pages are
    // counted the same way, with one or two URLs on the refusing port.
    m_server.setPage(QStringLiteral("/snow.html"),
                     QStringLiteral("<p>snow \u2603</p>").toUtf8(),
                     "text/html; charset=utf-8");
    m_server.setPage(QStringLiteral("/snows.html"),
                     QStringLiteral("<p>snow \u2603\u2603</p>").toUtf8(),
                     "text/html; charset=utf-8");
    // The path is part of the expected message, so the cases below are built after it.
    const QString failed = path(QStringLiteral("again.mvl"));
    const struct
    {
        const char *name;
        QStringList urls;
        QStringList lines;
    } cases[] = {
        {"one of each",
         {url(QStringLiteral("/snow.html")), m_dead.url(QStringLiteral("/1"))},
         {QStringLiteral("1 character that the output's code page cannot hold was written as "
                         "\"?\"."),
          QStringLiteral("1 page that could not be fetched was written as an empty page (its "
                         "separator line alone):"),
          QStringLiteral("Wrote the URL of the 1 page that could not be fetched to the list file ")
              + failed + u'.'}},
        {"two of each",
         {url(QStringLiteral("/snows.html")),
          m_dead.url(QStringLiteral("/1")),
          m_dead.url(QStringLiteral("/2"))},
         {QStringLiteral("2 characters that the output's code page cannot hold were written as "
                         "\"?\"."),
          QStringLiteral("2 pages that could not be fetched were written as empty pages (their "
                         "separator lines alone):"),
          QStringLiteral("Wrote the URLs of the 2 pages that could not be fetched to the list "
                         "file ")
              + failed + u'.'}},
    };
    ToolSetup setup;
    setup.locale = QStringLiteral("C");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No -q here, because a quiet run does not mention the list written for --failed.
        const ToolResult result = runCommand(QStringList{QStringLiteral("--yes"),
                                                         QStringLiteral("--failed"),
                                                         failed,
                                                         QStringLiteral("-o"),
                                                         m_output}
                                                 + c.urls,
                                             setup);
        EXPECT_EQ(result.exitCode, 4);
        // The captions and the question stand in the log too, so the expected lines are looked for
        // one by one. contains() compares whole entries, so a wrong plural anywhere in a line
        // fails.
        const QStringList lines = result.errText().split(u'\n');
        for (const QString &line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                              << result.errText().toStdString();
    }
}

} // namespace
