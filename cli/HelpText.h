// SPDX-License-Identifier: MIT
#pragma once

// What the tool writes from its option table (Options.h) besides reading the command line: the
// help, in the tool's language; and for the build, the manual page (English, roff) and the bash
// and zsh completions.
#include <QString>

QString helpText();
QString manualPage();
QString bashCompletion();
QString zshCompletion();
