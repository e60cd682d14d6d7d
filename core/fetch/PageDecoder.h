// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class PageBuffer;

// Turns a fetched page body into text. The encoding is taken from, in this order: a byte-order
// mark; the charset of the Content-Type header; browsers' prescan of the first 1,024 bytes
// (<meta charset>, <meta http-equiv="content-type" content="...charset=...">, an XML
// declaration); "valid UTF-8 is UTF-8"; a Japanese guess (ISO-2022-JP, EUC-JP, Shift_JIS);
// last CP932. Labels are those of the WHATWG Encoding Standard (shift_jis and x-sjis mean
// windows-31j, iso-8859-1 means windows-1252); a header also takes cp932 and names the
// converters know. A label of the replacement encoding counts as none. Decoding is the
// standard's, errors included; it keeps every CR, LF and TAB but inside a two-byte run of
// ISO-2022-JP, where a browser reads one as an error too.
namespace PageDecoder {

QString decode(const QByteArray &body, const QByteArray &contentType);
// The same text, decoded where it can be over the front of the block the bytes were read into
// (a page in UTF-8, windows-31j, EUC-JP or windows-1252 that a byte-order mark, the header or
// the prescan names), so that a large page needs no second block as large as its text.
QString decode(PageBuffer &&page, const QByteArray &contentType);

// For a body that neither a byte-order mark nor a declaration in it labels, the encoding decode()
// guesses for it without a header charset ("UTF-8", "EUC-JP", "ISO-2022-JP", "windows-31j");
// nothing for a labelled body or one that reads the same in all of them (seven-bit text).
std::optional<QByteArray> unlabelledEncoding(const QByteArray &body);

// The encoding that a label names, as a name our converters know, or empty when the label
// names none.
QByteArray encodingForLabel(QByteArrayView label);

} // namespace PageDecoder
