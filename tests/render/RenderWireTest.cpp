// SPDX-License-Identifier: MIT
// morvane-render on its own, spoken to over its pipe as the run speaks to it: each page gets its
// answer (its document, or a failure), a cancelled page none, and the helper ends cleanly at the
// end of its input, leaving nothing in HOME; a frame that breaks the wire ends it too.
#include "CliTool.h"
#include "RenderPages.h"
#include "fetch/RenderProtocol.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Owns one helper process and the reader that cuts its output into messages. A test reads the
// hello with next(), sends frames, reads the answers, then calls end() or waitForEnd(). Each wait
// has a time limit, so a helper that hangs fails the test instead of blocking it.
class Helper
{
public:
    explicit Helper(const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // These take precedence over HOME; left set, they would let files land outside the folder
        // that the test checks.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.remove(QString::fromLatin1(name));
        // Keeps a proxy set in the inherited environment out of the way of the loopback server.
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(MORVANE_RENDER_BINARY), QStringList());
    }
    ~Helper()
    {
        // A failed ASSERT leaves the test before end() is called, with the helper still running.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void send(const QByteArray &frame) { m_process.write(frame); }

    // The next message, or nothing within the time.
    std::optional<RenderProtocol::Message> next(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // One read can bring several frames, so those already buffered are handed out before
            // more output is awaited.
            if (std::optional<RenderProtocol::Message> message = m_reader.next())
                return message;
            if (m_reader.broken() || clock.elapsed() > timeoutMs)
                return std::nullopt;
            // A false wait may be just the 100 ms running out, and a helper that has ended may
            // have left output unread; only an ended process with nothing to read gives up.
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning
                && m_process.bytesAvailable() == 0)
                return std::nullopt;
            m_reader.feed(m_process.readAllStandardOutput());
        }
    }

    // Closes its input and waits for its end; its exit status, -1 for a crash or no end.
    int end()
    {
        // The end of input is the helper's signal to finish. It must still be running here:
        // waitForFinished() is also false for a process already seen to end, which would give -1.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // Leaves the input open, so the helper has to end of its own accord. next() may have noticed
    // that end already, hence the state check before waiting.
    int waitForEnd()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    RenderProtocol::Reader m_reader{quint64(1) << 30};
};

QStringList entriesUnder(const QString &folder)
{
    // The top level is enough, as anything deeper needs a folder here; Hidden brings in names such
    // as .cache.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

TEST(RenderWire, EachPageGetsItsAnswerAndTheHelperEndsCleanly)
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/js"), scriptWrittenPage(3));
    LoopbackServer::Response slow;
    slow.body = "<p>slow</p>";
    // Long enough that page 1 is still loading when its cancel arrives, right behind the requests.
    slow.delayMs = 20000;
    server.setRoute(QStringLiteral("/slow"), slow);
    server.setPage(QStringLiteral("/big"), "<p>" + QByteArray(5000, 'x') + "</p>");
    QTemporaryDir home;
    Helper helper(home.path());

    const std::optional<RenderProtocol::Message> hello = helper.next();
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->kind, RenderProtocol::Kind::Hello);
    EXPECT_EQ(hello->text, RenderProtocol::kHelloText);

    const quint32 deadline = 30000;
    helper.send(RenderProtocol::render(1, deadline, 1 << 20, server.url("/slow").toUtf8()));
    helper.send(RenderProtocol::render(2, deadline, 1 << 20, server.url("/js").toUtf8()));
    helper.send(RenderProtocol::render(3, deadline, 1 << 20, "file:///etc/hostname"));
    helper.send(RenderProtocol::render(4, deadline, 1 << 20, "not a url"));
    // The document of /big is 5046 bytes once serialized (5000 and 46 of tags): over the limit of
    // 1000 here, under the 10000 of page 6.
    helper.send(RenderProtocol::render(5, deadline, 1000, server.url("/big").toUtf8()));
    helper.send(RenderProtocol::render(6, deadline, 10000, server.url("/big").toUtf8()));
    helper.send(RenderProtocol::cancel(1));

    std::map<quint32, RenderProtocol::Message> answers;
    // Six requests less the cancelled one. Answers may come in any order, so they are filed by id.
    while (answers.size() < 5) {
        const std::optional<RenderProtocol::Message> answer = helper.next();
        ASSERT_TRUE(answer.has_value()) << answers.size();
        ASSERT_EQ(answer->kind, RenderProtocol::Kind::Answer);
        EXPECT_EQ(answers.count(answer->id), 0u) << answer->id;
        answers[answer->id] = *answer;
    }
    EXPECT_EQ(answers.count(1), 0u);
    EXPECT_TRUE(answers[2].rendered);
    EXPECT_EQ(answers[2].text, renderedPage(3).toUtf8());
    for (quint32 failed : {3u, 4u, 5u}) {
        EXPECT_FALSE(answers[failed].rendered) << failed;
        EXPECT_EQ(answers[failed].text, QByteArray()) << failed;
    }
    EXPECT_TRUE(answers[6].rendered);
    EXPECT_EQ(answers[6].text,
              "<html><head></head><body><p>" + QByteArray(5000, 'x') + "</p></body></html>");

    EXPECT_EQ(helper.end(), 0);
    // Read after the end, so that a report written during exit is included.
    const QByteArray errors = helper.errors();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.toStdString();
    EXPECT_EQ(entriesUnder(home.path()), QStringList());
}

TEST(RenderWire, AFrameThatBreaksTheWireEndsTheHelper)
{
    QTemporaryDir home;
    Helper helper(home.path());
    ASSERT_TRUE(helper.next().has_value());
    // An answer is not the run's to send.
    helper.send(RenderProtocol::answer(1, true, "<p>x</p>"));
    // Nothing also comes back on a timeout; the exit status below tells a real end from that.
    EXPECT_FALSE(helper.next(30000).has_value());
    EXPECT_EQ(helper.waitForEnd(), 0);
}

} // namespace
