// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class ProgramEnd;
class QWidget;

// What an open or save dialog is asked to show.
struct FileDialogRequest
{
    QString title;
    // In QFileDialog's form, the description and its patterns in parentheses:
    // "MorvaneＬｉｓｔFile(*.mvl) (*.mvl)". The dialog shows the description alone.
    QStringList nameFilters;
    bool save = false;
};

// The person choosing a file, as the message boxes are behind MessageUi: the real dialog
// (QtFileDialogs) in the program, a scripted stand-in in the window tests.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // The full path chosen, or nothing when the person cancelled. Modal over the parent.
    virtual std::optional<QString> choose(QWidget *parent, const FileDialogRequest &request) = 0;
};

// QFileDialog, Qt's own dialog (the same on every desktop, and no platform dialog that adds an
// extension): no default suffix, an existing file to open, any name to save. A dialog open
// when the program ends closes as cancelled.
class QtFileDialogs : public FileDialogs
{
public:
    explicit QtFileDialogs(ProgramEnd &end);
    std::optional<QString> choose(QWidget *parent, const FileDialogRequest &request) override;

private:
    ProgramEnd &m_end;
};
