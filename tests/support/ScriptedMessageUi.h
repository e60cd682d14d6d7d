// SPDX-License-Identifier: MIT
#pragma once

#include "base/MessageUi.h"

#include <QList>
#include <QString>

#include <functional>

// Stands in for a person answering message boxes and input prompts: answers come from a script
// in order, and every box shown is recorded.
class ScriptedMessageUi : public MessageUi
{
public:
    struct Shown
    {
        QString text;
        QString title;
        MsgButtons buttons;
        bool isInput = false;
    };

    // Answers for Yes/No boxes, in order. An OK box needs no answer.
    QList<MsgResult> answers;
    // Answers for input prompts, in order; a null QString stands for Cancel.
    QList<QString> inputs;
    QList<Shown> shown;
    // Called while a box is "open", before it is answered.
    std::function<void(const Shown &)> onShow;

    MsgResult MsgBox(const QString &text, const QString &title, MsgButtons buttons) override;
    QString InputBox(const QString &prompt, const QString &title) override;
};
