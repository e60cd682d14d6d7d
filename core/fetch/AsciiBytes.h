// SPDX-License-Identifier: MIT
#pragma once

// ASCII's own tests on bytes, whatever the locale, as the encoding labels, the Content-Type
// header and the <meta> prescan read them.
#include <QByteArrayView>

#include <string_view>

namespace AsciiBytes {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether text[pos...] starts with the lower-case ASCII word, ignoring case.
inline bool startsWithNoCase(QByteArrayView text, qsizetype pos, std::string_view word)
{
    if (pos < 0 || text.size() - pos < qsizetype(word.size()))
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + qsizetype(i)]) != word[i])
            return false;
    }
    return true;
}

} // namespace AsciiBytes
