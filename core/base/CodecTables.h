// SPDX-License-Identifier: MIT
#pragma once

// The tables the decoders (base/Decoders) and the CP932 writer (base/Cp932Writer) look
// characters up in, generated at build time from the data in base/data/ (see its README.md).
#include <QtGlobal>

namespace CodecTables {

// The standard's index jis0208, pointer → code point, 0 where it has none; sized for every
// pointer a Shift_JIS byte pair can make.
inline constexpr int kJis0208Size = 11280;
extern const char16_t kJis0208[kJis0208Size];
// Index jis0212 (EUC-JP's 8F plane), 0 where it has none.
inline constexpr int kJis0212Size = 94 * 94;
extern const char16_t kJis0212[kJis0212Size];
// Index windows-1252: the bytes 80 to FF.
extern const char16_t kWindows1252High[128];

// What Windows writes for each character of the basic plane in code page 932 (its table, best
// fit included, and four JIS X 0208 forms): one byte as 00 to FF, two as (lead << 8) | trail,
// kCp932None where it writes nothing of its own and the program writes "?".
inline constexpr quint16 kCp932None = 0xFFFF;
extern const quint16 kCp932Bytes[0x10000];

} // namespace CodecTables
