// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/CommonDialog.h"

#include <QDialog>

class FileDialogs;
class QKeyEvent;
class QLabel;
class QLineEdit;
class ProgramEnd;
class QPushButton;
struct Settings;

// The settings window: the output file path (WFile) and the title line (FLine). It is created
// anew at every opening and fills its boxes from the settings then; only 閉じる(&C) stores both
// boxes back. The close box keeps the old settings, and so does everything else that ends the
// window (the program ending while it is open).
//
// Neither button is a default or a cancel button: Enter presses nothing and Esc does nothing
// either, so that an Esc pressed by habit does not throw away what was typed. The window closes
// with 閉じる(&C) or its close box.
//
// exec() returns Accepted after 閉じる(&C), Rejected otherwise.
class FSet : public QDialog
{
    Q_OBJECT

public:
    // The person picks the file of 参照(&O) through files.
    FSet(Settings &settings, ProgramEnd &end, FileDialogs &files, QWidget *parent);

    // The handlers of the two buttons, public so that a caller can act as a click does.
    void CmdOther_Click();
    void CmdOk_Click();

    // The controls, under their designed names.
    QLabel *Label1 = nullptr;
    QLineEdit *TWFile = nullptr;
    QPushButton *CmdOther = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *TFLine = nullptr;
    QPushButton *CmdOk = nullptr;

    // The save dialog of 参照(&O).
    CommonDialog Comdlg;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    QPushButton *addButton(const char *name, const QString &caption);

    Settings &m_settings;
};
