#pragma once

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

    Command command = Command::Help;
    // run: the list file. convert: the page to convert; empty or "-" is standard input.
    QString path;
    // run: take these instead of the list file's output path and title line.
    std::optional<QString> outputPath;
    std::optional<QString> titleLine;
    // run: answer Yes to every failure prompt.
    bool yes = false;
    // run: where the pages that could not be fetched go as a list file (--failed).
    std::optional<QString> failedPath;
    // run: pages fetched at once.
    int jobs = 1;
    // convert: the page's encoding label (--charset); empty when not given.
    QByteArray charset;
};

struct ParsedCommandLine
{
    CommandLine line;
    // Empty when the command line is good; otherwise one line saying what is wrong.
    QString error;
};

constexpr int kMaxJobs = 64;

// Parses the arguments after the program's name. Options may come before or after the path, as
// "--name value" or "--name=value"; an option's value is taken as it stands, even when it starts
// with "-". "--" ends the options. --help or -h anywhere among the options asks for the help.
ParsedCommandLine parseCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();
// The two lines shown for a bad command line: the problem, then where to look.
QString usageErrorText(const QString &problem);
