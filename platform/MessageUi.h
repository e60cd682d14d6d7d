#pragma once

#include <QString>

class QWidget;

enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

// Message boxes and the one-line input prompt. Every box is modal and shows no icon; a Yes/No
// box has Yes first and as its default. Tests put a scripted fake in its place.
class MessageUi
{
public:
    virtual ~MessageUi() = default;
    virtual MsgResult MsgBox(const QString &text, const QString &title, MsgButtons buttons) = 0;
    // The text typed, or the empty text when the prompt was cancelled.
    virtual QString InputBox(const QString &prompt, const QString &title) = 0;
};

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
