// SPDX-License-Identifier: MIT
// morvane-cli run --resume: the real binary, real list files, real journals beside the output, the
// loopback server. Runs killed with SIGKILL at random points and taken up again write the bytes
// of a run that was never interrupted, without fetching again what the journal holds; a torn or
// garbled journal tail costs only its pages; a journal of another run is left alone.
#include "RunFixture.h"
#include "base/TextCodec.h"
#include "cli/CommandLineParser.h"
#include "cli/HelpText.h"
#include "run/DownLoadAll.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <sys/file.h>

namespace {

const QString kTitle = QStringLiteral("週報 Weekly");
const QString kJournalSuffix = QStringLiteral(".morvane-journal");
// The line of a page passed as empty, as one taken up from a journal has it: the journal keeps
// no reason.
const QString kSkipLine = QStringLiteral("受け取れなかったので空のページにしました: ");
// Its end, whatever the reason.
const QString kSkipLineEnd = QStringLiteral("空のページにしました: ");

// The page that item i of a list gets: its own path, its own text, so that the server's counts
// say which items were fetched.
QByteArray pageBody(int i)
{
    return QStringLiteral("<h1>頁 %1</h1>\n<p>本文　%1 の\tテキスト</p>\r\n\r\n<p>a  b %2</p>")
        .arg(i)
        .arg(QString(i % 7 * 40, u'x'))
        .toUtf8();
}

// How many pages the run says it took from its journal; 0 when it says nothing of it.
int restoredIn(const QString &log)
{
    static const QRegularExpression said(QStringLiteral("から(\\d+)ページを読み込みました"));
    const QRegularExpressionMatch match = said.match(log);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

class ResumeCommand : public RunFixture
{
protected:
    ResumeCommand()
    {
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute(QStringLiteral("/dead"), gone);
        m_output = path(QStringLiteral("出力.txt"));
        m_journal = m_output + kJournalSuffix;
        m_list = path(QStringLiteral("list.mvl"));
    }

    QString pageUrl(int i) const { return m_server.url(QStringLiteral("/p/%1").arg(i)); }

    // Serves pages 0 .. count - 1, each answered `delayMs(i)` late.
    template<typename Delay> void servePages(int count, Delay delayMs)
    {
        for (int i = 0; i < count; ++i) {
            LoopbackServer::Response page;
            page.body = pageBody(i);
            page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            page.delayMs = delayMs(i);
            m_server.setRoute(QStringLiteral("/p/%1").arg(i), page);
        }
    }
    int fetchesOf(int i) const { return m_server.requestCount(QStringLiteral("/p/%1").arg(i)); }

    // The list's pages in order, as a completed run writes them; the dead one empty.
    QByteArray expected(const QStringList &urls) const
    {
        QList<QPair<QString, QString>> pages;
        for (const QString &url : urls) {
            const QString tail = url.section(u'/', -1);
            pages.append(
                {url,
                 url.contains(u"/p/") ? QString::fromUtf8(pageBody(tail.toInt())) : QString()});
        }
        return expectedOutput(kTitle, pages);
    }

    // The list, run with the options.
    ToolResult run(const QStringList &options, const ToolSetup &setup = {})
    {
        return runQuietly(QStringList{m_list} + options, setup);
    }

    QString m_output;
    QString m_journal;
    QString m_list;
};

// The tool, started and left to run until the test kills it or it ends.
class RunningTool
{
public:
    RunningTool(const QStringList &arguments)
    {
        m_process.setProcessEnvironment(toolEnvironment(m_tmp.path()));
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(QStringLiteral(MORVANE_CLI_BINARY), arguments);
        EXPECT_TRUE(m_process.waitForStarted(10000));
        m_process.closeWriteChannel();
    }
    ~RunningTool()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Waits until the log holds the text; false when the tool ended or the time ran out first.
    bool waitForLog(const QString &text, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!QString::fromUtf8(m_err).contains(text)) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            m_process.waitForReadyRead(50);
            m_err += m_process.readAllStandardError();
        }
        return true;
    }

    // SIGKILL, unless the tool has ended by itself already; true when it was killed.
    bool kill()
    {
        const bool wasRunning = m_process.state() != QProcess::NotRunning;
        m_process.kill();
        EXPECT_TRUE(m_process.waitForFinished(30000));
        m_err += m_process.readAllStandardError();
        return wasRunning && m_process.exitStatus() == QProcess::CrashExit;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString log() const { return QString::fromUtf8(m_err); }
    QStringList tmpLeftovers() const { return folderEntries(m_tmp.path()); }

private:
    QTemporaryDir m_tmp;
    QProcess m_process;
    QByteArray m_err;
};

struct KillCase
{
    const char *name;
    int jobsA; // the jobs of the odd tries
    int jobsB; // the jobs of the even tries and of the last run
    int pages;
    int slowestMs; // the pages are answered up to this late
};

void PrintTo(const KillCase &c, std::ostream *out)
{
    *out << c.name;
}

class KilledRuns : public ResumeCommand, public testing::WithParamInterface<KillCase>
{};

// Twenty runs killed at random points (starting up, taking up the journal, fetching), each taken
// up by the next: the last one writes the bytes of an uninterrupted run, names the same pages
// passed as empty, and leaves no journal. No try fetches a page that the journal held when it
// started, and no kill costs a page the journal had.
TEST_P(KilledRuns, GiveTheBytesOfAnUninterruptedRun)
{
    const KillCase &c = GetParam();
    servePages(c.pages, [](int) { return 0; });
    QStringList urls;
    QList<int> itemPage; // the page of each item; -1 for a dead one
    for (int i = 0; i < c.pages; ++i) {
        urls << pageUrl(i);
        itemPage << i;
        if (i == c.pages / 3 || i == 2 * c.pages / 3) {
            urls << m_server.url(QStringLiteral("/dead"));
            itemPage << -1;
        }
    }
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    const QString failed = path(QStringLiteral("failed.mvl"));
    const QStringList options
        = {QStringLiteral("--yes"), QStringLiteral("--failed"), failed, QStringLiteral("--resume")};

    // The run that is never interrupted, on pages answered at once.
    const QString reference = path(QStringLiteral("reference.txt"));
    const QString referenceFailed = path(QStringLiteral("reference-failed.mvl"));
    const ToolResult whole = run({QStringLiteral("--yes"),
                                  QStringLiteral("--output"),
                                  reference,
                                  QStringLiteral("--failed"),
                                  referenceFailed});
    ASSERT_EQ(whole.exitCode, 4) << whole.errText().toStdString();
    const QByteArray referenceBytes = readFileBytes(reference);
    ASSERT_EQ(referenceBytes, expected(urls));
    QStringList deadUrls;
    for (int item = 0; item < urls.size(); ++item) {
        if (itemPage[item] < 0)
            deadUrls << urls[item];
    }
    ASSERT_EQ(readFileBytes(referenceFailed), listFileBytes(reference, kTitle, deadUrls));
    ASSERT_TRUE(QFile::remove(reference));
    ASSERT_TRUE(QFile::remove(referenceFailed));

    // Slow enough that every kill lands in the middle of a run.
    servePages(c.pages, [&](int i) { return c.slowestMs / 4 + (i * 37) % (c.slowestMs * 3 / 4); });
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int held = 0; // the pages the journal holds at least
    bool tookUp = false;
    int completedTries = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        const int jobs = attempt % 2 ? c.jobsA : c.jobsB;
        QList<int> fetchedBefore;
        for (int i = 0; i < c.pages; ++i)
            fetchedBefore << fetchesOf(i);
        const int requestsBefore = m_server.totalRequests();

        RunningTool tool(
            QStringList{
                QStringLiteral("run"), m_list, QStringLiteral("--jobs"), QString::number(jobs)}
            + options);
        // A third of the kills land from the start on (starting up, taking up the journal); the
        // rest once the try has begun to fetch.
        if (attempt % 3 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
        } else {
            QElapsedTimer waited;
            waited.start();
            while (m_server.totalRequests() == requestsBefore && tool.running()
                   && waited.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        }
        const bool killed = tool.kill();
        EXPECT_EQ(tool.tmpLeftovers(), QStringList());
        const QString log = tool.log();
        const int restored = restoredIn(log);
        // A try that got as far as its journal took up at least every page the one before had
        // written: a kill costs no page that was done.
        if (restored > 0 || log.contains(QStringLiteral("をダウンロード中"))) {
            EXPECT_GE(restored, held) << log.toStdString();
            // Each page converted went into the journal, but maybe the last one.
            held = restored + std::max<int>(0, log.count(QStringLiteral("のHTML解析中")) - 1);
            tookUp = tookUp || restored > 0;
        }
        for (int item = 0; item < restored; ++item) {
            if (itemPage[item] >= 0) {
                EXPECT_EQ(fetchesOf(itemPage[item]), fetchedBefore[itemPage[item]])
                    << "item " << item << " came from the journal and was fetched again";
            }
        }
        // Nothing but the list and the journal (once made), or, for a kill that came as the run
        // ended, its whole output: never a part of one, never a temporary file.
        const QStringList allowed = {QStringLiteral("list.mvl"),
                                     QFileInfo(m_journal).fileName(),
                                     QFileInfo(m_output).fileName(),
                                     QFileInfo(failed).fileName()};
        for (const QString &entry : folderEntries(m_work.path()))
            EXPECT_TRUE(allowed.contains(entry)) << entry.toStdString();
        if (QFileInfo::exists(m_output)) {
            EXPECT_EQ(readFileBytes(m_output), referenceBytes);
            if (!QFileInfo::exists(m_journal))
                held = 0; // the next try starts afresh
        }
        if (!killed) {
            ++completedTries;
            EXPECT_FALSE(QFileInfo::exists(m_journal));
            ASSERT_TRUE(QFile::remove(m_output));
            ASSERT_TRUE(QFile::remove(failed));
        }
    }

    const ToolResult last
        = run(QStringList{QStringLiteral("--jobs"), QString::number(c.jobsB)} + options);
    EXPECT_EQ(last.exitCode, 4) << last.errText().toStdString();
    EXPECT_EQ(readFileBytes(m_output), referenceBytes);
    EXPECT_EQ(readFileBytes(failed), listFileBytes(m_output, kTitle, deadUrls));
    EXPECT_FALSE(QFileInfo::exists(m_journal));
    // Both dead items are named, whether they came from the journal or were fetched.
    EXPECT_EQ(last.errText().count(kSkipLineEnd), 2) << last.errText().toStdString();
    // The kills landed in the middle: the tries took up pages the ones before had done.
    EXPECT_LE(completedTries, 5);
    EXPECT_TRUE(tookUp || restoredIn(last.errText()) > 0);
}

INSTANTIATE_TEST_SUITE_P(Cli,
                         KilledRuns,
                         testing::Values(KillCase{"one job", 1, 1, 50, 40},
                                         KillCase{"four jobs", 4, 4, 60, 120},
                                         KillCase{"one and four jobs by turns", 1, 4, 50, 60}),
                         [](const testing::TestParamInfo<KillCase> &info) {
                             return caseName(info.param.name);
                         });

// A run cancelled at a dead item, with --resume: its journal holds the pages before it.
class KeptJournals : public ResumeCommand
{
protected:
    // Makes the journal; the dead item's page is back afterwards.
    QByteArray cancelledJournal(int pages)
    {
        servePages(pages, [](int) { return 0; });
        for (int i = 0; i < pages; ++i)
            m_urls << pageUrl(i);
        m_urls << m_server.url(QStringLiteral("/dead"));
        writeBytes(m_list, listFileBytes(m_output, kTitle, m_urls));
        const ToolResult cancelled = run({QStringLiteral("--resume")});
        EXPECT_EQ(cancelled.exitCode, 1) << cancelled.errText().toStdString();
        EXPECT_TRUE(cancelled.errText().contains(
            QStringLiteral("ジャーナル「%1」に%2ページを残しました。").arg(m_journal).arg(pages)))
            << cancelled.errText().toStdString();
        EXPECT_EQ(readFileBytes(m_output), "<missing>");
        m_server.setPage(QStringLiteral("/dead"), "<p>back</p>");
        return readFileBytes(m_journal);
    }
    QByteArray whole() const
    {
        QList<QPair<QString, QString>> pages;
        for (int i = 0; i + 1 < m_urls.size(); ++i)
            pages.append({m_urls[i], QString::fromUtf8(pageBody(i))});
        pages.append({m_urls.last(), QStringLiteral("<p>back</p>")});
        return expectedOutput(kTitle, pages);
    }

    QStringList m_urls;
};

// A journal that a power cut or a crash left torn, zero-filled or garbled: the records that read
// back whole and right are taken up, the pages from the first bad one on are fetched again, and
// the file is the same.
TEST_F(KeptJournals, TornOrGarbledCostOnlyTheirPages)
{
    const QByteArray journal = cancelledJournal(6);
    // Where each record starts: its mark, which no page's text here holds.
    QList<qsizetype> starts;
    for (qsizetype at = journal.indexOf("MVJR"); at >= 0; at = journal.indexOf("MVJR", at + 1))
        starts << at;
    ASSERT_EQ(starts.size(), 6);
    const auto flipped = [&](qsizetype at) {
        QByteArray bytes = journal;
        bytes[at] = char(bytes[at] ^ 0x20);
        return bytes;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        int restored;
        const char *said; // what the log says of it, beside the pages read
    } cases[] = {
        {"whole", journal, 6, nullptr},
        {"cut in the last block", journal.left(journal.size() - 10), 5, "途切れていた最後の記録"},
        {"cut in the last record's head", journal.left(starts[5] + 7), 5, "途切れていた"},
        {"cut between two records", journal.left(starts[5]), 5, nullptr},
        {"the last record zero-filled, and more zeros after it",
         journal.left(starts[5]) + QByteArray(journal.size() - starts[5] + 4096, '\0'),
         5,
         "途切れていた"},
        {"a byte garbled in the last block", flipped(journal.size() - 20), 5, "途切れていた"},
        {"a byte garbled in the third record", flipped(starts[2] + 30), 2, "途切れていた"},
        {"a flag garbled", flipped(starts[4] + 8), 4, "途切れていた"},
        {"garbage after the last record", journal + "garbage", 6, "途切れていた"},
        {"the last record twice", journal + journal.mid(starts[5]), 6, "途切れていた"},
        {"empty", QByteArray(), 0, "作りかけのまま途切れていたので、新しく始めます"},
        {"zero-filled", QByteArray(journal.size(), '\0'), 0, "新しく始めます"},
        {"the header cut short", journal.left(30), 0, "新しく始めます"},
        {"the header garbled", flipped(40), 0, "新しく始めます"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(m_journal, c.bytes);
        QList<int> before;
        for (int i = 0; i < 6; ++i)
            before << fetchesOf(i);
        const int deadBefore = m_server.requestCount(QStringLiteral("/dead"));

        const ToolResult resumed = run({QStringLiteral("--resume")});

        EXPECT_EQ(resumed.exitCode, 0) << resumed.errText().toStdString();
        EXPECT_EQ(readFileBytes(m_output), whole());
        EXPECT_FALSE(QFileInfo::exists(m_journal));
        EXPECT_EQ(restoredIn(resumed.errText()), c.restored) << resumed.errText().toStdString();
        if (c.said) {
            EXPECT_TRUE(resumed.errText().contains(QString::fromUtf8(c.said)))
                << resumed.errText().toStdString();
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fetchesOf(i) - before[i], i < c.restored ? 0 : 1) << "page " << i;
        EXPECT_EQ(m_server.requestCount(QStringLiteral("/dead")) - deadBefore, 1);
        QFile::remove(m_output);
    }
}

// A journal that is not this run's, or no journal of this version at all, ends the run before
// anything is fetched and stays exactly as it was; so does the output file's place.
TEST_F(KeptJournals, OfAnotherRunAreLeftAlone)
{
    // Plain names, so that the list reads the same in another code page.
    m_output = path(QStringLiteral("out.txt"));
    m_journal = m_output + kJournalSuffix;
    const QByteArray journal = cancelledJournal(3);
    const QString other = path(QStringLiteral("other.txt"));
    QByteArray otherVersion = journal;
    otherVersion[20] = 3; // the version, after the 20 bytes of the first line
    const QStringList sameList = m_urls;
    QStringList longer = m_urls;
    longer.insert(1, pageUrl(0));
    QStringList reordered = m_urls;
    reordered.swapItemsAt(0, 1);
    const struct
    {
        const char *name;
        QStringList urls;
        QStringList options;
        QStringList environment;
        QString journalPath; // where the journal is put
        QByteArray bytes;    // empty: a folder there
        const char *said;
        bool held = false; // another run holds the journal, as a run does while it goes on
        const char *locale = "ja_JP.UTF-8";
    } cases[] = {
        {"another list", longer, {}, {}, m_journal, journal, "URL の一覧が違います"},
        {"the list in another order", reordered, {}, {}, m_journal, journal, "URL の一覧"},
        {"another title line",
         sameList,
         {QStringLiteral("--title"), QStringLiteral("別の題")},
         {},
         m_journal,
         journal,
         "タイトル行が違います"},
        {"another encoding",
         sameList,
         {},
         {QStringLiteral("MORVANE_CODEPAGE=UTF-8")},
         m_journal,
         journal,
         "ファイルの文字コードが違います"},
        {"another output file",
         sameList,
         {QStringLiteral("--output"), other},
         {},
         other + kJournalSuffix,
         journal,
         "出力ファイルが違います"},
        {"no journal",
         sameList,
         {},
         {},
         m_journal,
         "hello\n",
         "Morvane のジャーナルではありません"},
        {"another text mode",
         sameList,
         {QStringLiteral("--text"), QStringLiteral("full")},
         {},
         m_journal,
         journal,
         "は --text raw で変換した実行のもので、この実行は --text full です。"},
        {"another text mode, from MORVANE_TEXT",
         sameList,
         {},
         {QStringLiteral("MORVANE_TEXT=article")},
         m_journal,
         journal,
         "この実行は --text article です。"},
        {"another version", sameList, {}, {}, m_journal, otherVersion, "読めない形式（3）"},
        {"a folder", sameList, {}, {}, m_journal, QByteArray(), "普通のファイルではありません"},
        {"in use by another run", sameList, {}, {}, m_journal, journal, "ほかの morvane-cli", true},
        // Outside a Japanese locale the same refusal, in English.
        {"another list, in English",
         longer,
         {},
         {},
         m_journal,
         journal,
         "belongs to another run: its list of URLs differs",
         false,
         "C.UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_journal);
        writeBytes(m_list, listFileBytes(m_output, kTitle, c.urls));
        if (c.bytes.isEmpty())
            ASSERT_TRUE(QDir().mkdir(c.journalPath));
        else
            writeBytes(c.journalPath, c.bytes);
        QFile held(c.journalPath);
        if (c.held) {
            ASSERT_TRUE(held.open(QIODevice::ReadWrite));
            ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        }
        const int requestsBefore = m_server.totalRequests();
        ToolSetup setup;
        setup.environment = c.environment;
        setup.locale = QString::fromLatin1(c.locale);

        const ToolResult refused = run(
            QStringList{QStringLiteral("--resume"), QStringLiteral("--yes")} + c.options, setup);

        EXPECT_EQ(refused.exitCode, 2) << refused.errText().toStdString();
        const QString log = refused.errText();
        EXPECT_TRUE(log.contains(c.journalPath)) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.said))) << log.toStdString();
        EXPECT_TRUE(log.contains(setup.locale.startsWith(u"ja")
                                     ? QStringLiteral("何もダウンロードしていません。")
                                     : QStringLiteral("Nothing was downloaded.")))
            << log.toStdString();
        EXPECT_EQ(m_server.totalRequests(), requestsBefore);
        EXPECT_EQ(readFileBytes(m_output), "<missing>");
        EXPECT_EQ(readFileBytes(other), "<missing>");
        held.close();
        if (c.bytes.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.journalPath).isDir());
            QDir().rmdir(c.journalPath);
        } else {
            EXPECT_EQ(readFileBytes(c.journalPath), c.bytes);
            QFile::remove(c.journalPath);
        }
    }
}

// --resume without a journal is a plain run, and leaves none; without --resume no journal is
// made, not even by a cancelled run, and one that is there is neither read nor changed.
TEST_F(ResumeCommand, WithoutAJournalTheRunIsAPlainOne)
{
    servePages(3, [](int) { return 0; });
    const QStringList urls = {pageUrl(0), pageUrl(1), pageUrl(2)};
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));

    const ToolResult resumed = run({QStringLiteral("--resume")});
    EXPECT_EQ(resumed.exitCode, 0);
    EXPECT_EQ(resumed.errText(), expectedLog(urls));
    EXPECT_EQ(readFileBytes(m_output), expected(urls));
    EXPECT_EQ(folderEntries(m_work.path()),
              QStringList({QStringLiteral("list.mvl"), QFileInfo(m_output).fileName()}));

    ASSERT_TRUE(QFile::remove(m_output));
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls + QStringList{m_server.url("/dead")}));
    const ToolResult cancelled = run({});
    EXPECT_EQ(cancelled.exitCode, 1);
    EXPECT_EQ(folderEntries(m_work.path()), QStringList({QStringLiteral("list.mvl")}));

    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    writeBytes(m_journal, "not read");
    const ToolResult plain = run({});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.errText(), expectedLog(urls));
    EXPECT_EQ(readFileBytes(m_output), expected(urls));
    EXPECT_EQ(readFileBytes(m_journal), "not read");
}

// A run killed after a page was passed as empty: the resumed run names that page again and puts
// it in the --failed list, and the Yes given before the kill still holds for the next dead item,
// though nobody is there to answer now.
TEST_F(ResumeCommand, PagesPassedAsEmptyAndTheYesComeBackFromTheJournal)
{
    servePages(1, [](int) { return 0; });
    LoopbackServer::Response stalled;
    stalled.body = "<p>stalled</p>";
    stalled.stallAfterBytes = 0;
    m_server.setRoute(QStringLiteral("/stall"), stalled);
    const QString dead = m_server.url(QStringLiteral("/dead"));
    const QString deadAgain = m_server.url(QStringLiteral("/dead?again"));
    const QString stall = m_server.url(QStringLiteral("/stall"));
    const QStringList urls = {pageUrl(0), dead, stall, deadAgain};
    writeBytes(m_list, listFileBytes(m_output, kTitle, urls));
    const QString failed = path(QStringLiteral("failed.mvl"));
    {
        RunningTool tool({QStringLiteral("run"),
                          m_list,
                          QStringLiteral("--yes"),
                          QStringLiteral("--resume"),
                          QStringLiteral("--failed"),
                          failed});
        ASSERT_TRUE(
            tool.waitForLog(QStringLiteral("[3/4] ") + DownloadRunner::downloadingCaption(stall)))
            << tool.log().toStdString();
        ASSERT_TRUE(tool.kill());
    }
    m_server.setPage(QStringLiteral("/stall"), "<p>stalled</p>");

    const ToolResult resumed
        = run({QStringLiteral("--resume"), QStringLiteral("--failed"), failed});

    const QString log = resumed.errText();
    EXPECT_EQ(resumed.exitCode, 4) << log.toStdString();
    EXPECT_EQ(restoredIn(log), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[2/4] ") + kSkipLine + dead + u'\n'))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[4/4] 受け取れなかったので（HTTP 404 Not Found）空のページにしました: ")
        + deadAgain + u'\n'))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("強行しますか?"))) << log.toStdString();
    EXPECT_EQ(readFileBytes(m_output),
              expectedOutput(kTitle,
                             {{urls[0], QString::fromUtf8(pageBody(0))},
                              {dead, {}},
                              {stall, QStringLiteral("<p>stalled</p>")},
                              {deadAgain, {}}}));
    EXPECT_EQ(readFileBytes(failed), listFileBytes(m_output, kTitle, {dead, deadAgain}));
    EXPECT_FALSE(QFileInfo::exists(m_journal));
}

// The option: a switch of run alone, and a --failed path that is the journal is a bad command
// line.
// A disk that the journal fills: the run fails naming the journal, which keeps its pages for
// --resume, and no output or temporary file is left. The disk is a small tmpfs in a mount
// namespace of the tool's own (skipped where user namespaces cannot be made).
TEST_F(ResumeCommand, ADiskFilledByTheJournalIsSaidToBeTheJournals)
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"),
                 QStringLiteral("mount"),
                 QStringLiteral("-t"),
                 QStringLiteral("tmpfs"),
                 QStringLiteral("none"),
                 m_work.path()});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here";

    QStringList urls;
    for (int i = 0; i < 20; ++i) {
        LoopbackServer::Response page;
        page.body = QByteArray("<p>") + QByteArray(50000, 'x') + QByteArray::number(i) + "</p>";
        m_server.setRoute(QStringLiteral("/big/%1").arg(i), page);
        urls.append(m_server.url(QStringLiteral("/big/%1").arg(i)));
    }
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString urlFile = path(QStringLiteral("urls.txt"));
    writeBytes(urlFile, urls.join(u'\n').toUtf8() + '\n');
    const QString output = disk + QStringLiteral("/out.txt");
    // The journal (about 1 MB) fits on the 1.5 MB disk, the output beside it does not.
    const QString script
        = QStringLiteral("mount -t tmpfs -o size=1500k none \"$0\" || exit 99; \"$@\"; status=$?; "
                         "ls -A \"$0\"; exit $status");

    for (const char *jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        ToolSetup setup;
        setup.locale = QStringLiteral("C.UTF-8");
        setup.wrapper = {QStringLiteral("unshare"),
                         QStringLiteral("-rm"),
                         QStringLiteral("sh"),
                         QStringLiteral("-c"),
                         script,
                         disk};
        const ToolResult result = runCommand({QStringLiteral("-i"),
                                              urlFile,
                                              QStringLiteral("-o"),
                                              output,
                                              QStringLiteral("--resume"),
                                              QStringLiteral("--jobs"),
                                              QString::fromLatin1(jobs)},
                                             setup);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.errText().contains(QStringLiteral("The disk is full: the journal ")
                                              + output + kJournalSuffix))
            << result.errText().toStdString();
        EXPECT_TRUE(result.errText().contains(QStringLiteral("keeps 20 pages")));
        // What is left on that disk: the journal alone.
        EXPECT_EQ(result.out,
                  QFileInfo(output).fileName().toUtf8() + kJournalSuffix.toUtf8() + '\n');
    }
}

TEST_F(ResumeCommand, TheOptionIsASwitchOfRun)
{
    EXPECT_TRUE(parseCommandLine({"run", "a.mvl", "--resume"}).line.resume);
    EXPECT_FALSE(parseCommandLine({"run", "a.mvl"}).line.resume);
    EXPECT_TRUE(parseCommandLine({"run", "a.mvl", "--resume=yes"}).error.contains(u"--resume"));
    EXPECT_TRUE(parseCommandLine({"convert", "--resume"}).error.contains(u"--resume"));
    EXPECT_TRUE(helpText().contains(u"--resume"));

    writeBytes(m_list, listFileBytes(m_output, kTitle, {pageUrl(0)}));
    const ToolResult refused
        = run({QStringLiteral("--resume"), QStringLiteral("--failed"), m_journal});
    EXPECT_EQ(refused.exitCode, 64);
    EXPECT_TRUE(refused.errText().contains(QStringLiteral("ジャーナルと同じです")));
    EXPECT_EQ(m_server.totalRequests(), 0);
}

} // namespace
