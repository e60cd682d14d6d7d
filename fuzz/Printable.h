// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// A text as a fuzzer prints it on a finding: printable ASCII as it is, a backslash doubled,
// CR, LF and TAB as \r, \n and \t, everything else as \uXXXX.
inline QByteArray printableText(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            out += "\\r";
        else if (u == u'\n')
            out += "\\n";
        else if (u == u'\t')
            out += "\\t";
        else if (u == u'\\')
            out += "\\\\";
        else if (u >= 0x20 && u < 0x7f)
            out += char(u);
        else
            out += QByteArray("\\u") + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out;
}
