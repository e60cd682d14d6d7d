// SPDX-License-Identifier: MIT
#pragma once

#include "base/MessageUi.h"

#include <cstdio>
#include <optional>

class Console;

// The run's message boxes on a console. An OK box prints its text. A Yes/No box (the failure
// prompt) prints its text and answers as the command line chose: Yes every time, No every time,
// or what a person types on the terminal. The log always shows the question and its answer.
class ConsoleUi : public MessageUi
{
public:
    enum class Answers {
        Yes,           // --yes
        AskOnTerminal, // standard input is a terminal
        No,            // nobody there to ask
    };

    // `input` is where typed answers come from. `terminal`, when the log is not the terminal
    // itself, is where the question is asked; the log then gets the question and the answer.
    ConsoleUi(Console &log, Answers answers, std::FILE *input, Console *terminal = nullptr);

    MsgResult MsgBox(const QString &text, const QString &title, MsgButtons buttons) override;
    // A run never asks for text.
    QString InputBox(const QString &prompt, const QString &title) override;

    // --quiet: a run that went well says nothing. The closing message loses its first line
    // ("完了しました"); what follows it (pages passed as empty, characters written as "?") stays,
    // and so does every other message.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    // The answer a typed line means: y, yes and はい are Yes; n, no and いいえ are No (either
    // case, blanks around ignored); anything else asks again.
    static std::optional<MsgResult> answerFor(const QString &typed);

    // A run's message in the tool's language: the Japanese texts of the run as they stand, or
    // their English.
    static QString shownText(const QString &text);

private:
    MsgResult ask(const QString &text);
    // A line from the input without its line end; nullopt at the end of the input.
    std::optional<QString> readLine();

    Console &m_log;
    Answers m_answers;
    std::FILE *m_input;
    Console *m_terminal;
    bool m_quiet = false;
};
