// SPDX-License-Identifier: MIT
#pragma once

// The tool's options, one row each: the names, the commands that take the option, how its value
// is read and into which field of CommandLine, and the words the help, the manual page and the
// shell completions show for it. The parser (CommandLineParser.cpp) reads the command line by this
// table; HelpText.cpp writes the help, the manual page and the completions from it, so that
// none of them can name an option the others do not.
#include "cli/CommandLine.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace Options {

// Where an option may stand: before the command (the first argument) or among a command's
// arguments. One bit each.
enum Scope : unsigned {
    Top = 1,
    Run = 2,
    Convert = 4,
};

// How an option's value is read. The reader for each kind is in one place (CommandLineParser.cpp).
enum class Kind {
    Flag,        // no value: sets its bool
    Help,        // no value: asks for the help
    Version,     // no value: asks for the version
    Document,    // no value: asks for a document the build writes (target: which one)
    Text,        // any text, the empty one too
    File,        // a path that is not empty
    WholeNumber, // decimal digits only, from low to high
    Seconds,     // decimal digits with at most one point, from 0 to high
    TextMode,    // one of the text modes' names, in any case
    PageCharset, // an encoding label that the page decoder knows
    Codepage,    // an encoding that text can be written in
    HeaderText,  // not empty and free of control characters (it goes into a request header)
};

// What a shell offers for an option's value.
enum class Completion {
    None,     // a free text: nothing offered
    File,     // any file
    ListFile, // a list file (*.mvl) or a folder
    Words,    // the option's words
};

// Whether the help and the manual list an option, and whether the completions offer it.
enum class Shown {
    Listed,    // in the help, the manual and the completions
    Completed, // in the completions alone (--help: the synopsis names it)
    Hidden,    // nowhere: the build's own options
};

// The field of CommandLine that an option's value goes into.
using Target = std::variant<std::monostate,
                            bool CommandLine::*,
                            int CommandLine::*,
                            double CommandLine::*,
                            QByteArray CommandLine::*,
                            std::optional<QString> CommandLine::*,
                            std::optional<TextMode> CommandLine::*,
                            CommandLine::Document>;

struct Option
{
    const char *longName; // without its dashes: "output"
    char shortName;       // 0: none
    unsigned scope;       // Scope bits
    Kind kind;
    Target target;
    int low;               // WholeNumber: the least value
    int high;              // WholeNumber, Seconds: the greatest value
    const char *valueName; // as the help shows it ("PATH"); nullptr for an option without one
    Completion completion;
    const char *words;    // Completion::Words: the words, blank-separated
    const char *summary;  // a few English words for the completions' lists
    const char *japanese; // the help's text
    const char *english;  // the help's and the manual page's text
    Shown shown;

    bool takesValue() const { return valueName != nullptr; }
    bool in(unsigned where) const { return (scope & where) != 0; }
    QString longForm() const;  // "--output"
    QString shortForm() const; // "-o", or empty
    QStringList wordList() const;
};

// Every option, in the order the help lists them.
const std::vector<Option> &table();

// The option a long name (without its dashes) stands for in the scope: the one so named, else the
// one it is the start of. nullopt with the candidates when it starts more than one, and with
// none when it names no option of the scope.
struct LongMatch
{
    const Option *option = nullptr;
    QStringList candidates; // "--retries", ..., when ambiguous
};
LongMatch matchLong(const QString &name, unsigned scope);

// The option a short letter stands for in the scope, or nullptr.
const Option *matchShort(QChar letter, unsigned scope);

// The option so named in any scope (for a message saying which command takes it), or nullptr.
const Option *anyNamed(const QString &longName);

} // namespace Options
