// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The three settings that exist once for the whole program, read and written directly by the
// windows. WFile and FLine start empty and are kept only in list files; AppPath is fixed by the
// start-up before anything else happens.
struct Settings
{
    QString WFile;   // path of the output text file
    QString FLine;   // title line, written first into the output file
    QString AppPath; // the program's directory, ending in the platform's separator
};
