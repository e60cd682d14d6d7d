// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QApplication;

namespace StartUp {

// The program's directory with the platform's separator at the end; a root that already ends in
// one gets no second.
QString makeAppPath(const QString &directory);

// The arguments after the program's name, joined with single blanks: one path. Read before
// QApplication sees the arguments, so that none of them is taken as a Qt option.
QString commandLinePath(int argc, char **argv);

// What the command line asks for, decided before anything needs a display. The whole text is one
// path, so only a text that is an option and nothing else is taken as one; any other text that
// starts with "-" and names no file is a mistyped option rather than a list file ("./-name"
// opens a list file of that name).
enum class Request { Window, Help, Version, BadOption };
Request requestOf(const QString &commandLine);

// The short help (--help, -h), in Japanese or English as the locale says, for standard output.
QString helpText(bool english);
// "morvane VERSION" (--version, -V).
QString versionText();
// What a mistyped option gets on standard error: the argument, then where to look.
QString badOptionText(const QString &commandLine, bool english);

// Application-wide choices, made once however often it is called: the designed font, Qt's own
// texts (buttons, file dialogs) in Japanese where Qt's translation is installed, and no
// automatic quit when a message box shown before the main window closes (the main window ends
// the program itself); the names the desktop knows the program by.
void setUpApplication(QApplication &app);

} // namespace StartUp
