// SPDX-License-Identifier: MIT
#pragma once

#include "run/TextMode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The exit statuses of morvane-cli.
enum ExitStatus : int {
    ExitCompleted = 0,
    ExitCancelled = 1,  // No to the failure prompt
    ExitFailed = 2,     // the run's failure, an empty list, or output that could not be written
    ExitCannotRead = 3, // the list file or the page to convert could not be read
    ExitSkipped = 4,    // the output file was written, with pages that could not be fetched empty
    ExitUsage = 64,     // a bad command line
};

// What the command line asks for.
struct CommandLine
{
    enum class Command { Help, Version, Run, Convert };
    // What Help prints: the help, or one of the files the build writes from the option table.
    enum class Document { Help, Manual, BashCompletion, ZshCompletion };

    Command command = Command::Help;
    Document document = Document::Help;
    // run: the list file (empty: none). convert: the page to convert; empty or "-" is standard
    // input.
    QString path;
    // run: URLs given as arguments (those with "://" after a scheme), after the list file's.
    QStringList urls;
    // run: a file of URLs, one a line (--input-file, -i); "-" is standard input.
    std::optional<QString> inputFile;
    // run: take these instead of the list file's output path and title line. "-" is standard
    // output, for run and convert alike. convert: the file to write instead of standard output.
    std::optional<QString> outputPath;
    std::optional<QString> titleLine;
    // run: answer Yes to every failure prompt.
    bool yes = false;
    // run: where the pages that could not be fetched go as a list file (--failed).
    std::optional<QString> failedPath;
    // run: keep a journal beside the output file and go on from the one an interrupted run of
    // the same list left (--resume).
    bool resume = false;
    // run: pages fetched at once.
    int jobs = 1;
    // Only errors and the closing message on standard error (--quiet, -q).
    bool quiet = false;
    // run, convert: load each page in the browser engine and take its HTML once the page has
    // settled (--render). convert's path is then the page's URL.
    bool render = false;
    // run: how stubbornly and politely pages are fetched, and the cookies sent with them.
    int retries = 2;                    // --retries: tries after the first (429, 503, resets...)
    int perHost = 2;                    // --per-host: transfers at once to one host
    double waitSeconds = 0;             // --wait: between the starts of requests to one host
    QByteArray userAgent;               // --user-agent; empty: the program's own
    bool robots = false;                // --robots: robots.txt obeyed
    std::optional<QString> loadCookies; // --load-cookies: a cookies.txt file read at the start
    std::optional<QString> saveCookies; // --save-cookies: where the run's cookies go at the end
    // run, convert: how each page becomes text (--text); nullopt when not given: MORVANE_TEXT,
    // else raw.
    std::optional<TextMode> textMode;
    // convert: the page's encoding label (--charset); empty when not given.
    QByteArray charset;
    // convert: the encoding of the text written (--codepage); empty: the locale's, or the file
    // text encoding for a file given by --output.
    QByteArray codepage;
    // convert: CR LF line ends (--crlf); a file given by --output always has them.
    bool crlf = false;

    bool operator==(const CommandLine &) const = default;
};

constexpr int kMaxJobs = 64;
constexpr int kMaxRetries = 10;
constexpr double kMaxWaitSeconds = 3600;

QString versionText();
// The two lines shown for a bad command line: the problem, then where to look.
QString usageErrorText(const QString &problem);
