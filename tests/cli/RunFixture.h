// SPDX-License-Identifier: MIT
#pragma once

#include "CliTool.h"
#include "support/LoopbackServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The fixture of the tests that run the real `morvane-cli run`: a loopback server and a work
// folder of the test's own, and runs that fail the test when the tool had to be killed at its
// time-out or left anything in its TMPDIR, whatever else the test expects of them.
class RunFixture : public testing::Test
{
protected:
    QString path(const QString &name) const { return m_work.filePath(name); }
    QString url(const QString &path) const { return m_server.url(path); }

    // morvane-cli run with the arguments.
    ToolResult runCommand(const QStringList &arguments, const ToolSetup &setup = {});
    // The same, for a run that must print nothing on standard output.
    ToolResult runQuietly(const QStringList &arguments, const ToolSetup &setup = {});

    // A run of a list file written for it: the URLs under the title 題名, into an output file of
    // its own (list-N.mvl and out-N.txt, N counting the test's list runs from 0), with the
    // options after the list; and what the output file then holds ("<missing>" when none).
    struct ListRun
    {
        ToolResult result;
        QByteArray file;
        QString log() const { return result.errText(); }
    };
    ListRun
    runList(const QStringList &urls, const QStringList &options, const ToolSetup &setup = {});

    LoopbackServer m_server;
    QTemporaryDir m_work;

private:
    int m_listRuns = 0;
};
