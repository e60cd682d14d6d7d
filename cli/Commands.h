// SPDX-License-Identifier: MIT
#pragma once

#include "cli/ConsoleUi.h"

#include <cstdio>

class Console;
struct CommandLine;

// The tool's two commands; each returns the exit status.
namespace Commands {

// Reads the list file as the start-up does (and the file of URLs, from `input` for "-"), and
// runs the download with a console window and console message boxes.
int run(const CommandLine &line, Console &log, ConsoleUi &ui, std::FILE *input);

// Converts one page, read from `line.path` or from `input`, and writes the text to `output`.
int convert(const CommandLine &line, Console &log, std::FILE *input, std::FILE *output);

} // namespace Commands
