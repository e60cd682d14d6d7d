// SPDX-License-Identifier: MIT
// morvane-cli run with text at the edges of the file text encoding: a list file written by hand
// in UTF-8, and pages holding characters that the output's code page (CP932) cannot hold.
#include "CliTool.h"
#include "base/TextCodec.h"
#include "cli/Console.h"
#include "run/DownLoadAll.h"
#include "support/LoopbackServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class EncodingsCommand : public testing::Test
{
protected:
    EncodingsCommand()
    {
        m_server.setPage(QStringLiteral("/ja.html"),
                         QStringLiteral("<p>本文　です</p>").toUtf8(),
                         "text/html; charset=utf-8");
        // The euro sign, one half and an emoji are not in CP932, nor written in another form; the
        // "?" is.
        m_server.setPage(QStringLiteral("/lossy.html"),
                         QStringLiteral("<p>€ 10 ½ 2026 \U0001F600 ?</p>").toUtf8(),
                         "text/html; charset=utf-8");
    }

    QString path(const QString &name) const { return m_work.filePath(name); }
    QString url(const char *page) const { return m_server.url(QString::fromLatin1(page)); }

    // A list as a person writes it in a UTF-8 editor: LF line ends, no byte-order mark.
    QString writeUtf8List(const QString &title, const QStringList &urls)
    {
        QString text = u'"' + m_output + QStringLiteral("\"\n\"") + title + QStringLiteral("\"\n")
                       + QString::number(urls.size()) + u'\n';
        for (const QString &u : urls)
            text += u'"' + u + QStringLiteral("\"\n");
        const QString list = path(QStringLiteral("utf8.mvl"));
        writeBytes(list, text.toUtf8());
        return list;
    }

    LoopbackServer m_server;
    QTemporaryDir m_work;
    const QString m_output = m_work.filePath(QStringLiteral("out.txt"));
};

TEST_F(EncodingsCommand, AListWrittenInUtf8GivesItsTitleLineInTheFileTextEncoding)
{
    const QString title = QStringLiteral("日本語のタイトル・テスト");
    const QStringList urls{url("/ja.html")};
    const QString list = writeUtf8List(title, urls);
    const ToolResult result = runTool({QStringLiteral("run"), list});
    EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
    const QByteArray out = readFileBytes(m_output);
    EXPECT_EQ(out, expectedOutput(title, {{urls[0], QStringLiteral("<p>本文　です</p>")}}));
    EXPECT_TRUE(
        out.startsWith(TextCodec(TextCodec::kDefaultName).encode(title + QStringLiteral("\r\n"))));
    EXPECT_FALSE(out.contains('?'));
    // Nothing was lost, so the summary is the plain one.
    EXPECT_TRUE(result.errText().endsWith(QStringLiteral("\n完了しました\n")))
        << result.errText().toStdString();
}

// The summary at the end says how many characters became "?", the same number however many
// pages are fetched and converted at once.
TEST_F(EncodingsCommand, TheSummaryCountsTheCharactersThatBecameQuestionMarks)
{
    const QStringList urls{url("/lossy.html"), url("/ja.html"), url("/lossy.html")};
    const QString list = writeUtf8List(QStringLiteral("½題"), urls);
    const QString summary
        = QStringLiteral("完了しました\n") + DownloadRunner::replacedCharactersText(7) + u'\n';
    QByteArray first;
    for (const char *jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        QFile::remove(m_output);
        const ToolResult result
            = runTool({QStringLiteral("run"), list, QStringLiteral("--jobs"), QLatin1String(jobs)});
        EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
        EXPECT_TRUE(result.errText().endsWith(summary)) << result.errText().toStdString();
        const QByteArray out = readFileBytes(m_output);
        EXPECT_EQ(out.count('?'), 7 + 2);
        if (first.isEmpty())
            first = out;
        EXPECT_EQ(out, first);
    }
}

} // namespace
