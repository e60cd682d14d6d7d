// SPDX-License-Identifier: MIT
#pragma once

// The decoders of the WHATWG Encoding Standard for the encodings Japanese pages come in, each
// reading the bytes exactly as a browser does, errors included: every error is one U+FFFD
// (the standard's "replacement" mode), and a sequence cut off at the end of the bytes is an
// error too (the bytes are the whole page). `clean` is set to whether no error was met.
//
// Each takes ASCII sixteen bytes at a time and looks its characters up in tables generated
// from the standard's index files (base/CodecTables.h), so that decoding costs little more
// than copying the bytes into UTF-16.
#include <QByteArrayView>
#include <QString>

#include <optional>

class PageBuffer;

namespace Decoders {

QString utf8(QByteArrayView bytes, bool &clean);
// The text when the bytes are valid UTF-8; nothing (and soon: at the first invalid byte) when
// they are not. The page decoder's guess asks this of every unlabelled page.
std::optional<QString> validUtf8(QByteArrayView bytes);
QString utf16(QByteArrayView bytes, bool bigEndian, bool &clean);
QString windows1252(QByteArrayView bytes);
QString shiftJis(QByteArrayView bytes, bool &clean);
QString eucJp(QByteArrayView bytes, bool &clean);
QString iso2022Jp(QByteArrayView bytes, bool &clean);

// CP932 as Windows reads a file: Shift_JIS as above, and the single bytes A0, FD, FE and FF,
// which Windows reads as U+F8F0 to U+F8F3 (and writes back from them), instead of errors.
QString cp932(QByteArrayView bytes, bool &clean);

// The page in one of the encodings above that read no byte twice (UTF-8, windows-31j, EUC-JP,
// windows-1252, by their converter names), decoded over the front of the block its bytes were
// read into (base/PageBuffer), which the text takes (the page is left empty): the same text as
// above without a second block as large. Nothing for another encoding, and the page is kept.
std::optional<QString> inPlace(const char *encoding, PageBuffer &page, bool &clean);

namespace detail {
// For tests and benchmarks: true makes the decoders use their one-character-at-a-time code,
// which is what runs on processors without the block instructions, instead of the block code.
void usePortableCode(bool portable);
} // namespace detail

} // namespace Decoders
