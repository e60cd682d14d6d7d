// SPDX-License-Identifier: MIT
// The run's text waits in a temporary file that nobody else can see and that never outlives
// the run; fetching ahead with several jobs changes nothing that a user can see.
#include "base/AtomicFile.h"
#include "base/TextCodec.h"
#include "fetch/Inet.h"
#include "run/DownLoadAll.h"
#include "run/OutputFile.h"
#include "run/PageSpool.h"
#include "support/CountingPump.h"
#include "support/FileBytes.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedMessageUi.h"
#include "support/TestRunWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Points the system's temporary folder at a folder of the test's own for as long as it lives.
class TemporaryFolder
{
public:
    TemporaryFolder()
        : m_old(qgetenv("TMPDIR"))
        , m_hadOld(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~TemporaryFolder()
    {
        if (m_hadOld)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return m_dir.path(); }
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

// The files this process has open under the folder (Linux: /proc/self/fd).
QStringList openFilesUnder(const QString &folder)
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder + u'/'))
            open << target;
    }
    return open;
}

struct SpoolCase
{
    const char *name;
    const char *codec;
    QString title;
    QStringList pieces;
};

// Pieces as a run appends them: a block's head (starting with CR LF) and then its page.
QStringList blocks(const QStringList &pages)
{
    QStringList pieces;
    for (int i = 0; i < pages.size(); ++i) {
        pieces << kCrLf + QStringLiteral("--http://h/%1--").arg(i) + kCrLf;
        pieces << pages[i];
    }
    return pieces;
}

class SpoolBytes : public ::testing::TestWithParam<SpoolCase>
{};

// The file is the one that encoding the whole text at once gives, whichever way it was
// collected: characters the code page lacks become "?" wherever they fall, surrogate pairs
// survive, and spools larger than what is kept in memory at a time come back whole and in order.
TEST_P(SpoolBytes, EqualEncodingTheWholeTextAtOnce)
{
    const SpoolCase &c = GetParam();
    const TextCodec codec(c.codec);
    ASSERT_TRUE(codec.isValid());
    QString whole = c.title + kCrLf;
    for (const QString &piece : c.pieces)
        whole += piece;
    whole += kCrLf;
    const QByteArray expected = codec.encode(whole);

    QTemporaryDir dir;
    for (const auto backing : {PageSpool::Backing::TemporaryFile, PageSpool::Backing::Memory}) {
        SCOPED_TRACE(backing == PageSpool::Backing::Memory ? "memory" : "temporary file");
        PageSpool spool(codec, backing);
        for (const QString &piece : c.pieces)
            spool.append(piece);
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        OutputFile::write(path, c.title, spool, codec);
        const QByteArray written = readFileBytes(path);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

QString repeated(const QString &unit, int times)
{
    return unit.repeated(times);
}

INSTANTIATE_TEST_SUITE_P(
    Collected,
    SpoolBytes,
    ::testing::Values(
        SpoolCase{"Nothing", "windows-31j", QString(), {}},
        SpoolCase{"JapaneseAndUnmappable",
                  "windows-31j",
                  QStringLiteral("週報 é"),
                  blocks({QStringLiteral("日本語①\r\nテキスト"),
                          QStringLiteral("café 😀 ～"),
                          QString(),
                          QStringLiteral("\u3000全角")})},
        SpoolCase{"SurrogatePairsAndALoneHalfAtAPieceEnd",
                  "UTF-8",
                  QStringLiteral("😀"),
                  blocks({QStringLiteral("a😀b"), QString(QChar(0xD83D)), QStringLiteral("x")})},
        SpoolCase{"LargerThanOneChunk",
                  "windows-31j",
                  QStringLiteral("T"),
                  blocks({repeated(QStringLiteral("あいうえお abc\r\n"), 200'000),
                          repeated(QStringLiteral("é😀"), 300'000),
                          repeated(QStringLiteral("z"), 3'000'000)})}),
    [](const auto &info) { return std::string(info.param.name); });

class SpooledRun : public ::testing::Test
{
protected:
    SpooledRun()
    {
        m_window.wfile = m_out.filePath(QStringLiteral("out.txt"));
        m_window.fline = QStringLiteral("T");
        m_server.setPage("/a", "<p>A</p>");
        m_server.setPage("/b", "B");
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute("/dead", gone);
        // The spool is looked at while the run is converting its second page.
        m_pump.triggerAt = 1;
        m_pump.onTrigger = [this] {
            m_entriesDuringRun = m_temp.entries();
            m_openDuringRun = openFilesUnder(m_temp.path());
            if (m_breakOutput)
                m_window.wfile.clear();
        };
    }

    QTemporaryDir m_out; // made before the temporary folder is pointed elsewhere
    TemporaryFolder m_temp;
    LoopbackServer m_server;
    TestRunWindow m_window;
    Inet m_inet;
    ScriptedMessageUi m_ui;
    CountingPump m_pump;
    TextCodec m_codec{"windows-31j"};
    DownloadRunner m_runner{m_window, m_inet, m_ui, m_pump, m_codec};
    QStringList m_entriesDuringRun{QStringLiteral("<not looked at>")};
    QStringList m_openDuringRun;
    // The output path is made unusable while the run goes on: the run fails at its end.
    bool m_breakOutput = false;
};

// While the run goes on its text sits in an open file in the temporary folder that has no name
// any more; afterwards nothing is left there, however the run ended.
TEST_F(SpooledRun, LeavesNothingInTheTemporaryFolder)
{
    struct Ending
    {
        const char *name;
        QStringList urls;
        QList<MsgResult> answers;
        bool outputBroken;
        RunOutcome outcome;
    };
    const QString a = m_server.url("/a");
    const QString b = m_server.url("/b");
    const QString dead = m_server.url("/dead");
    const Ending endings[] = {
        {"completed", {a, b}, {}, false, RunOutcome::Completed},
        {"cancelled", {a, b, dead}, {MsgResult::No}, false, RunOutcome::Cancelled},
        {"failed", {a, b}, {}, true, RunOutcome::Failed},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        m_window.urls = e.urls;
        m_ui.answers = e.answers;
        m_window.wfile = m_out.filePath(QStringLiteral("out.txt"));
        m_breakOutput = e.outputBroken;
        m_pump.calls = 0;
        m_entriesDuringRun = {QStringLiteral("<not looked at>")};

        EXPECT_EQ(m_runner.DownLoadAll(), e.outcome);

        EXPECT_EQ(m_entriesDuringRun, QStringList());
        ASSERT_EQ(m_openDuringRun.size(), 1);
        EXPECT_TRUE(m_openDuringRun[0].contains(QStringLiteral("(deleted)")))
            << m_openDuringRun[0].toStdString();
        EXPECT_EQ(m_temp.entries(), QStringList());
        EXPECT_EQ(openFilesUnder(m_temp.path()), QStringList());
    }
}

// A temporary folder that cannot be used ends the run with its one failure message before
// anything is fetched, and nothing is written.
TEST_F(SpooledRun, UnusableTemporaryFolderIsTheRunsFailure)
{
    qputenv("TMPDIR", m_temp.path().toLocal8Bit() + "/no/such/folder");
    QFile old(m_window.wfile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    m_window.urls = {m_server.url("/a")};

    EXPECT_EQ(m_runner.DownLoadAll(), RunOutcome::Failed);

    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("書き込みファイルが正しく指定されていません"));
    EXPECT_EQ(m_server.totalRequests(), 0);
    EXPECT_EQ(readFileBytes(m_window.wfile), "old");
}

// What one run shows and writes, to compare runs with different numbers of jobs.
struct RunRecord
{
    RunOutcome outcome;
    QByteArray file;
    QStringList folder; // what the output's folder holds after the run
    QStringList statuses;
    QList<QPair<int, int>> progress;
    QStringList boxes;
    QStringList skipped;
    qint64 replaced = 0;
    QMap<QString, int> requests;
    long long pumpCalls = 0;
};

class JobsRun : public ::testing::Test
{
protected:
    JobsRun()
    {
        for (const char *path : {"/a", "/b", "/c", "/d"}) {
            LoopbackServer::Response page;
            page.body = QByteArray("<h1>") + path + "</h1>\n<p>本文</p>";
            page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            // Slow enough that several fetches overlap when they can.
            page.delayMs = 40;
            m_server.setRoute(QString::fromLatin1(path), page);
        }
        m_server.setPage("/empty", "");
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute("/dead", gone);
    }

    RunRecord runWith(int jobs,
                      const QStringList &urls,
                      const QList<MsgResult> &answers,
                      bool convertOnWorkers = false)
    {
        QTemporaryDir dir;
        TestRunWindow window;
        window.urls = urls;
        window.fline = QStringLiteral("題");
        window.wfile = dir.filePath(QStringLiteral("out.txt"));
        // As the headless tool runs: its output cannot change, and is written as the run goes.
        window.fixed = convertOnWorkers;
        Inet inet;
        ScriptedMessageUi ui;
        ui.answers = answers;
        CountingPump pump;
        DownloadRunner runner(window, inet, ui, pump, m_codec);
        runner.setJobs(jobs);
        runner.setConvertOnWorkers(convertOnWorkers);
        QMap<QString, int> before;
        for (const QString &path : m_paths)
            before[path] = m_server.requestCount(path);

        RunRecord record;
        record.outcome = runner.DownLoadAll();
        record.file = readFileBytes(window.wfile);
        record.folder
            = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        record.statuses = window.statuses;
        record.progress = window.progress;
        for (const auto &box : ui.shown)
            record.boxes << box.text;
        record.skipped = runner.skippedUrls();
        record.replaced = runner.replacedCharacters();
        record.pumpCalls = pump.calls;
        for (const QString &path : m_paths)
            record.requests[path] = m_server.requestCount(path) - before[path];
        return record;
    }

    void expectSameRun(const RunRecord &one, const RunRecord &many)
    {
        EXPECT_EQ(many.outcome, one.outcome);
        EXPECT_EQ(many.file, one.file);
        EXPECT_EQ(many.statuses, one.statuses);
        EXPECT_EQ(many.progress, one.progress);
        EXPECT_EQ(many.boxes, one.boxes);
        EXPECT_EQ(many.skipped, one.skipped);
        EXPECT_EQ(many.replaced, one.replaced);
    }

    QString url(const char *path) const { return m_server.url(QString::fromLatin1(path)); }

    LoopbackServer m_server;
    TextCodec m_codec{"windows-31j"};
    const QStringList m_paths{"/a", "/b", "/c", "/d", "/empty", "/dead"};
};

// Duplicates, a dead URL answered Yes (fetched again, then an empty page from then on), empty
// pages and items that are no URL at all: one job and four give the file, the captions and the
// boxes of the window's run, which fetches each page when its turn comes, and every page is
// asked for as often as there.
TEST_F(JobsRun, FourJobsGiveWhatOneJobGives)
{
    const QStringList urls = {url("/a"),
                              url("/b"),
                              url("/a"),
                              url("/dead"),
                              url("/empty"),
                              QString(),
                              url("/c"),
                              url("/dead"),
                              url("/d"),
                              QStringLiteral("not a url"),
                              url("/b"),
                              url("/c")};
    const int connectionsBefore = m_server.connectionCount();
    const RunRecord window = runWith(0, urls, {MsgResult::Yes});
    const RunRecord one = runWith(1, urls, {MsgResult::Yes});
    const int connectionsOfOne = m_server.connectionCount() - connectionsBefore - 1;
    const RunRecord four = runWith(4, urls, {MsgResult::Yes});
    const int connectionsOfFour
        = m_server.connectionCount() - connectionsBefore - 1 - connectionsOfOne;

    EXPECT_EQ(window.outcome, RunOutcome::CompletedWithSkips);
    EXPECT_EQ(window.skipped,
              (QStringList{url("/dead"), url("/empty"), QString(), url("/dead"), "not a url"}));
    EXPECT_TRUE(window.file.contains("--" + url("/empty").toLatin1() + "--\r\n\r\n--"));
    for (const RunRecord *ahead : {&one, &four}) {
        expectSameRun(window, *ahead);
        EXPECT_EQ(ahead->requests, window.requests);
    }
    EXPECT_EQ(window.requests.value("/dead"), 3); // once, again after Yes, once more later
    // The window's run and one job keep one connection alive; four fetch side by side.
    EXPECT_EQ(connectionsOfOne, 1);
    EXPECT_GE(connectionsOfFour, 2);
}

// Pages converted on the workers, in several encodings (declared, guessed, with a character
// the file text encoding cannot hold, a lone surrogate), among a dead URL answered Yes, empty
// pages and empty items: the same file, captions, boxes and requests as the window's run,
// which converts each page itself through its pump, with two jobs and with eight.
TEST_F(JobsRun, PagesConvertedOnTheWorkersGiveTheWindowsRun)
{
    auto page = [this](const char *path, const QByteArray &body, const QByteArray &type) {
        LoopbackServer::Response r;
        r.body = body;
        if (!type.isEmpty())
            r.headers = {{"Content-Type", type}};
        r.delayMs = 10;
        m_server.setRoute(QString::fromLatin1(path), r);
    };
    const QString japanese = QStringLiteral("<p>日本語の\r\n本文　です</p>\t<b>x  y</b>");
    page("/sjis", TextCodec("Shift_JIS").encode(japanese), "text/html; charset=shift_jis");
    page("/euc", TextCodec("EUC-JP").encode(japanese), QByteArray());
    page("/latin", "<p>1\xbd \x99</p>", "text/html; charset=iso-8859-1");
    page("/emoji", QStringLiteral("<p>\U0001F600 \u00bd \u2603</p>").toUtf8(), "text/html");
    // UTF-16 after its byte-order mark, with half a surrogate pair in it.
    QByteArray lone("\xff\xfe", 2);
    for (QChar c : QStringLiteral("<p>a\U0001F600b").left(5) + QStringLiteral("c</p>"))
        lone.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    page("/lone", lone, "text/html");

    QStringList urls;
    for (const char *path : {"/sjis", "/a", "/euc", "/dead", "/latin", "/empty"})
        urls << url(path);
    urls << QString();
    for (const char *path : {"/emoji", "/b", "/lone", "/dead", "/c", "/sjis", "/d"})
        urls << url(path);
    const RunRecord window = runWith(0, urls, {MsgResult::Yes});
    EXPECT_EQ(window.outcome, RunOutcome::CompletedWithSkips);
    EXPECT_GT(window.pumpCalls, 0);
    EXPECT_TRUE(window.file.contains(TextCodec("windows-31j").encode(u"日本語の")));
    // ½ and ™ of /latin, the emoji, ½ and the snowman of /emoji, the half pair of /lone (é and
    // © would be written "e" and "c", as Windows writes them).
    EXPECT_EQ(window.replaced, 6);
    EXPECT_TRUE(window.boxes.last().contains(DownloadRunner::replacedCharactersText(6)));
    for (int jobs : {2, 8}) {
        SCOPED_TRACE(jobs);
        const RunRecord ahead = runWith(jobs, urls, {MsgResult::Yes}, true);
        expectSameRun(window, ahead);
        EXPECT_EQ(ahead.requests, window.requests);
    }
}

// The same dead URL again and again between pages: after Yes, fetching it again may take a
// copy fetched ahead for a later item, and the pages queued to follow the ones that failed
// must still all be fetched or dropped, never left waiting.
TEST_F(JobsRun, RepeatedDeadUrlsWithEightJobsEndLikeTheWindowsRun)
{
    QStringList urls;
    for (int i = 0; i < 24; ++i)
        urls << url(i % 2 ? "/dead" : "/empty") << url(i % 3 ? "/a" : "/b");
    const RunRecord window = runWith(0, urls, {MsgResult::Yes});
    const RunRecord eight = runWith(8, urls, {MsgResult::Yes});

    EXPECT_EQ(window.outcome, RunOutcome::CompletedWithSkips);
    expectSameRun(window, eight);
}

// No to the prompt ends the run there, with the pages fetched ahead thrown away unread.
TEST_F(JobsRun, CancelWithPagesFetchedAheadShowsWhatOneJobShows)
{
    const QStringList urls = {url("/a"), url("/dead"), url("/b"), url("/c"), url("/d")};
    const RunRecord window = runWith(0, urls, {MsgResult::No});
    const RunRecord one = runWith(1, urls, {MsgResult::No});
    const RunRecord four = runWith(4, urls, {MsgResult::No});
    // As the headless tool runs, written as it goes: the file started at once goes too.
    const RunRecord direct = runWith(4, urls, {MsgResult::No}, true);

    EXPECT_EQ(window.outcome, RunOutcome::Cancelled);
    expectSameRun(window, one);
    expectSameRun(window, four);
    expectSameRun(window, direct);
    EXPECT_EQ(four.file, "<missing>");
    EXPECT_EQ(direct.folder, QStringList());
    // One job fetches nothing past the page that failed before the prompt is answered.
    EXPECT_EQ(one.requests, window.requests);
}

} // namespace

namespace {

// The bodies fetched ahead stay within the budget whatever the jobs: with room for about one
// page besides the one taken, pages fetched ahead give way and are fetched again when their
// turn comes, and every page still comes whole and in order.
TEST(BodyBudget, PagesFetchedAheadGiveWayAndComeWholeLater)
{
    LoopbackServer server;
    constexpr int kPages = 8;
    QList<QByteArray> bodies;
    for (int i = 0; i < kPages; ++i) {
        QByteArray body = "<p>page " + QByteArray::number(i) + "</p>";
        body += QByteArray(200 * 1024, char('a' + i));
        bodies << body;
        LoopbackServer::Response page;
        page.body = body;
        page.headers = {{"Content-Type", "text/plain"}};
        page.delayMs = 20;
        server.setRoute(QStringLiteral("/p%1").arg(i), page);
    }
    Inet inet;
    Inet::Limits limits = inet.limits();
    limits.bodyBudgetBytes = 300 * 1024;
    inet.setLimits(limits);
    inet.setJobs(6);
    inet.setSession(1);
    for (int i = 0; i < kPages; ++i)
        inet.prefetch(server.url(QStringLiteral("/p%1").arg(i)));
    int requests = 0;
    for (int i = 0; i < kPages; ++i) {
        const QString path = QStringLiteral("/p%1").arg(i);
        EXPECT_EQ(inet.OpenURL(server.url(path), 0), QString::fromLatin1(bodies[i])) << i;
        requests += server.requestCount(path);
    }
    // Six pages of 200 KiB at once do not fit in 300 KiB: some were asked for twice.
    EXPECT_GT(requests, kPages);
}

} // namespace
