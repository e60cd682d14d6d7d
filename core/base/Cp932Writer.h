// SPDX-License-Identifier: MIT
#pragma once

// Text written in code page 932 as Windows writes it: Microsoft's table for the code page, best
// fit included (¥ is 5C, é is e), and the JIS X 0208 forms of four characters that UTF-8 pages
// carry and Windows' table lacks (U+301C WAVE DASH, U+2212, U+2016, U+2014). Every other
// character, every character beyond the basic plane and every lone surrogate is "?".
#include <QByteArray>
#include <QStringView>

namespace Cp932Writer {

// The bytes of the text; `replaced` is added to for each character written as "?" because the
// code page has none (a surrogate pair counts once).
QByteArray encode(QStringView text, qint64 &replaced);

} // namespace Cp932Writer
