// SPDX-License-Identifier: MIT
// A helper that cannot be used ends the run with the run's failure message and a line that
// says why, and writes nothing; a helper that goes away in the middle of a run costs only the
// pages it had.
#include "CliTool.h"
#include "RenderPages.h"
#include "support/LoopbackServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stand-in helper: a shell script.
QString writeScript(const QTemporaryDir &dir, const char *name, const QByteArray &body)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The hello of a helper of the given version text (16 bytes), as printf writes it.
QByteArray printHello(const char *text)
{
    return QByteArray("printf '\\000\\000\\000\\025H\\000\\000\\000\\000") + text + "'\n";
}

struct BrokenHelper
{
    const char *name;
    QByteArray script; // empty: no file at all
    const char *reason;
};

class RenderHelper : public testing::TestWithParam<BrokenHelper>
{};

TEST_P(RenderHelper, IsNamedAndTheRunWritesNothing)
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/js"), scriptWrittenPage(1));
    QTemporaryDir dir;
    const QString helper = GetParam().script.isEmpty()
                               ? dir.filePath(QStringLiteral("no-such-helper"))
                               : writeScript(dir, "helper", GetParam().script);
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString list = dir.filePath(QStringLiteral("list.mvl"));
    writeBytes(list,
               listFileBytes(out, QStringLiteral("t"), {server.url("/js"), server.url("/js")}));
    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_RENDER_HELPER=") + helper};

    const ToolResult r = runTool({"run", list, "--render", "--yes"}, setup);
    EXPECT_EQ(r.exitCode, 2);
    // The run's failure message, then the reason, naming the helper.
    const QStringList lines = r.errText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << r.errText().toStdString();
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("書き込みファイルが正しく指定されていません"));
    EXPECT_TRUE(lines.last().contains(helper)) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QString::fromUtf8(GetParam().reason)))
        << lines.last().toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(server.requestCount(QStringLiteral("/js")), 0);

    const ToolResult converted = runTool({"convert", "--render", server.url("/js")}, setup);
    EXPECT_EQ(converted.exitCode, 2);
    EXPECT_EQ(converted.out, QByteArray());
    EXPECT_EQ(converted.errText().split(u'\n', Qt::SkipEmptyParts), QStringList{lines.last()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RenderHelper,
    testing::Values(BrokenHelper{"missing", {}, "が見つかりません（探した場所: "},
                    BrokenHelper{
                        "engine missing",
                        "echo 'morvane-render: error while loading shared libraries: "
                        "libQt6WebEngineCore.so.6: cannot open shared object file' >&2\nexit 127\n",
                        "がブラウザーエンジンを起動できませんでした（morvane-render: error while "
                        "loading shared libraries: libQt6WebEngineCore.so.6: cannot open shared "
                        "object file）。"},
                    BrokenHelper{"another version",
                                 printHello("morvane-render 0") + "exec cat >&2\n",
                                 "は別の版です。"}),
    [](const testing::TestParamInfo<BrokenHelper> &info) { return caseName(info.param.name); });

// Each page the helper was given when it went away fails; the next page starts another helper.
TEST(RenderHelperGone, CostsOnlyThePagesItHad)
{
    LoopbackServer server;
    server.setPage(QStringLiteral("/js"), scriptWrittenPage(1));
    QTemporaryDir dir;
    const QString helper = writeScript(dir, "helper", printHello("morvane-render 1") + "exit 0\n");
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString list = dir.filePath(QStringLiteral("list.mvl"));
    const QStringList urls = {server.url("/js"), server.url("/js")};
    writeBytes(list, listFileBytes(out, QStringLiteral("t"), urls));
    ToolSetup setup;
    setup.environment = {QStringLiteral("MORVANE_RENDER_HELPER=") + helper};

    const ToolResult r = runTool({"run", list, "--render", "--yes"}, setup);
    EXPECT_EQ(r.exitCode, 4) << r.errText().toStdString();
    EXPECT_EQ(readFileBytes(out),
              expectedOutput(QStringLiteral("t"), {{urls[0], QString()}, {urls[1], QString()}}));
}

} // namespace
