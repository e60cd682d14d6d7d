// SPDX-License-Identifier: MIT
#pragma once

#include "base/MessageUi.h"

class ProgramEnd;
class QWidget;

// The real boxes: QMessageBox and QInputDialog, modal over the parent window. A box open when the
// program ends closes, and the call throws ProgramEnding.
//
// An OK box is answered by OK, Esc or its close box alike. A Yes/No box is answered by Yes or
// No only: Esc and the close box do nothing there, since either answer may be the one that
// loses work. Every box is wide enough for the window manager to show its title whole.
class QtMessageUi : public MessageUi
{
public:
    explicit QtMessageUi(ProgramEnd &end, QWidget *parent = nullptr);
    MsgResult MsgBox(const QString &text, const QString &title, MsgButtons buttons) override;
    QString InputBox(const QString &prompt, const QString &title) override;

    // The text as the box shows it: a CR alone, like CR LF, breaks the line, and a run of more
    // than 30 characters without a space (a URL) may break after any of its characters.
    static QString displayText(const QString &text);

    // The width a window needs for its frame to show its title whole: the title in the window
    // manager's title font, as far as Qt knows it, and room for the frame's icon and buttons.
    static int widthForTitle(const QWidget &window);

private:
    ProgramEnd &m_end;
    QWidget *m_parent;
};
