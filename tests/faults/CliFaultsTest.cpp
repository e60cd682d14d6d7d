// SPDX-License-Identifier: MIT
// Every hostile case through the headless tool: `morvane-cli run` on a list file that holds the
// hostile URL between two good pages, as a real child process with the two time-outs lowered
// in its environment.
#include "base/TextCodec.h"
#include "faults/FaultEnvironment.h"
#include "faults/HostileWeb.h"
#include "support/FileBytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace {

const QByteArray kOldOutput = "the output of an earlier run";
const QString kTitle = QStringLiteral("敵対的なサーバーの週報");
// No run may take this long; one that does has hung.
constexpr int kHangMs = 90'000;
// Two fetches at the lowered time-outs, with room for a slow machine; at the default ones (a
// minute) a stalled page alone would take longer.
constexpr qint64 kRunBoundMs = 25'000;

enum class Mode {
    Yes,      // --yes: a page that cannot be fetched counts as an empty page
    NoAnswer, // no --yes and no terminal: the failure prompt is answered No
    YesJobs4, // --yes --jobs 4: the hostile page is fetched ahead, beside the good ones
};

const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Yes:
        return "Yes";
    case Mode::NoAnswer:
        return "NoAnswer";
    case Mode::YesJobs4:
        return "YesJobs4";
    }
    return "?";
}

// gtest prints the mode with this.
void PrintTo(Mode mode, std::ostream *out)
{
    *out << modeName(mode);
}

using CliCase = std::tuple<HostileCase, Mode>;

struct ChildRun
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

class CliFaults : public testing::TestWithParam<CliCase>
{
protected:
    CliFaults()
    {
        m_list = m_dir.filePath(QStringLiteral("hostile.mvl"));
        m_output = m_dir.filePath(QStringLiteral("out.txt"));
    }

    // A list file as the program writes them: CP932, CR LF, quoted values.
    void writeList(const QStringList &urls)
    {
        const TextCodec codec(TextCodec::kDefaultName);
        const QString crLf = QStringLiteral("\r\n");
        auto quoted = [&](const QString &value) {
            return u'"' + value + u'"' + crLf;
        };
        QString text = quoted(m_output) + quoted(kTitle) + QString::number(urls.size()) + crLf;
        for (const QString &url : urls)
            text += quoted(url);
        QFile file(m_list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(codec.encode(text));
    }

    ChildRun run(Mode mode)
    {
        // Each hostile page is given up once here; the retries have tests of their own.
        QStringList arguments{QStringLiteral("--retries"), QStringLiteral("0")};
        if (mode != Mode::NoAnswer)
            arguments << QStringLiteral("--yes");
        if (mode == Mode::YesJobs4)
            arguments << QStringLiteral("--jobs") << QStringLiteral("4");
        return runList(arguments);
    }

    // `morvane-cli run` on the list file with these options.
    ChildRun runList(const QStringList &options)
    {
        const QStringList arguments = QStringList{QStringLiteral("run"), m_list} + options;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ftp_proxy"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        environment.insert(QStringLiteral("MORVANE_CONNECT_TIMEOUT"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MORVANE_LOW_SPEED_TIME"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MORVANE_PAGE_TIMEOUT"), QStringLiteral("4"));
        environment.remove(QStringLiteral("MORVANE_CODEPAGE"));
        environment.remove(QStringLiteral("MORVANE_TEXT"));
        // The tool's messages are Japanese in a Japanese locale, whatever this machine's is.
        for (const char *name : {"LANGUAGE", "LC_MESSAGES", "LC_CTYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(
            QStringLiteral("LSAN_OPTIONS"),
            QStringLiteral("suppressions=" MORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0"));

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(MORVANE_CLI));
        process.setArguments(arguments);
        QElapsedTimer clock;
        clock.start();
        process.start();
        ChildRun result;
        if (!process.waitForStarted(10'000)) {
            ADD_FAILURE() << "morvane-cli did not start: " << process.errorString().toStdString();
            return result;
        }
        // Standard input at its end and no terminal: nobody is there to answer.
        process.closeWriteChannel();
        result.finished = process.waitForFinished(kHangMs);
        result.elapsedMs = clock.elapsed();
        if (!result.finished) {
            process.kill();
            process.waitForFinished(10'000);
        }
        result.exitStatus = process.exitStatus();
        result.exitCode = process.exitCode();
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError();
        return result;
    }

    QByteArray output() const { return readFileBytes(m_output); }

    HostileWeb m_web;
    QTemporaryDir m_dir;
    QString m_list;
    QString m_output;
};

TEST_P(CliFaults, RunEndsInTimeWithTheExpectedOutput)
{
    const auto &[c, mode] = GetParam();
    clearProxies();
    // The same run without the hostile page: the measure for the memory the hostile one takes.
    // Only the largest child's peak can be read, so the smaller run goes first.
    qint64 baselinePeak = 0;
    if (kMemoryIsMeasurable) {
        writeList({m_web.firstUrl(), m_web.lastUrl()});
        const ChildRun baseline = run(mode);
        ASSERT_TRUE(baseline.finished && baseline.exitCode == 0)
            << baseline.standardError.toStdString();
        baselinePeak = peakResidentBytes(RUSAGE_CHILDREN);
    }

    const QString url = c.serve(m_web);
    writeList({m_web.firstUrl(), url, m_web.lastUrl()});
    {
        QFile old(m_output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(kOldOutput);
    }

    const ChildRun result = run(mode);

    ASSERT_TRUE(result.finished) << "hung: killed after " << kHangMs << " ms";
    ASSERT_EQ(result.exitStatus, QProcess::NormalExit)
        << "crashed: " << result.standardError.toStdString();
    const bool cancelled = c.fails && mode == Mode::NoAnswer;
    // Yes to a page that cannot be fetched leaves it empty: completed, with skipped pages.
    EXPECT_EQ(result.exitCode,
              cancelled ? 1
              : c.fails ? 4
                        : 0)
        << result.standardError.toStdString();
    if (cancelled) {
        EXPECT_EQ(output(), kOldOutput);
    } else {
        const QString expected = m_web.expectedOutput(kTitle, url, c.text);
        EXPECT_EQ(output(), TextCodec(TextCodec::kDefaultName).encode(expected))
            << result.standardError.toStdString();
    }
    EXPECT_LT(result.elapsedMs, kRunBoundMs);
    // One prompt for a page that cannot be fetched, answered Yes or No; none for a page that
    // can, however hostile.
    EXPECT_EQ(result.standardError.count(QStringLiteral("強行しますか?").toUtf8()), c.fails ? 1 : 0)
        << result.standardError.toStdString();

    const QByteArray passwd = HostileWeb::passwdMarker();
    ASSERT_FALSE(passwd.isEmpty());
    for (const QByteArray &seen : {output(), result.standardOutput, result.standardError})
        EXPECT_FALSE(seen.contains(passwd));
    // What the tool prints never shows a password of a URL.
    for (const QByteArray &seen : {result.standardOutput, result.standardError})
        EXPECT_FALSE(seen.contains(HostileWeb::password().toUtf8())) << seen.toStdString();

    if (kMemoryIsMeasurable) {
        const qint64 peak = peakResidentBytes(RUSAGE_CHILDREN);
        EXPECT_LE(peak - baselinePeak, kBodyCapBytes + kMemoryAllowanceBytes)
            << "peak " << (peak >> 20) << " MiB, without the hostile page " << (baselinePeak >> 20)
            << " MiB";
    }
}

// A run of pages that all fail, each only after its retries: the pages after the first ones
// must not wait for the page before them to be given up, however many fail in a row. With
// Retry-After the tries come a second apart, so the order of the requests shows it: the last page
// is asked for while the one before it still waits for its retry.
TEST_F(CliFaults, ARunOfFailuresKeepsItsPagesUnderWay)
{
    struct Case
    {
        int jobs;
        int pages;
    };
    // Not with one job: its one worker fetches one page at a time, and the page after a failed
    // one waits until the run has fetched that one again.
    const Case cases[] = {{2, 6}, {8, 24}};
    clearProxies();
    FaultServer::Route busy = FaultServer::page("<p>busy</p>");
    busy.status = 503;
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    constexpr int kTries = 3; // the default retries, 2, and the first try
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "jobs " << c.jobs << ", " << c.pages << " pages");
        FaultServer server;
        QStringList urls;
        for (int i = 0; i < c.pages; ++i) {
            const QString path = QStringLiteral("/busy%1").arg(i);
            server.setRoute(path, busy);
            urls << server.url(path);
        }
        writeList(urls);

        const ChildRun result
            = runList({QStringLiteral("--yes"), QStringLiteral("--jobs"), QString::number(c.jobs)});

        ASSERT_TRUE(result.finished) << "hung: killed after " << kHangMs << " ms";
        EXPECT_EQ(result.exitCode, 4) << result.standardError.toStdString();
        // Every page is there, in list order, as an empty page.
        QString expected = kTitle + QStringLiteral("\r\n");
        for (const QString &url : urls)
            expected += QStringLiteral("\r\n--") + url + QStringLiteral("--\r\n");
        EXPECT_EQ(output(),
                  TextCodec(TextCodec::kDefaultName).encode(expected + QStringLiteral("\r\n")));
        // Each page is tried as often as its retries say; the first once more, after the Yes.
        const QStringList log = server.requestLog();
        for (int i = 0; i < c.pages; ++i)
            EXPECT_EQ(log.count(QStringLiteral("/busy%1").arg(i)), i == 0 ? 2 * kTries : kTries)
                << i;
        const QString last = QStringLiteral("/busy%1").arg(c.pages - 1);
        const QString beforeLast = QStringLiteral("/busy%1").arg(c.pages - 2);
        EXPECT_LT(log.indexOf(last), log.lastIndexOf(beforeLast)) << log.join(u' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli,
    CliFaults,
    testing::Combine(testing::ValuesIn(hostileCases()),
                     testing::Values(Mode::Yes, Mode::NoAnswer, Mode::YesJobs4)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + '_' + modeName(std::get<1>(info.param));
    });

} // namespace
