// SPDX-License-Identifier: MIT
#pragma once

#include "base/Errors.h"

#include <QString>

#include <memory>

class MessageUi;
class ProgramEnd;
class QDialog;
class QListWidget;
class QWidget;

// Why the browser window cannot open: its module is missing, of another version, or does not
// load (the reason as the system gives it).
class BrowserUnavailable : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
};

namespace BrowserLoader {

// What the engine needs settled before the QApplication exists; loads nothing.
void prepareApplication();

// The folders the module is looked for in, in order: the program's own folder (the build tree),
// then the install's library folder for it, relative to the program's.
QStringList moduleFolders();

// For a program that links the browser window itself (the browser tests): windows are made by
// `entry`, and no module is loaded. Null goes back to the module.
void setLinkedWindow(QDialog *(*entry)(QListWidget *, MessageUi &, const ProgramEnd &, QWidget *));

// A new browser window. The first call loads the module, after making the OpenGL context that
// the engine shares with the windows it draws in. Throws BrowserUnavailable.
std::unique_ptr<QDialog>
createWindow(QListWidget *urlList, MessageUi &ui, const ProgramEnd &end, QWidget *parent);

} // namespace BrowserLoader
