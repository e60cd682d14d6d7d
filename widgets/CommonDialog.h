// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class FileDialogs;
class ProgramEnd;
class QWidget;

// Open and save dialogs, with the members the windows use: a title, a file-type filter in the
// "description|pattern|description|pattern" form, the chosen full path, and a cancel that the
// caller can tell from a choice. The person answers through FileDialogs (the real QFileDialog in
// the program). No default extension: a name typed without one is used as typed.
class CommonDialog
{
public:
    CommonDialog(ProgramEnd &end, FileDialogs &dialogs);

    QString DialogTitle;
    QString Filter;
    // The full path chosen by the last ShowOpen / ShowSave that was not cancelled.
    QString FileName;

    // Each returns true when a file was chosen (FileName then holds it) and false when the
    // user cancelled (FileName unchanged). Modal over the parent. Throws ProgramEnding when the
    // program ended while the dialog was open.
    bool ShowOpen(QWidget *parent);
    bool ShowSave(QWidget *parent);

    // The filter as QFileDialog name filters: "MorvaneＬｉｓｔFile(*.mvl)|*.mvl" gives
    // "MorvaneＬｉｓｔFile(*.mvl) (*.mvl)".
    static QStringList nameFilters(const QString &filter);

private:
    bool show(QWidget *parent, bool save);

    ProgramEnd &m_end;
    FileDialogs &m_dialogs;
};
