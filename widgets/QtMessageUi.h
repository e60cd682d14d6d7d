#pragma once

#include "MessageUi.h"

class QWidget;

// The real boxes: QMessageBox and QInputDialog, modal over the parent window. Throws
// ProgramEnding when the program ended while a box was open.
class QtMessageUi : public MessageUi
{
public:
    explicit QtMessageUi(QWidget *parent = nullptr);
    MsgResult MsgBox(const QString &text, const QString &title, MsgButtons buttons) override;
    QString InputBox(const QString &prompt, const QString &title) override;

    // The text as the box shows it: a CR alone, like CR LF, breaks the line.
    static QString displayText(const QString &text);

private:
    QWidget *m_parent;
};
