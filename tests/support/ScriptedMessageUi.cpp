// SPDX-License-Identifier: MIT
#include "support/ScriptedMessageUi.h"

#include <gtest/gtest.h>

// A box is recorded before its hook runs and its answer is taken after, so the hook can still
// script that answer.
MsgResult ScriptedMessageUi::MsgBox(const QString &text, const QString &title, MsgButtons buttons)
{
    shown.append({text, title, buttons, false});
    if (onShow)
        onShow(shown.last());
    if (buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    if (answers.isEmpty()) {
        ADD_FAILURE() << "unexpected Yes/No box: " << text.toStdString();
        return MsgResult::No;
    }
    return answers.takeFirst();
}

QString ScriptedMessageUi::InputBox(const QString &prompt, const QString &title)
{
    shown.append({prompt, title, MsgButtons::Ok, true});
    if (onShow)
        onShow(shown.last());
    if (inputs.isEmpty()) {
        ADD_FAILURE() << "unexpected input prompt: " << prompt.toStdString();
        // ADD_FAILURE does not stop the test, so the null string, read as Cancel, lets the caller
        // go on.
        return QString();
    }
    return inputs.takeFirst();
}
