// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The language of the headless tool's own messages and help, and the encoding of text it writes
// to a terminal or a pipe, both from the process's locale. The window is Japanese whatever the
// locale; the tool speaks Japanese when the locale's name for messages starts with "ja", English
// otherwise.
namespace CliLocale {

enum class Language { Japanese, English };

// The name the C library takes for messages: LC_ALL, else LC_MESSAGES, else LANG (the first one
// set and not empty); "ja..." is Japanese, anything else (C, POSIX, en_US.UTF-8, none) English.
Language languageFromEnvironment();

// The language the tool's texts come in: Japanese until setLanguage() says otherwise.
Language language();
void setLanguage(Language language);

// The text in the tool's language.
inline QString pick(const QString &japanese, const QString &english)
{
    return language() == Language::Japanese ? japanese : english;
}

// Takes the environment's locale for character types and messages, so that the system's reasons
// for a failure (strerror) and nl_langinfo() follow it. Other categories stay "C".
void adoptEnvironment();

// The encoding of the locale's text (nl_langinfo(CODESET)) as a name TextCodec takes. A locale
// the system does not have is read from its name ("ja_JP.eucJP" is EUC-JP); the C locale's
// ASCII, or a locale naming no code set, is UTF-8 (ASCII's own bytes stay the same).
QByteArray textEncoding();

// The system's reason for an errno value, in the locale's language where the C library has it.
QString systemReason(int error);

} // namespace CliLocale
