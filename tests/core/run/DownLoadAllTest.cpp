// SPDX-License-Identifier: MIT
#include "run/DownLoadAll.h"
#include "base/Errors.h"
#include "base/TextCodec.h"
#include "fetch/Inet.h"
#include "support/CountingPump.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"
#include "support/ScriptedMessageUi.h"
#include "support/TestRunWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs DownloadRunner against a local HTTP server and compares the output file byte for byte,
// along with the boxes shown, the status lines and the outcome. A test fills the window with the
// list, title line and output path, queues the answers to the prompts and starts the run on its
// own thread; hooks on the message boxes and on the pump let it act in the middle of one. The run
// tries the output path first, then fetches and converts the list item by item, and writes the
// file only at the end. That order is why a cancelled or failed run must leave an old file as it
// was.
const QString kDone = QStringLiteral("完了しました");
const QString kCancelled = QStringLiteral("キャンセルされました");
// The same text closes a run whose output path cannot be used, whose write fails or whose
// conversion throws.
const QString kFailed = QStringLiteral("書き込みファイルが正しく指定されていません");
const QString kIdle = QStringLiteral("状態: 待機");

// Returns void because ASSERT_TRUE leaves the function it stands in. A failure to open ends this
// helper only; the calling test is marked failed but goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each test gets a new fixture, with its own server, folder and runner, so request counts start at
// 0 and the output file does not exist until a test creates it.
class DownloadRun : public ::testing::Test
{
protected:
    DownloadRun()
    {
        m_window.wfile = m_dir.filePath(QStringLiteral("out.txt"));
        // Notes the status line at the moment each box appears, which the list of statuses alone
        // cannot tell. A test that sets its own onShow replaces this hook, and m_statusAtBox then
        // stays empty.
        m_ui.onShow = [this](const ScriptedMessageUi::Shown &) {
            m_statusAtBox << m_window.status();
        };
    }

    // Drops the outcome; tests that check it call the runner directly.
    void run() { m_runner.DownLoadAll(); }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : m_ui.shown)
            texts << box.text;
        return texts;
    }
    // Reads the path as the window has it now, so it follows a test that changes wfile.
    QString out() const { return m_window.wfile; }

    LoopbackServer m_server;
    QTemporaryDir m_dir;
    TestRunWindow m_window;
    Inet m_inet;
    ScriptedMessageUi m_ui;
    CountingPump m_pump;
    TextCodec m_codec{"windows-31j"};
    // The runner is built from the members above it, and members are constructed in the order they
    // are declared, so it has to stay below them.
    DownloadRunner m_runner{m_window, m_inet, m_ui, m_pump, m_codec};
    QStringList m_statusAtBox;
};

TEST_F(DownloadRun, WritesTheWorkedExampleByteForByte)
{
    // The br gives one line break and the newline after it in the source gives none, so the page
    // becomes "Alpha\r\nBeta" and not three lines.
    m_server.setPage("/first", "<p>Alpha<br>\nBeta</p>");
    m_server.setPage("/second", "Gamma");
    const QString first = m_server.url("/first");
    const QString second = m_server.url("/second");
    m_window.urls = {first, second};
    m_window.fline = QStringLiteral("Weekly notes");

    run();

    // The layout the other tests rely on: the title line with its CR LF, then for each page a CR
    // LF, the URL between double hyphens, a CR LF and the text, and one last CR LF after the final
    // page. With an empty title the file therefore starts with two CR LF pairs.
    const QByteArray expected = "Weekly notes\r\n\r\n--" + first.toLatin1() + "--\r\nAlpha\r\nBeta"
                                + "\r\n--" + second.toLatin1() + "--\r\nGamma\r\n";
    EXPECT_EQ(readFileBytes(out()), expected);
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text, kDone);
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("DownLoad"));
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::Ok);
    // The box comes while the status line still shows the last conversion.
    EXPECT_EQ(m_statusAtBox, QStringList{DownloadRunner::convertingCaption(second)});
    // The captions of the first page are spelled out to pin their wording; those of the second
    // come from the runner's own helpers, which ties the helpers to the same wording.
    EXPECT_EQ(m_window.statuses,
              (QStringList{QStringLiteral("状態: ") + first + QStringLiteral(" をダウンロード中"),
                           QStringLiteral("状態: ") + first + QStringLiteral(" のHTML解析中"),
                           DownloadRunner::downloadingCaption(second),
                           DownloadRunner::convertingCaption(second),
                           kIdle}));
}

// An empty list ends with a box of its own, whose title has a blank the other boxes lack, and the
// idle status is still set. The output file is not created.
TEST_F(DownloadRun, EmptyListSaysNonFileAndWritesNothing)
{
    run();
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("Non File"));
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("Down Load"));
    EXPECT_EQ(m_window.statuses, QStringList{kIdle});
    EXPECT_FALSE(QFileInfo::exists(out()));
}

TEST_F(DownloadRun, NoToTheFailurePromptCancelsAndKeepsTheOldFile)
{
    writeFile(out(), "old content");
    m_server.setPage("/ok", "fine");
    const QString dead = m_server.url("/missing"); // 404
    // The dead URL stands between two good ones, so a run that went on after the No would request
    // /ok a second time.
    m_window.urls = {m_server.url("/ok"), dead, m_server.url("/ok")};
    m_ui.answers = {MsgResult::No};

    run();

    ASSERT_EQ(m_ui.shown.size(), 2);
    EXPECT_EQ(m_ui.shown[0].text,
              QStringLiteral("URLが正しくないか、インターネットに接続されていない可能性があります。"
                             "\r\n")
                  + dead + QStringLiteral("\r\n強行しますか?"));
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("DownLoadError"));
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(m_ui.shown[1].text, kCancelled);
    EXPECT_EQ(m_ui.shown[1].title, QStringLiteral("DownLoad"));
    // The status goes back to idle only after the closing box: while that box is up it still names
    // the URL that failed.
    EXPECT_EQ(m_statusAtBox.last(), DownloadRunner::downloadingCaption(dead));
    EXPECT_EQ(m_window.status(), kIdle);
    EXPECT_EQ(readFileBytes(out()), "old content");
    EXPECT_EQ(m_server.requestCount("/ok"), 1); // the run stopped at the dead URL
}

// Yes does not skip the page at once: the same URL is tried again first, and when that works the
// page is used and the run ends as an ordinary one, with no mention of skipped pages.
TEST_F(DownloadRun, YesFetchesTheSameUrlAgain)
{
    const QString flaky = m_server.url("/flaky");
    LoopbackServer::Response unavailable;
    unavailable.status = 503;
    m_server.setRoute("/flaky", unavailable);
    m_window.urls = {flaky};
    m_window.fline = QStringLiteral("T");
    m_ui.answers = {MsgResult::Yes};
    // The page comes back while the user reads the prompt.
    m_ui.onShow = [this](const ScriptedMessageUi::Shown &) {
        m_server.setPage("/flaky", "back");
    };

    run();

    EXPECT_EQ(boxTexts(), (QStringList{DownloadRunner::failurePromptText(flaky), kDone}));
    EXPECT_EQ(m_server.requestCount("/flaky"), 2);
    // The caption is set once for each attempt.
    EXPECT_EQ(m_window.statuses.count(DownloadRunner::downloadingCaption(flaky)), 2);
    EXPECT_EQ(readFileBytes(out()), "T\r\n\r\n--" + flaky.toLatin1() + "--\r\nback\r\n");
}

TEST_F(DownloadRun, ForceFlagCarriesTheRunPastDeadUrls)
{
    LoopbackServer::Response gone;
    gone.status = 404;
    m_server.setRoute("/dead", gone);
    m_server.setPage("/good", "text");
    const QString dead = m_server.url("/dead");
    const QString good = m_server.url("/good");
    const RefusingPort refusing;
    const QString refused = refusing.url(QStringLiteral("/"));
    // Three ways to fail around one good page: an HTTP error, a refused connection and an empty
    // item.
    m_window.urls = {dead, good, refused, QString()};
    m_window.fline = QStringLiteral("T");
    // One Yes holds for the rest of the run: the refused URL and the empty item fail later without
    // a prompt.
    m_ui.answers = {MsgResult::Yes};

    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::CompletedWithSkips);

    // One prompt only; the dead page is fetched again, then counts as an empty page. The end box
    // says so and names every page left empty, as it was fetched.
    EXPECT_EQ(boxTexts(),
              (QStringList{DownloadRunner::failurePromptText(dead),
                           kDone
                               + QStringLiteral("\r\n受け取れなかった3ページは空のページ"
                                                "（区切りの行だけ）にしました。\r\n")
                               + dead + QStringLiteral("\r\n") + refused
                               + QStringLiteral("\r\n（空の項目）")}));
    const QStringList skipped{dead, refused, QString()};
    // The runner and the window both get the skipped items as they stand in the list and in its
    // order, the empty one included.
    EXPECT_EQ(m_runner.skippedUrls(), skipped);
    EXPECT_EQ(m_window.skipped, skipped);
    EXPECT_EQ(m_server.requestCount("/dead"), 2);
    // A skipped page keeps its separator line and has no text, so its line is followed directly by
    // the CR LF that opens the next one. The empty item leaves four hyphens, two on each side of
    // nothing.
    EXPECT_EQ(readFileBytes(out()),
              "T\r\n\r\n--" + dead.toLatin1() + "--\r\n\r\n--" + good.toLatin1()
                  + "--\r\ntext\r\n--" + refused.toLatin1() + "--\r\n\r\n----\r\n\r\n");
}

// However many pages were left empty, the end box stays a few lines: "完了しました", their number,
// the first five, each on one line and cut to a readable length, and how many more. The run
// still knows every one of them.
TEST_F(DownloadRun, AThousandSkippedPagesKeepTheEndBoxShort)
{
    const RefusingPort refusing;
    // Two awkward items lead the list, within the five that are shown: one far over the length
    // limit, and one with a line break that would split its entry in two.
    const QString longUrl = refusing.url(QStringLiteral("/") + QString(500, u'x') + "/end.html");
    QStringList urls{longUrl, refusing.url(QStringLiteral("/line\r\nbreak"))};
    for (int i = 2; i < 1000; ++i)
        urls << refusing.url(QStringLiteral("/%1").arg(i));
    m_window.urls = urls;
    m_ui.answers = {MsgResult::Yes};

    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::CompletedWithSkips);

    EXPECT_EQ(m_runner.skippedUrls(), urls);
    ASSERT_EQ(m_ui.shown.size(), 2);
    const QStringList lines = m_ui.shown[1].text.split(QStringLiteral("\r\n"));
    // The eight lines are the closing text, the count, five URLs and the rest: 1000 - 5 = 995.
    ASSERT_EQ(lines.size(), 8) << m_ui.shown[1].text.toStdString();
    EXPECT_EQ(lines[0], kDone);
    EXPECT_EQ(
        lines[1],
        QStringLiteral("受け取れなかった1000ページは空のページ（区切りの行だけ）にしました。"));
    // Cut to exactly 100, keeping the start and the end with three dots between them; each
    // character here is one UTF-16 unit, so the cut needs no adjusting.
    EXPECT_EQ(lines[2].size(), 100);
    EXPECT_TRUE(lines[2].startsWith(refusing.url(QStringLiteral("/xxx"))));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("x...x")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("x/end.html")));
    // CR and LF each become one blank, hence the two blanks in the first entry.
    EXPECT_EQ(
        lines.mid(3, 4),
        (QStringList{refusing.url(QStringLiteral("/line  break")), urls[2], urls[3], urls[4]}));
    EXPECT_EQ(lines[7], QStringLiteral("ほか995件"));
    // The file has every one of them as an empty page.
    EXPECT_EQ(readFileBytes(out()).count("--\r\n\r\n--"), 999);
}

// A long item is cut in its middle, never inside a character that takes two UTF-16 units.
TEST(CompletionBox, ACutNeverSplitsACharacter)
{
    // The fillers repeat every two or three units and so move the surrogate pairs against the
    // place of the cut. With one filler alone the cut could fall between two characters by luck.
    for (const QString &filler :
         {QStringLiteral("😀"), QStringLiteral("a😀"), QStringLiteral("😀a")}) {
        SCOPED_TRACE(filler.toStdString());
        // Nine units of prefix and 80 repeats make 169 or 249 units, enough to force a cut for
        // each filler.
        const QString shown
            = DownloadRunner::shownUrl(QStringLiteral("http://h/") + filler.repeated(80));
        EXPECT_LE(shown.size(), DownloadRunner::kShownUrlLength);
        // The result may fall short by two units, room for giving up half a pair on either side of
        // the dots.
        EXPECT_GE(shown.size(), DownloadRunner::kShownUrlLength - 2);
        EXPECT_TRUE(shown.contains(QStringLiteral("...")));
        // Both halves are checked, because a bad cut can leave a high surrogate at the end of the
        // first part or a low one at the start of the second.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) << i;
            }
            if (shown.at(i).isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && shown.at(i - 1).isHighSurrogate()) << i;
            }
        }
    }
}

TEST_F(DownloadRun, FailedFetchesOfEveryKindBringUpThePrompt)
{
    const RefusingPort refusing;
    const QString refused = refusing.url(QStringLiteral("/page"));
    LoopbackServer::Response reset;
    reset.resetConnection = true;
    m_server.setRoute("/reset", reset);
    // A successful answer without a single byte counts as a failed fetch. A page whose markup
    // merely converts to no text does not, as the test with duplicate URLs shows.
    m_server.setPage("/empty", "");
    // HTTP error, refused connection, reset connection, empty body, empty item, text that is no
    // URL, and a scheme other than HTTP: all bring up the same prompt, with the item named as
    // listed.
    const QStringList failing{m_server.url("/404"),
                              refused,
                              m_server.url("/reset"),
                              m_server.url("/empty"),
                              QString(),
                              QStringLiteral("not a url"),
                              QStringLiteral("ftp://127.0.0.1/x")};
    for (const QString &url : failing) {
        SCOPED_TRACE(url.toStdString());
        // The fixture is reused for each item, so the boxes of the previous one have to go first.
        m_ui.shown.clear();
        m_window.urls = {url};
        m_ui.answers = {MsgResult::No};
        run();
        EXPECT_EQ(boxTexts(), (QStringList{DownloadRunner::failurePromptText(url), kCancelled}));
    }
    EXPECT_FALSE(QFileInfo::exists(out()));
}

TEST_F(DownloadRun, FollowsRedirectsAndNamesTheListedUrl)
{
    LoopbackServer::Response moved;
    moved.status = 302;
    moved.headers = {{"Location", "/target"}};
    m_server.setRoute("/old", moved);
    m_server.setPage("/target", "<b>moved here</b>");
    m_window.urls = {m_server.url("/old")};

    run();

    // The separator names the URL of the list and not the redirect's target, so the file can be
    // compared with the list.
    EXPECT_EQ(readFileBytes(out()),
              "\r\n\r\n--" + m_server.url("/old").toLatin1() + "--\r\nmoved here\r\n");
}

TEST_F(DownloadRun, DecodesJapanesePagesAndWritesTheFileTextEncoding)
{
    // The last two characters are in windows-31j but not in the plain JIS set, so they show which
    // table decodes the page. The EUC-JP page goes without them.
    const QString text = QStringLiteral("日本語のページ～①");
    const TextCodec sjis("windows-31j");
    const TextCodec euc("EUC-JP");
    m_server.setPage("/utf8", "<p>" + text.toUtf8() + "</p>", "text/html; charset=utf-8");
    // Labelled Shift_JIS but encoded as windows-31j: the circled digit survives only if the label
    // is read as the wider code page.
    m_server.setPage("/sjis", "<p>" + sjis.encode(text) + "</p>", "text/html; charset=Shift_JIS");
    // The header names no charset here, so the encoding has to come from the meta tag.
    m_server.setPage("/euc",
                     "<html><head><meta charset=\"euc-jp\"></head><body>"
                         + euc.encode(QStringLiteral("日本語のページ")) + "</body></html>",
                     "text/html");
    // Neither the header nor the page names a charset, and the text must still be read as
    // windows-31j.
    m_server.setPage("/unlabelled", "<p>" + sjis.encode(text) + "</p>", "text/html");
    m_window.urls = {m_server.url("/utf8"),
                     m_server.url("/sjis"),
                     m_server.url("/euc"),
                     m_server.url("/unlabelled")};
    m_window.fline = QStringLiteral("タイトル");

    run();

    const QString expected = QStringLiteral("タイトル\r\n") + "\r\n--" + m_window.urls[0] + "--\r\n"
                             + text + "\r\n--" + m_window.urls[1] + "--\r\n" + text + "\r\n--"
                             + m_window.urls[2] + "--\r\n" + QStringLiteral("日本語のページ")
                             + "\r\n--" + m_window.urls[3] + "--\r\n" + text + "\r\n";
    // Whatever each page was sent in, the whole file, title line included, is in the one output
    // encoding.
    EXPECT_EQ(readFileBytes(out()), sjis.encode(expected));
}

TEST_F(DownloadRun, WritesInAnotherCodePageWhenChosen)
{
    const TextCodec utf8("UTF-8");
    // A second runner on the same window, differing in the codec alone. The run of the fixture's
    // runner below then writes the same list to the same path.
    DownloadRunner runner(m_window, m_inet, m_ui, m_pump, utf8);
    m_server.setPage("/p", "<p>€ and ½</p>", "text/html; charset=utf-8");
    m_window.urls = {m_server.url("/p")};
    m_window.fline = QStringLiteral("見出し");
    runner.DownLoadAll();
    // The comparison covers the first byte too, so the UTF-8 file starts with the title and no
    // byte-order mark.
    EXPECT_EQ(readFileBytes(out()),
              QStringLiteral("見出し\r\n\r\n--%1--\r\n€ and ½\r\n").arg(m_window.urls[0]).toUtf8());

    // CP932 has neither character: each is written as "?".
    run();
    EXPECT_EQ(readFileBytes(out()),
              m_codec.encode(
                  QStringLiteral("見出し\r\n\r\n--%1--\r\n? and ?\r\n").arg(m_window.urls[0])));
}

// Every character the output's code page cannot hold becomes "?" and is counted, wherever it
// stands in the file (title line, separator line, page); a "?" of the page is not one of them.
// The end box says how many, before the pages left empty; with none, it is as it always was.
TEST_F(DownloadRun, CountsTheCharactersThatBecameQuestionMarks)
{
    LoopbackServer::Response gone;
    gone.status = 404;
    m_server.setRoute("/dead", gone);
    // The last character is an emoji of four UTF-8 bytes and two UTF-16 units; it must become one
    // "?" and count once.
    m_server.setPage("/p", "<p>€ or ? and \xF0\x9F\x98\x80</p>", "text/html; charset=utf-8");
    m_server.setPage("/plain", "<p>日本語 ? ～</p>", "text/html; charset=utf-8");
    // The fragment is not part of an HTTP request, so the server still sees /p, but the separator
    // line prints the listed URL with the snowman in it.
    const QString page = m_server.url("/p") + QStringLiteral("#☃");
    const QString dead = m_server.url("/dead");
    m_window.urls = {page, dead};
    m_window.fline = QStringLiteral("½題");
    m_ui.answers = {MsgResult::Yes};

    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::CompletedWithSkips);
    // One from the title, one from the separator line and two from the page make 4; the page's own
    // "?" is left out.
    EXPECT_EQ(m_runner.replacedCharacters(), 4);
    EXPECT_EQ(readFileBytes(out()),
              m_codec.encode(QStringLiteral("?題\r\n\r\n--%1#?--\r\n? or ? and ?\r\n--%2--\r\n\r\n")
                                 .arg(m_server.url("/p"), dead)));
    const QString counted
        = QStringLiteral("\r\n出力ファイルの文字コードで表せない文字 4 個を「?」にしました");
    EXPECT_EQ(boxTexts().last(),
              kDone + counted
                  + QStringLiteral("\r\n受け取れなかった1ページは空のページ（区切りの行だけ）"
                                   "にしました。\r\n")
                  + dead);
    EXPECT_EQ(DownloadRunner::completedText({}, 4), kDone + counted);

    // A run that loses nothing ends with the same box as ever, and counts from 0 again.
    m_ui.shown.clear();
    m_window.urls = {m_server.url("/plain")};
    m_window.fline = QStringLiteral("題");
    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::Completed);
    EXPECT_EQ(m_runner.replacedCharacters(), 0);
    EXPECT_EQ(boxTexts(), QStringList{kDone});
    EXPECT_EQ(DownloadRunner::completedText({}, 0), kDone);
}

TEST_F(DownloadRun, ReplacesAnExistingFileAsAWholeAndFetchesDuplicatesTwice)
{
    // Longer than what the run writes, so any remainder of the old file would show.
    writeFile(out(), QByteArray(5000, 'x'));
    m_server.setPage("/p", "<html><body></body></html>"); // converts to the empty text
    m_window.urls = {m_server.url("/p"), m_server.url("/p")};

    run();

    const QByteArray sep = "--" + m_server.url("/p").toLatin1() + "--\r\n";
    // Both pages convert to the empty text, yet they were fetched: the bytes equal those of
    // skipped pages, but no prompt comes up.
    EXPECT_EQ(readFileBytes(out()), "\r\n\r\n" + sep + "\r\n" + sep + "\r\n");
    EXPECT_EQ(m_server.requestCount("/p"), 2);
}

// A path that the end could not write is found before the first fetch: the run's failure at once,
// nothing fetched, nothing left behind.
TEST_F(DownloadRun, UnusableOutputPathFailsBeforeAnythingIsFetched)
{
    m_server.setPage("/a", "A");
    const QString list = m_dir.filePath(QStringLiteral("list.mvl"));
    writeFile(list, "the list");
    const QString linked = m_dir.filePath(QStringLiteral("linked.txt"));
    writeFile(linked, "two names");
    // A hard link, so the file has two names. Replacing it under one of them would part it from
    // the other, and the run refuses it.
    ASSERT_EQ(
        ::link(QFile::encodeName(linked).constData(),
               QFile::encodeName(m_dir.filePath(QStringLiteral("other name.txt"))).constData()),
        0);
    // QFile::link makes a symbolic link here, and its target does not exist.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("nowhere")),
                            m_dir.filePath(QStringLiteral("dangling.txt"))));
    const QString readOnly = m_dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    struct Case
    {
        const char *name;
        QString path;
    };
    std::vector<Case> cases = {
        {"empty", QString()},
        {"in a folder that does not exist", m_dir.filePath(QStringLiteral("no/such/out.txt"))},
        {"a folder", m_dir.path()},
        {"a NUL in the path", m_dir.filePath(QStringLiteral("out.txt")) + QChar(u'\0') + "x"},
        {"the list file", list},
        {"a file with two names", linked},
        {"a link to nowhere", m_dir.filePath(QStringLiteral("dangling.txt"))},
        {"a name longer than a folder takes", m_dir.filePath(QString(300, u'n'))},
    };
    // Folder permissions do not bind root.
    if (geteuid() != 0)
        cases.push_back({"in a read-only folder", readOnly + "/out.txt"});
    // Hidden files are listed so that a leftover temporary file shows, and QDir::System is needed
    // for the dangling link, which QDir otherwise leaves out.
    const auto entries = [this] {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    // The runner learns which file holds the list from the window; without this the list file
    // would be an ordinary file to it, free to be overwritten.
    m_window.listFile = list;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.shown.clear();
        m_window.statuses.clear();
        m_window.wfile = c.path;
        m_window.urls = {m_server.url("/a"), m_server.url("/a")};

        EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::Failed);

        // The server's count is never reset, so 0 here covers the earlier cases as well.
        EXPECT_EQ(m_server.totalRequests(), 0);
        EXPECT_EQ(boxTexts(), QStringList{kFailed});
        EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("DownLoad"));
        EXPECT_EQ(m_window.statuses, QStringList{kIdle});
        EXPECT_EQ(entries(), before);
    }
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFileBytes(list), "the list");
    EXPECT_EQ(readFileBytes(linked), "two names");
    // entries() does not look into subfolders, so the read-only one is checked on its own.
    EXPECT_EQ(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// Trying the path before the run leaves an existing output file exactly as it was: a cancelled
// run finds its bytes, mode, times and inode unchanged and nothing beside it.
TEST_F(DownloadRun, TryingThePathLeavesTheOldFileAsItWas)
{
    writeFile(out(), "old content");
    // An unusual mode: a file created anew would hardly get it by chance.
    ASSERT_EQ(::chmod(QFile::encodeName(out()).constData(), 0604), 0);
    // Both times are set far in the past, so a write or touch during the run cannot go unnoticed
    // for falling in the same second.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(out()).constData(), old, 0), 0);
    // Taken after chmod and utimensat, since both of them move the change time compared at the
    // end.
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(out()).constData(), &before), 0);
    const QString dead = m_server.url("/missing");
    m_window.urls = {dead};
    m_ui.answers = {MsgResult::No};
    QStringList entriesAtPrompt;
    // Takes the place of the fixture's hook and lists the folder while a box is up, to show that
    // no trial or temporary file lies beside the output during the run.
    m_ui.onShow = [&](const ScriptedMessageUi::Shown &) {
        entriesAtPrompt
            = QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::Cancelled);

    EXPECT_EQ(entriesAtPrompt, QStringList{QStringLiteral("out.txt")});
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(out()).constData(), &after), 0);
    EXPECT_EQ(readFileBytes(out()), "old content");
    // The same inode means the file was not replaced by a copy with equal bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The change time cannot be set by a program, so it also reveals a mode or time that was
    // altered and then put back.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// The end takes WFile as it stands then: changed during the run, it is written at its new path
// or, when that cannot be written, fails the run after every page was fetched.
TEST_F(DownloadRun, TheEndTakesTheOutputPathAsItStandsThen)
{
    m_server.setPage("/a", "a\nb");
    m_server.setPage("/b", "B");
    const QString first = m_dir.filePath(QStringLiteral("first.txt"));
    const QString moved = m_dir.filePath(QStringLiteral("moved.txt"));
    const struct
    {
        const char *name;
        QString changedTo;
        bool completes;
    } cases[] = {
        {"another file", moved, true},
        {"empty", QString(), false},
        {"in a folder that does not exist", m_dir.filePath(QStringLiteral("gone/out.txt")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.shown.clear();
        QFile::remove(moved);
        m_window.wfile = first;
        m_window.urls = {m_server.url("/a"), m_server.url("/b")};
        // The server counts over all cases, so each one measures its own two requests as a
        // difference.
        const int before = m_server.totalRequests();
        m_pump.calls = 0;
        // The first pump call comes while page a is converted, after the path was tried and before
        // page b is fetched. The counter is set back to 0 above because the trigger goes by the
        // number of calls.
        m_pump.triggerAt = 1;
        m_pump.onTrigger = [this, &c] {
            m_window.wfile = c.changedTo;
        };

        run();

        // Both pages are fetched even where the new path is unusable: the trial at the start is
        // not repeated between pages.
        EXPECT_EQ(m_server.totalRequests() - before, 2);
        EXPECT_EQ(boxTexts(), QStringList{c.completes ? kDone : kFailed});
        EXPECT_EQ(m_statusAtBox.last(), DownloadRunner::convertingCaption(m_server.url("/b")));
        // The path that was tried at the start gets no file once the window names another.
        EXPECT_FALSE(QFileInfo::exists(first));
        // A newline in the source without a br joins the lines, so "a\nb" is written as "ab". The
        // failing cases leave no file at the other path either.
        EXPECT_EQ(readFileBytes(moved),
                  c.completes ? "\r\n\r\n--" + m_server.url("/a").toLatin1() + "--\r\nab\r\n--"
                                    + m_server.url("/b").toLatin1() + "--\r\nB\r\n"
                              : QByteArray("<missing>"));
    }
}

TEST_F(DownloadRun, FailureWhileWritingLeavesTheOldFileUntouched)
{
    writeFile(out(), "old content");
    m_server.setPage("/big", QByteArray(20000, 'z'));
    m_window.urls = {m_server.url("/big")};

    {
        // The page of 20000 bytes passes the limit of 4096 partway through the write. The block
        // ends the limit's lifetime before the checks run.
        const FileSizeLimit fullDisk(4096);
        run();
    }

    EXPECT_EQ(boxTexts(), QStringList{kFailed});
    EXPECT_EQ(readFileBytes(out()), "old content");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.txt")});
}

TEST_F(DownloadRun, ReadOnlyFolderLeavesTheOldFileUntouched)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    const QString folder = m_dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    m_window.wfile = folder + QStringLiteral("/out.txt");
    // The file itself can be written and only its folder cannot, so overwriting it in place would
    // succeed. The run fails instead, because it puts a new file in the place of the old one and
    // needs the folder for that.
    writeFile(m_window.wfile, "old content");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    m_server.setPage("/p", "page");
    m_window.urls = {m_server.url("/p")};
    run();
    // Write permission has to come back before the fixture goes, or the temporary folder could not
    // be emptied and removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(boxTexts(), QStringList{kFailed});
    EXPECT_EQ(readFileBytes(m_window.wfile), "old content");
}

TEST_F(DownloadRun, FailureInTheConversionEndsTheRunWithTheOneMessage)
{
    writeFile(out(), "old content");
    m_server.setPage("/p", "a\nb\nc\nd");
    m_window.urls = {m_server.url("/p"), m_server.url("/p")};
    // The third pump call falls in the conversion of the first page, so the second item is never
    // requested.
    m_pump.triggerAt = 3;
    m_pump.onTrigger = [] {
        // The exception must not leave DownLoadAll: the run turns it into its failure box and
        // still sets the idle status.
        throw OverflowError("too long");
    };

    run();

    EXPECT_EQ(boxTexts(), QStringList{kFailed});
    EXPECT_EQ(m_window.status(), kIdle);
    EXPECT_EQ(m_server.requestCount("/p"), 1);
    EXPECT_EQ(readFileBytes(out()), "old content");
}

TEST_F(DownloadRun, CommandsLetThroughByTheConversionSeeTheRunAsItIs)
{
    m_server.setPage("/a", "a\nb");
    m_server.setPage("/b", "B");
    m_server.setPage("/c", "C");
    m_window.urls = {m_server.url("/a"), m_server.url("/b"), m_server.url("/c")};
    m_window.fline = QStringLiteral("old title");
    // While page a converts: a second start (refused), an edit of the next item, a removal of
    // the last one and a new title line.
    m_pump.triggerAt = 1;
    // Runs inside DownLoadAll, called from the conversion of page a, as a user's command would be.
    m_pump.onTrigger = [this] {
        EXPECT_TRUE(m_runner.running());
        // A nested start returns without a box or a fetch; the list of boxes below would show
        // either.
        m_runner.DownLoadAll();
        // Items are read when their turn comes, so the second fetch goes to /c and /b is never
        // requested.
        m_window.urls[1] = m_server.url("/c");
        // The number of turns stays at the three the run began with. The third finds no item,
        // reads as empty and fails like an empty item.
        m_window.urls.removeLast();
        m_window.fline = QStringLiteral("new title");
    };
    m_ui.answers = {MsgResult::Yes};

    run();

    // The removed item reads as the empty text: the prompt names nothing, Yes forces it through.
    EXPECT_EQ(boxTexts(),
              (QStringList{DownloadRunner::failurePromptText(QString()),
                           DownloadRunner::completedText({QString()})}));
    EXPECT_EQ(m_server.requestCount("/b"), 0);
    // The title is the new one although it changed after the run began: it is read after the first
    // page's conversion, not at the start.
    EXPECT_EQ(readFileBytes(out()),
              "new title\r\n\r\n--" + m_server.url("/a").toLatin1() + "--\r\nab\r\n--"
                  + m_server.url("/c").toLatin1() + "--\r\nC\r\n----\r\n\r\n");
    EXPECT_FALSE(m_runner.running());
}

} // namespace
