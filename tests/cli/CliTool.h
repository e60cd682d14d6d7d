// SPDX-License-Identifier: MIT
#pragma once

#include "run/TextMode.h"
#include "support/FileBytes.h" // readFileBytes

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

// gtest shows texts as text.
void PrintTo(const QString &text, std::ostream *out);

// A case's name as a gtest name: letters and digits, the rest as "_".
std::string caseName(const char *name);

// Runs the real morvane-cli (directly, or on a pseudo-terminal through pty_run.py) with a fresh,
// empty TMPDIR, and reports what it did.
struct ToolResult
{
    bool finished = false; // false: killed after the time-out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // What the run left in its TMPDIR.
    QStringList tmpLeftovers;

    QString errText() const { return QString::fromUtf8(err); }
};

struct ToolSetup
{
    QByteArray input;        // written to standard input, which is then closed
    QString inputFile;       // when set: standard input reads this file instead
    QStringList environment; // NAME=value, added to the test's own environment
    // LANG and LC_ALL (LC_MESSAGES and LC_CTYPE removed): Japanese unless a case says otherwise.
    QString locale = QStringLiteral("ja_JP.UTF-8");
    QStringList ptyOptions;   // when set: run on a pseudo-terminal with these options
    QString workingDirectory; // when set: the tool's current folder
    // When set (and no ptyOptions): the program and its first arguments that run the tool, whose
    // path and arguments follow them.
    QStringList wrapper;
    int timeoutMs = 90000;
};

ToolResult runTool(const QStringList &arguments, const ToolSetup &setup = {});

// The environment runTool gives the tool: no proxy but for 127.0.0.1, the default code page and
// text mode, the
// TMPDIR given, the locale (Japanese unless told), and `extra` (NAME=value) on top.
QProcessEnvironment toolEnvironment(const QString &tmpDir,
                                    const QStringList &extra = {},
                                    const QString &locale = QStringLiteral("ja_JP.UTF-8"));

// Everything in a folder, hidden entries too, by name.
QStringList folderEntries(const QString &folder);

// A list file as the program writes it: quoted values, CR LF, the file text encoding (CP932).
// `count` is the third line as it stands; by default the number of URLs.
QByteArray listFileBytes(const QString &wfile,
                         const QString &fline,
                         const QStringList &urls,
                         const QString &count = QString());
void writeBytes(const QString &path, const QByteArray &bytes);

// The output file a completed run writes: the title line, then per URL a separator line and the
// page's converted text (the six passes, or PageText's text in the other modes), then CR LF; in
// CP932. A URL's page text is given before conversion.
QByteArray expectedOutput(const QString &title,
                          const QList<QPair<QString, QString>> &pages,
                          TextMode mode = TextMode::Raw);

// The stderr lines of a run that fetches every URL at the first try and completes.
QString expectedLog(const QStringList &urls);

// The log without the lines that say --per-host holds a host to fewer transfers than --jobs (a
// run of several jobs to one host may have one, a run of one job has none); how many there were
// goes into `notices`.
QString withoutPerHostNotices(const QString &log, int *notices = nullptr);

// Bad command lines, each with the part of it that the error must name; the parser's test and the
// process test both go through all of them.
struct BadCommandLine
{
    const char *name;
    QStringList arguments;
    const char *namedInError;
};
const std::vector<BadCommandLine> &badCommandLines();
