// SPDX-License-Identifier: MIT
#pragma once

// The browser window lives in a module of its own (morvane-browser.so), loaded the first time
// the window opens: the program starts without Qt WebEngine and without the OpenGL context the
// engine shares, which together took as long as the whole rest of the start-up.
//
// The module exports one function, by this name and of this type, that creates the window; the
// program's own code that the window calls (Twips, ListFile, ProgramEnd) is taken from the
// program itself, which exports its symbols for it. A module of another version is refused.
class MessageUi;
class ProgramEnd;
class QDialog;
class QListWidget;
class QWidget;

#define MORVANE_BROWSER_ENTRY morvane_browser_window
#define MORVANE_BROWSER_VERSION_ENTRY morvane_browser_version

using BrowserWindowEntry
    = QDialog *(*)(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *parent);
using BrowserVersionEntry = const char *(*)();
