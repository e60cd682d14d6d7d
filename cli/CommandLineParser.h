// SPDX-License-Identifier: MIT
#pragma once

#include "cli/CommandLine.h"

#include <QString>
#include <QStringList>

struct ParsedCommandLine
{
    CommandLine line;
    // Empty when the command line is good; otherwise one line saying what is wrong.
    QString error;
};

// Parses the arguments after the program's name, the way getopt_long reads them. Options may come
// before or after the path, as "--name value" or "--name=value"; a long name may be cut to any
// start that names one option alone ("--out"). Short options are "-o value" or "-ovalue", and
// those without a value may be run together, the last one taking one ("-qo out.txt"). An
// option's value is taken as it stands, even when it starts with "-". "--" ends the options.
// --help or -h anywhere among the options asks for the help. For run, an argument with "://"
// after a scheme (letters, digits, "+", "-", "." from a letter on) is a URL, any other the list
// file. The options, and how each value is read, are the table of Options.h.
ParsedCommandLine parseCommandLine(const QStringList &arguments);

// Whether a run argument is a URL rather than a list file's path.
bool looksLikeUrl(const QString &argument);
