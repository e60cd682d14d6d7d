// SPDX-License-Identifier: MIT
#include "RunFixture.h"

// Layers the checks on a tool run: runQuietly and runList both go through runCommand, so its
// time-out and leftover checks cover them too.
ToolResult RunFixture::runCommand(const QStringList &arguments, const ToolSetup &setup)
{
    ToolResult result = runTool(QStringList{QStringLiteral("run")} + arguments, setup);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile here.
    EXPECT_TRUE(result.finished) << "killed at its time-out";
    EXPECT_EQ(result.tmpLeftovers, QStringList()) << "nothing stays behind in TMPDIR";
    return result;
}

ToolResult RunFixture::runQuietly(const QStringList &arguments, const ToolSetup &setup)
{
    ToolResult result = runCommand(arguments, setup);
    EXPECT_TRUE(result.out.isEmpty()) << "run prints nothing on standard output";
    return result;
}

RunFixture::ListRun
RunFixture::runList(const QStringList &urls, const QStringList &options, const ToolSetup &setup)
{
    const QString out = path(QStringLiteral("out-%1.txt").arg(m_listRuns));
    const QString list = path(QStringLiteral("list-%1.mvl").arg(m_listRuns));
    // Stepped only after both names are built, so the first run pairs list-0.mvl with out-0.txt.
    ++m_listRuns;
    writeBytes(list, listFileBytes(out, QStringLiteral("題名"), urls));
    ListRun run;
    run.result = runCommand(QStringList{list} + options, setup);
    run.file = readFileBytes(out);
    return run;
}
