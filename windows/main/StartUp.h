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

// Application-wide choices, made once however often it is called: the designed font, Qt's own
// texts (buttons, file dialogs) in Japanese where Qt's translation is installed, and no
// automatic quit when a message box shown before the main window closes (the main window ends
// the program itself); the names the desktop knows the program by.
void setUpApplication(QApplication &app);

} // namespace StartUp
