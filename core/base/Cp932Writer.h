// SPDX-License-Identifier: MIT
#pragma once

// Text written in code page 932 as Windows writes it: Microsoft's table for the code page, best
// fit included (¥ is 5C, é is e), and the JIS X 0208 forms of four characters that UTF-8 pages
// carry and Windows' table lacks (U+301C WAVE DASH, U+2212, U+2016, U+2014). Every other
// character, every character beyond the basic plane and every lone surrogate is "?".
#include <QByteArray>
#include <QStringView>

namespace Cp932Writer {

// The most bytes encodeInto() writes for a text of that many units: two a unit (blocks stored
// whole never reach past that either).
constexpr qsizetype maxBytes(qsizetype units)
{
    return units * 2;
}

// The bytes of the text written at `to`, which has room for maxBytes(text.size()); returns how
// many. `to` may be the text's own buffer: no byte is written over a unit not read yet, as a unit
// gives two bytes at most.
qsizetype encodeInto(QStringView text, char *to, qint64 &replaced);

// The bytes of the text; `replaced` is added to for each character written as "?" because the
// code page has none (a surrogate pair counts once).
QByteArray encode(QStringView text, qint64 &replaced);

namespace detail {
// For tests: true makes the writer take its portable steps alone, without the byte shuffle.
void usePortableCode(bool portable);
} // namespace detail

} // namespace Cp932Writer
