// SPDX-License-Identifier: MIT
// morvane-cli run, end to end: the real binary, a real list file, real pages from the loopback
// server, the real output file; standard input is a pipe (not a terminal) unless said otherwise.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "cli/Console.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "run/DownLoadAll.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Starts the tool once or more per test and judges it from outside: exit status, standard error
// text, request counts at the server and the bytes left on disk. A test usually writes a list with
// writeList and hands it to run, which also checks standard output and TMPDIR; expected bytes and
// logs come from shared helpers. Statuses seen here are 0 done, 1 cancelled, 2 nothing to fetch or
// output refused, 3 list unreadable, 4 pages left empty, 64 bad command line. GoogleTest builds a
// new fixture for each test, but the cases looped over inside one test share its server and
// folder, so later cases depend on what earlier ones left.
const QString kUtf8Page
    = QStringLiteral("<html><head><title>一つ目</title></head>\n<body><p>日本語の  ページ</p>\r\n"
                     "<p>二行目\tタブ &amp; 記号</p></body></html>");
// Every character has to exist in windows-31j, because the fixture serves this page in that
// encoding; the full-width blank and the tilde are there to be carried through the conversion.
const QString kSjisPage
    = QStringLiteral("<html><body><h1>シフトJIS</h1><p>全角　空白と ~ 記号</p></body></html>");
// Two lines with no line break at the end. The line count in the line break test and the check on
// the final CR LF both depend on that shape.
const QString kPlainPage = QStringLiteral("no tags at all\r\nsecond line");

const QString kDone = QStringLiteral("完了しました");
const QString kCancelled = QStringLiteral("キャンセルされました");
// Also used as a switch: in FailedRunsWriteNothing a case with this message must be followed by a
// line naming the path, while the empty list case has no such line.
const QString kFailed = QStringLiteral("書き込みファイルが正しく指定されていません");

class RunCommand : public RunFixture
{
protected:
    // Only pages are registered here. No list or output file exists yet, so a test that expects
    // nothing to be written starts from an empty folder.
    RunCommand()
    {
        m_server.setPage(
            QStringLiteral("/utf8.html"), kUtf8Page.toUtf8(), "text/html; charset=utf-8");
        // The header says Shift_JIS while the bytes are windows-31j, so the tool has to read the
        // label as that wider set. On this platform QStringEncoder knows the name only when Qt is
        // built with ICU.
        m_server.setPage(QStringLiteral("/sjis.html"),
                         QStringEncoder("windows-31j").encode(kSjisPage),
                         "text/html; charset=Shift_JIS");
        m_server.setPage(QStringLiteral("/plain.html"), kPlainPage.toUtf8(), "text/plain");
        m_output = path(QStringLiteral("out.txt"));
    }

    // Note the order: URLs come first here, but last in listFileBytes. The default name matters
    // too, since the folder listings in several tests expect exactly "list.mvl".
    QString writeList(const QStringList &urls,
                      const QString &wfile,
                      const QString &fline = QStringLiteral("Weekly notes"),
                      const QString &name = QStringLiteral("list.mvl"))
    {
        const QString file = path(name);
        writeBytes(file, listFileBytes(wfile, fline, urls));
        return file;
    }

    RefusingPort m_dead;
    QString m_output;
};

TEST_F(RunCommand, CompletedRunWritesTheTitleAndEveryPageInOrder)
{
    const QStringList urls = {url("/utf8.html"), url("/sjis.html"), url("/plain.html")};
    const QString list = writeList(urls, m_output, QStringLiteral("週報 Weekly"));
    const QByteArray expected
        = expectedOutput(QStringLiteral("週報 Weekly"),
                         {{urls[0], kUtf8Page}, {urls[1], kSjisPage}, {urls[2], kPlainPage}});
    // Fetching ahead must not change what the tool does or prints.
    for (const char *jobs : {"1", "3"}) {
        QFile::remove(m_output);
        const ToolResult result
            = runQuietly({list, QStringLiteral("--jobs"), QString::fromLatin1(jobs)});
        EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
        EXPECT_EQ(readFileBytes(m_output), expected) << jobs;
        EXPECT_EQ(withoutPerHostNotices(result.errText()), expectedLog(urls)) << jobs;
    }
    // The title line, CR LF, then each page as CR LF "--URL--" CR LF text, then CR LF.
    EXPECT_TRUE(expected.startsWith(
        TextCodec(TextCodec::kDefaultName)
            .encode(QStringLiteral("週報 Weekly\r\n\r\n--") + urls[0] + QStringLiteral("--\r\n"))));
    EXPECT_TRUE(expected.endsWith("second line\r\n"));
}

TEST_F(RunCommand, YesGoesPastADeadUrlWithItsSeparatorLineAlone)
{
    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    const QStringList urls = {url("/utf8.html"), dead, url("/plain.html"), dead};
    const QString list = writeList(urls, m_output);

    // A refused connection is tried once: the log shows the prompt's own steps.
    const ToolResult result
        = runQuietly({QStringLiteral("--yes"), QStringLiteral("--retries=0"), list});
    EXPECT_EQ(result.exitCode, 4) << result.errText().toStdString();
    EXPECT_EQ(
        readFileBytes(m_output),
        expectedOutput(QStringLiteral("Weekly notes"),
                       {{urls[0], kUtf8Page}, {dead, {}}, {urls[2], kPlainPage}, {dead, {}}}));
    const QByteArray file = readFileBytes(m_output);
    EXPECT_TRUE(file.contains(("\r\n--" + dead + "--\r\n\r\n--").toLatin1()));

    // Asked once, answered Yes, and the same URL fetched again; the later dead URL is not asked
    // about again.
    const QString refused = QStringLiteral("接続を拒否されました");
    const QString prompt = Console::displayText(DownloadRunner::failurePromptText(dead, refused));
    const QString log = result.errText();
    EXPECT_EQ(log.count(prompt + QStringLiteral(" → はい (--yes)\n")), 1) << log.toStdString();
    const QString counter = QStringLiteral("[2/4] ");
    const QString skipped
        = QStringLiteral("受け取れなかったので（接続を拒否されました）空のページにしました: ")
          + dead;
    EXPECT_TRUE(log.contains(counter + DownloadRunner::downloadingCaption(dead) + u'\n' + prompt
                             + QStringLiteral(" → はい (--yes)\n") + counter
                             + DownloadRunner::downloadingCaption(dead) + u'\n' + counter + skipped
                             + u'\n' + counter + DownloadRunner::convertingCaption(dead) + u'\n'))
        << log.toStdString();
    // Every page left empty has a line of its own; the end names them after "完了しました".
    EXPECT_TRUE(log.contains(QStringLiteral("[4/4] ") + skipped + u'\n')) << log.toStdString();
    EXPECT_TRUE(log.endsWith(kDone
                             + QStringLiteral("\n受け取れなかった2ページは空のページ（区切り"
                                              "の行だけ）にしました。\n")
                             + dead + u'（' + refused + QStringLiteral("）\n") + dead + u'（'
                             + refused + QStringLiteral("）\n")))
        << log.toStdString();
}

TEST_F(RunCommand, LineBreaksInAListValueStayInsideTheirLineOfTheOutput)
{
    // A quoted value may run over lines; in the output each CR and LF is a blank, so a list
    // cannot plant separator lines of its own. The list itself keeps the value as it is.
    const QString planted = QStringLiteral("--http://planted.example/--");
    const QString dead = m_dead.url(QStringLiteral("/gone"));
    const QStringList urls = {dead + QStringLiteral("\r\n") + planted + QStringLiteral("\r\nfake"),
                              dead + QStringLiteral("\n") + planted,
                              dead + QStringLiteral("\r") + planted,
                              url("/plain.html")};
    const QString title = QStringLiteral("題名\r\n\r\n") + planted + QStringLiteral("\nx\ry");
    const QString list = writeList(urls, m_output, title);
    auto blanked = [](QString value) {
        return value.replace(u'\r', u' ').replace(u'\n', u' ');
    };

    const ToolResult result = runQuietly({QStringLiteral("--yes"), list});
    EXPECT_EQ(result.exitCode, 4) << result.errText().toStdString();
    const QByteArray output = readFileBytes(m_output);
    EXPECT_EQ(output,
              expectedOutput(blanked(title),
                             {{blanked(urls[0]), {}},
                              {blanked(urls[1]), {}},
                              {blanked(urls[2]), {}},
                              {urls[3], kPlainPage}}));
    // The title line and an empty line; three separator lines, each with the empty line of its
    // empty page; the last one with its page's two lines; what follows the last line end.
    const QList<QByteArray> lines = output.split('\n');
    EXPECT_EQ(lines.size(), 2 + 3 * 2 + 3 + 1);
    EXPECT_EQ(std::count_if(lines.begin(),
                            lines.end(),
                            [](const QByteArray &line) { return line.startsWith("--"); }),
              4);
    EXPECT_EQ(output.count('\r'), output.count('\n'));
    EXPECT_EQ(readFileBytes(list), listFileBytes(m_output, title, urls));
}

TEST_F(RunCommand, NoAnswerWithoutATerminalCancelsAndWritesNothing)
{
    const QString dead = m_dead.url(QStringLiteral("/gone.html"));
    const QStringList urls = {url("/utf8.html"), dead, url("/plain.html")};
    for (const bool oldFile : {false, true}) {
        QFile::remove(m_output);
        if (oldFile)
            writeBytes(m_output, "the old file\r\n");
        const ToolResult result = runQuietly({writeList(urls, m_output)});
        EXPECT_EQ(result.exitCode, 1) << result.errText().toStdString();
        EXPECT_EQ(readFileBytes(m_output), oldFile ? QByteArray("the old file\r\n") : "<missing>");
        EXPECT_EQ(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden),
                  oldFile ? QStringList({"list.mvl", "out.txt"}) : QStringList({"list.mvl"}));
        const QString log = result.errText();
        EXPECT_TRUE(log.endsWith(Console::displayText(DownloadRunner::failurePromptText(
                                     dead, QStringLiteral("接続を拒否されました")))
                                 + QStringLiteral(" → いいえ（標準入力が端末でないため。続けるには "
                                                  "--yes）\n")
                                 + kCancelled + u'\n'))
            << log.toStdString();
    }
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/plain.html")), 0);
}

TEST_F(RunCommand, FailedRunsWriteNothing)
{
    // A device node of the test's own, like /dev/null, where the process may make one (root):
    // a build that wrongly replaces it then harms nothing. Anyone else cannot replace /dev/null.
    QTemporaryDir devices;
    QString device = devices.filePath(QStringLiteral("null"));
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        device = QStringLiteral("/dev/null");
    struct stat deviceBefore = {};
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &deviceBefore), 0);
    const struct
    {
        const char *name;
        QStringList urls;
        QString wfile;
        QString message;
    } cases[] = {
        {"empty list", {}, m_output, QStringLiteral("Non File")},
        {"output folder missing",
         {url("/plain.html")},
         path(QStringLiteral("no such folder/out.txt")),
         kFailed},
        {"output path empty", {url("/plain.html")}, QString(), kFailed},
        {"output path a folder", {url("/plain.html")}, m_work.path(), kFailed},
        // Refused before it is opened: the device stays what it is, even for root.
        {"output path a device", {url("/plain.html")}, device, kFailed},
        // The system would take the path as ending at the NUL and write "out.txt".
        {"output path with a NUL",
         {url("/plain.html")},
         m_output + QChar(u'\0') + QStringLiteral(".bak"),
         kFailed},
    };
    for (const auto &c : cases) {
        const ToolResult result = runQuietly({writeList(c.urls, c.wfile)});
        EXPECT_EQ(result.exitCode, 2) << c.name;
        // The run's message, then a line that names the path and why it cannot be written.
        const QString named = c.message == kFailed
                                  ? QStringLiteral("「") + Console::displayText(c.wfile)
                                        + QStringLiteral("」に書き込めません: ")
                                  : QString();
        EXPECT_TRUE(result.errText().contains(c.message + u'\n' + named))
            << c.name << ": " << result.errText().toStdString();
        EXPECT_EQ(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"list.mvl"})
            << c.name;
    }
    // An output path that cannot be written is found before the first fetch.
    EXPECT_EQ(m_server.totalRequests(), 0);
    struct stat deviceAfter = {};
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &deviceAfter), 0);
    EXPECT_TRUE(S_ISCHR(deviceAfter.st_mode));
    EXPECT_EQ(deviceAfter.st_ino, deviceBefore.st_ino);
    EXPECT_EQ(deviceAfter.st_rdev, deviceBefore.st_rdev);
    EXPECT_EQ(deviceAfter.st_mode, deviceBefore.st_mode);
}

TEST_F(RunCommand, TheOutputNeverReplacesTheListItWasReadFrom)
{
    ASSERT_TRUE(QDir(m_work.path()).mkdir(QStringLiteral("sub")));
    const QString list = path(QStringLiteral("list.mvl"));
    ASSERT_TRUE(QFile::link(list, path(QStringLiteral("link.mvl"))));
    const struct
    {
        const char *name;
        QString output;
        bool viaOption; // --output, else the list file's own line 1
    } cases[] = {
        {"its own path", list, false},
        {"its own path given as --output", list, true},
        {"another spelling", path(QStringLiteral("sub/..//list.mvl")), false},
        {"a symbolic link to it", path(QStringLiteral("link.mvl")), true},
    };
    for (const auto &c : cases) {
        writeList({url("/plain.html")}, c.viaOption ? m_output : c.output);
        const QByteArray before = readFileBytes(list);
        QStringList arguments{list};
        if (c.viaOption)
            arguments << QStringLiteral("--output") << c.output;
        const ToolResult result = runQuietly(arguments);
        EXPECT_EQ(result.exitCode, 2) << c.name;
        EXPECT_TRUE(result.errText().endsWith(kFailed + QStringLiteral("\n「") + c.output
                                              + QStringLiteral("」に書き込めません: "
                                                               "読み込んだリストファイルです\n")))
            << c.name << ": " << result.errText().toStdString();
        EXPECT_EQ(readFileBytes(list), before) << c.name;
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.mvl"))).isSymLink()) << c.name;
        EXPECT_EQ(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"link.mvl", "list.mvl", "sub"}))
            << c.name;
    }
}

// Records nothing: only the message of StartUp::loadList is wanted.
class NoList : public ListFileTarget
{
public:
    void setWFile(const QString &) override {}
    void setFLine(const QString &) override {}
    void clearUrls() override {}
    void appendUrl(const QString &) override {}
};

TEST_F(RunCommand, AListFileThatCannotBeReadGivesTheStartUpMessage)
{
    const QString good = url("/plain.html");
    const struct
    {
        const char *name;
        QByteArray bytes;       // empty: no file at all
        qint64 grownTo = 0;     // when set: the file is then grown with NULs to this size
        const char *given = {}; // when set: this path instead
    } cases[] = {
        {"missing", {}},
        {"count not a number", listFileBytes(m_output, "t", {good}, "abc")},
        {"count too large", listFileBytes(m_output, "t", {good}, "40000")},
        // The second URL's line is missing where its value should begin.
        {"ends early", listFileBytes(m_output, "t", {good, good}).chopped(good.size() + 4)},
        // Larger than any list can be: refused, not read without end or into all memory.
        {"one byte past the size cap", listFileBytes(m_output, "t", {good}), kMaxListFileBytes + 1},
        {"a device without end", {}, 0, "/dev/zero"},
    };
    for (const auto &c : cases) {
        const QString list
            = c.given ? QString::fromLatin1(c.given)
                      : path(QStringLiteral("壊れた リスト %1.mvl").arg(QLatin1String(c.name)));
        if (!c.bytes.isEmpty())
            writeBytes(list, c.bytes);
        if (c.grownTo > 0) {
            ASSERT_TRUE(QFile::resize(list, c.grownTo)) << c.name;
        }
        Settings settings;
        NoList target;
        const std::optional<QString> message
            = StartUp::loadList(list, settings, target, TextCodec(TextCodec::kDefaultName));
        ASSERT_TRUE(message) << c.name;

        const ToolResult result = runQuietly({list});
        EXPECT_EQ(result.exitCode, 3) << c.name;
        EXPECT_EQ(result.errText(), Console::displayText(*message) + u'\n') << c.name;
        EXPECT_FALSE(QFileInfo::exists(m_output)) << c.name;
    }
    EXPECT_EQ(m_server.totalRequests(), 0);
}

TEST_F(RunCommand, OptionsReplaceTheListFilesOutputPathAndTitle)
{
    const QStringList urls = {url("/sjis.html")};
    ASSERT_TRUE(QDir(m_work.path()).mkdir(QStringLiteral("出力 先")));
    const QString given = path(QStringLiteral("出力 先/結果 ファイル.txt"));
    const QString list
        = writeList(urls, m_output, QStringLiteral("old title"), QStringLiteral("週 リスト.mvl"));
    const QString title = QStringLiteral("新しい 題名 -- \"引用\"");

    const ToolResult result
        = runQuietly({QStringLiteral("--title"), title, list, QStringLiteral("--output"), given});
    EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
    EXPECT_EQ(readFileBytes(given), expectedOutput(title, {{urls[0], kSjisPage}}));
    EXPECT_FALSE(QFileInfo::exists(m_output));

    // Each option alone replaces only its own value.
    const ToolResult titleOnly = runQuietly({list, QStringLiteral("--title=") + title});
    EXPECT_EQ(titleOnly.exitCode, 0);
    EXPECT_EQ(readFileBytes(m_output), expectedOutput(title, {{urls[0], kSjisPage}}));
    QFile::remove(given);
    const ToolResult outputOnly = runQuietly({list, QStringLiteral("--output=") + given});
    EXPECT_EQ(outputOnly.exitCode, 0);
    EXPECT_EQ(readFileBytes(given),
              expectedOutput(QStringLiteral("old title"), {{urls[0], kSjisPage}}));
}

TEST_F(RunCommand, BadCommandLinesAreRefusedBeforeAnythingIsRead)
{
    for (const BadCommandLine &c : badCommandLines()) {
        // Calls runTool directly because each case brings its complete command line, which need
        // not begin with "run".
        const ToolResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, 64) << c.name;
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        const QStringList lines = result.errText().split(u'\n');
        // Two lines, each with its line end, split into three parts, the last one empty. ASSERT
        // protects the indexing that follows.
        ASSERT_EQ(lines.size(), 3) << c.name << ": " << result.errText().toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("morvane-cli: "))) << c.name;
        EXPECT_TRUE(lines[1].contains(QStringLiteral("--help"))) << c.name;
        EXPECT_EQ(lines[2], QString()) << c.name;
    }
}

TEST_F(RunCommand, HelpAndVersion)
{
    for (const char *word : {"--help", "-h", "help"}) {
        // Help goes to standard output, which the fixture's run would report as a failure, so
        // runTool is used here as well.
        const ToolResult result = runTool({QString::fromLatin1(word)});
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_TRUE(result.err.isEmpty()) << word;
        const QString help = QString::fromUtf8(result.out);
        // Searched as plain substrings, so wording and layout around these names are free to
        // change, but renaming an option or variable needs a change here too.
        for (const char *named : {"run [LIST.mvl] [URL...]",
                                  "convert [FILE]",
                                  "-o, --output PATH",
                                  "-i, --input-file FILE",
                                  "-q, --quiet",
                                  "--codepage NAME",
                                  "--crlf",
                                  "--title TEXT",
                                  "--yes",
                                  "--jobs N",
                                  "--failed PATH",
                                  "--charset NAME",
                                  "64",
                                  "MORVANE_CODEPAGE",
                                  "MORVANE_CONNECT_TIMEOUT",
                                  "MORVANE_LOW_SPEED_TIME",
                                  "MORVANE_PAGE_TIMEOUT",
                                  "http_proxy",
                                  "https_proxy",
                                  "no_proxy",
                                  "終了ステータス"})
            EXPECT_TRUE(help.contains(QString::fromUtf8(named))) << word << ": " << named;
        // Every exit status has its line.
        for (const char *status :
             {"\n  0   ", "\n  1   ", "\n  2   ", "\n  3   ", "\n  4   ", "\n  64  "})
            EXPECT_TRUE(help.contains(QString::fromUtf8(status))) << word << ": " << status;
    }
    const ToolResult version = runTool({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Compared byte for byte, with a single LF at the end, so this text must follow every change
    // of the version number.
    EXPECT_EQ(version.out, QByteArray("morvane-cli 3.10\n"));
}

} // namespace
