// SPDX-License-Identifier: MIT
#include "cli/CliLocale.h"

#include "base/MessageLanguage.h"
#include "base/TextCodec.h"

#include <cstring>

#include <clocale>
#include <langinfo.h>

namespace {

// The environment decides both the message language and the text encoding, but by separate routes.
// languageFromEnvironment() only reports a choice, which takes effect once passed to
// setLanguage(). textEncoding() asks the C library, so adoptEnvironment() must come first; before
// it the locale is "C" and only the name in the variables counts.
CliLocale::Language g_language = CliLocale::Language::Japanese;

QByteArray ctypeLocaleName()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        QByteArray value = qgetenv(name);
        // Set but empty counts as unset: an empty LC_ALL falls through to LC_CTYPE.
        if (!value.isEmpty())
            return value;
    }
    return QByteArray();
}

bool isAscii(const QByteArray &codeset)
{
    const QByteArray name = codeset.toUpper();
    return name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII"
           || name == "646";
}

} // namespace

namespace CliLocale {

Language languageFromEnvironment()
{
    return MessageLanguage::englishFromEnvironment() ? Language::English : Language::Japanese;
}

Language language()
{
    return g_language;
}

void setLanguage(Language language)
{
    g_language = language;
}

void adoptEnvironment()
{
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
}

QByteArray textEncoding()
{
    QByteArray codeset;
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
        codeset = nl_langinfo(CODESET);
    if (isAscii(codeset)) {
        // Not adopted (the system lacks the locale): the code set its name gives, if any.
        const QByteArray name = ctypeLocaleName();
        const qsizetype dot = name.indexOf('.');
        // For de_DE.ISO-8859-15@euro the dot is at 5 and the @ at 17, so 11 characters are kept:
        // ISO-8859-15.
        codeset = dot < 0 ? QByteArray() : name.mid(dot + 1, name.indexOf('@') - dot - 1);
        if (name.indexOf('@') < 0)
            codeset = dot < 0 ? QByteArray() : name.mid(dot + 1);
    }
    // A name TextCodec rejects becomes UTF-8 too, so systemReason() is not handed an encoding
    // already found invalid.
    if (isAscii(codeset) || !TextCodec(codeset).isValid())
        return QByteArrayLiteral("UTF-8");
    return codeset;
}

QString systemReason(int error)
{
    return TextCodec(textEncoding()).decode(QByteArrayView(std::strerror(error)));
}

} // namespace CliLocale
