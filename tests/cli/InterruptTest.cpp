// SPDX-License-Identifier: MIT
// morvane-cli run ended by Ctrl-C (SIGINT) or SIGTERM: it still ends of the signal, with one line
// on standard error that says what it kept, true for the case. The real binary against the
// loopback server, and the note's wording in-process.
#include "RunFixture.h"
#include "cli/CliLocale.h"
#include "cli/InterruptNote.h"
#include "run/RunJournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace {

// The tool, started with SIGINT and SIGTERM as a terminal's job has them (even when this test
// runs where they are ignored, which a child would inherit), until a signal ends it.
class InterruptedTool
{
public:
    InterruptedTool(const QStringList &arguments, const QString &locale)
    {
        m_process.setProcessEnvironment(toolEnvironment(m_tmp.path(), {}, locale));
        m_process.setChildProcessModifier([] {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
        });
        m_process.start(QStringLiteral(MORVANE_CLI_BINARY), QStringList{"run"} + arguments);
        EXPECT_TRUE(m_process.waitForStarted(10000));
        m_process.closeWriteChannel();
    }
    ~InterruptedTool()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Waits until the log holds the text; false when the tool ended or the time ran out first.
    bool waitForLog(const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!QString::fromUtf8(m_err).contains(text)) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > 60000)
                return false;
            m_process.waitForReadyRead(50);
            m_err += m_process.readAllStandardError();
        }
        return true;
    }

    // Sends the signal; the signal the tool ended of (0: it ended by itself, or not at all).
    int interrupt(int signal)
    {
        ::kill(pid_t(m_process.processId()), signal);
        EXPECT_TRUE(m_process.waitForFinished(10000));
        m_err += m_process.readAllStandardError();
        m_out += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0;
    }

    QString log() const { return QString::fromUtf8(m_err); }
    const QByteArray &out() const { return m_out; }
    QStringList tmpLeftovers() const { return folderEntries(m_tmp.path()); }

private:
    QTemporaryDir m_tmp;
    QProcess m_process;
    QByteArray m_err;
    QByteArray m_out;
};

class Interrupt : public RunFixture
{
protected:
    Interrupt()
    {
        for (const char *name : {"/a", "/b"})
            m_server.setPage(QString::fromLatin1(name), "<p>page</p>", "text/html");
        // Answered long after the test is over: the run is interrupted while it waits.
        LoopbackServer::Response slow;
        slow.status = 200;
        slow.body = "<p>slow</p>";
        slow.delayMs = 120000;
        m_server.setRoute(QStringLiteral("/slow"), slow);
        m_output = path(QStringLiteral("out.txt"));
        m_journal = RunJournal::pathFor(m_output);
    }

    QString m_output;
    QString m_journal;
};

TEST_F(Interrupt, SaysWhatTheRunKept)
{
    const QString a = url(QStringLiteral("/a"));
    const QString b = url(QStringLiteral("/b"));
    const QString slow = url(QStringLiteral("/slow"));
    const struct
    {
        const char *name;
        QStringList arguments; // after -o OUTPUT
        const char *locale;
        bool oldOutput; // an output file is there before the run
        QString waitFor;
        int signal;
        QString line;
    } cases[] = {
        {"the old output kept",
         {a, slow},
         "C",
         true,
         "[2/2] Downloading " + slow,
         SIGINT,
         "Interrupted: nothing was written; the old " + m_output + " is kept."},
        {"no output made",
         {a, slow},
         "C",
         false,
         "[2/2] Downloading " + slow,
         SIGTERM,
         "Interrupted: nothing was written; " + m_output + " was not made."},
        {"pages in the journal",
         {"--resume", a, b, slow},
         "C",
         false,
         "[3/3] Downloading " + slow,
         SIGINT,
         "Interrupted: " + m_output + " was not made; 2 of 3 pages are in the journal " + m_journal
             + " (run again with --resume to go on from there)."},
        {"one page in the journal, the old output kept",
         {"--resume", a, slow},
         "C",
         true,
         "[2/2] Downloading " + slow,
         SIGINT,
         "Interrupted: the old " + m_output + " is kept; 1 of 2 pages is in the journal "
             + m_journal + " (run again with --resume to go on from there)."},
        {"in Japanese",
         {"--resume", a, slow},
         "ja_JP.UTF-8",
         false,
         "[2/2] 状態: " + slow + " をダウンロード中",
         SIGINT,
         "中断しました。「" + m_output + "」は作っていません。ジャーナル「" + m_journal
             + "」に 2 ページ中 1 ページがあります（--resume を付けてもう一度実行すると、"
               "その続きから始めます）。"},
    };
    const QByteArray old = "the old output\r\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_output);
        QFile::remove(m_journal);
        if (c.oldOutput)
            writeBytes(m_output, old);
        InterruptedTool tool(QStringList{"-o", m_output} + c.arguments,
                             QString::fromLatin1(c.locale));
        ASSERT_TRUE(tool.waitForLog(c.waitFor)) << tool.log().toStdString();
        EXPECT_EQ(tool.interrupt(c.signal), c.signal);
        EXPECT_TRUE(tool.log().endsWith(c.waitFor + u'\n' + c.line + u'\n'))
            << tool.log().toStdString();
        EXPECT_EQ(readFileBytes(m_output), c.oldOutput ? old : QByteArray("<missing>"));
        EXPECT_EQ(QFileInfo::exists(m_journal), c.arguments.contains(QStringLiteral("--resume")));
        EXPECT_EQ(tool.tmpLeftovers(), QStringList());
        EXPECT_TRUE(tool.out().isEmpty());
    }
}

// Standard output keeps what was written to it before the signal.
TEST_F(Interrupt, StandardOutputKeepsWhatCameBefore)
{
    const QString a = url(QStringLiteral("/a"));
    const QString slow = url(QStringLiteral("/slow"));
    InterruptedTool tool({"-o", "-", "--title", "T", a, slow}, QStringLiteral("C"));
    ASSERT_TRUE(tool.waitForLog("[2/2] Downloading " + slow)) << tool.log().toStdString();
    EXPECT_EQ(tool.interrupt(SIGINT), SIGINT);
    EXPECT_TRUE(
        tool.log().endsWith(QStringLiteral("\nInterrupted: what was written to standard "
                                           "output stays there; the run did not finish.\n")))
        << tool.log().toStdString();
    // The title line at least, and nothing that is not the output's start.
    const QByteArray start = "T\n\n--" + a.toUtf8() + "--\npage\n";
    EXPECT_TRUE(tool.out().startsWith("T\n") && start.startsWith(tool.out()))
        << tool.out().toStdString();
    EXPECT_EQ(folderEntries(m_work.path()), QStringList());
}

// What the note says follows what it finds when it is said: the output file replaced by the run's
// new one, and the journal's pages as they are counted.
TEST(InterruptNote, SaysWhatItFindsWhenItIsSaid)
{
    CliLocale::setLanguage(CliLocale::Language::English);
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out %N.txt"));
    writeBytes(output, "old");
    std::atomic<int> journalPages{-1};
    std::atomic<bool> live{false};
    InterruptNote::Run run;
    run.outputPath = output;
    run.resume = true;
    run.journalPath = output + QStringLiteral(".journal");
    run.pages = 120;
    run.journalPages = &journalPages;
    run.liveShown = &live;
    const InterruptNote note(run);

    const QString kept = "Interrupted: the old " + output + " is kept";
    const QString journal = " in the journal " + run.journalPath
                            + " (run again with --resume to go on from there).\n";
    EXPECT_EQ(QString::fromUtf8(note.lineNow()),
              "Interrupted: nothing was written; the old " + output + " is kept.\n");
    journalPages = 0;
    EXPECT_EQ(QString::fromUtf8(note.lineNow()), kept + "; 0 of 120 pages are" + journal);
    journalPages = 1;
    EXPECT_EQ(QString::fromUtf8(note.lineNow()), kept + "; 1 of 120 pages is" + journal);
    journalPages = 37;
    live = true;
    EXPECT_EQ(QString::fromUtf8(note.lineNow()), "\n" + kept + "; 37 of 120 pages are" + journal);
    live = false;

    // The run's new file takes the old one's place as a new file.
    const QString replacement = dir.filePath(QStringLiteral("new"));
    writeBytes(replacement, "new");
    ASSERT_TRUE(QFile::remove(output));
    ASSERT_TRUE(QFile::rename(replacement, output));
    EXPECT_EQ(QString::fromUtf8(note.lineNow()),
              "Interrupted after " + output + " was written in full.\n");
    CliLocale::setLanguage(CliLocale::Language::Japanese);
}

} // namespace
