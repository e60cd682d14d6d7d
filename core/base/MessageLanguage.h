// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The language of the messages the core writes for a person beside the window's own texts
// (a journal's problems, the rendering helper's, a resumed run's notes): Japanese, as the
// window shows everything, unless the headless tool, outside a Japanese locale, asks for
// English. The window's captions and boxes stay Japanese either way.
namespace MessageLanguage {

void setEnglish(bool english);
bool english();
// Whether the environment asks for English: the locale for messages (LC_ALL, else LC_MESSAGES,
// else LANG, the first one set and not empty) does not start with "ja". The C library takes the
// names in that order too.
bool englishFromEnvironment();
// The text in the language of the messages.
inline QString pick(const QString &japanese, const QString &inEnglish)
{
    return english() ? inEnglish : japanese;
}

} // namespace MessageLanguage
