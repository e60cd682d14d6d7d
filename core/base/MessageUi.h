// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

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
