// SPDX-License-Identifier: MIT
#pragma once

// The pieces PageDecoder's parts share: the decoding itself (PageDecoder.cpp), the reading of
// labels and the Content-Type header (EncodingLabels.cpp) and the <meta> prescan
// (MetaPrescan.cpp).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace PageDecoder::detail {

// Only this much of the body is searched for a <meta> that names the encoding, as browsers do:
// a page that names its encoding does so near the top.
inline constexpr qsizetype kPrescanBytes = 1024;

inline constexpr char kUtf8[] = "UTF-8";
inline constexpr char kUtf16Le[] = "UTF-16LE";
inline constexpr char kUtf16Be[] = "UTF-16BE";
inline constexpr char kWindows31j[] = "windows-31j";
inline constexpr char kEucJp[] = "EUC-JP";
inline constexpr char kIso2022Jp[] = "ISO-2022-JP";
inline constexpr char kWindows1252[] = "windows-1252";
// Two encodings of the standard that no converter reads: x-user-defined is read here (ASCII as
// itself, the bytes 80 to FF as U+F780 to U+F7FF); the replacement encoding (labels such as
// iso-2022-kr) would read a whole page as one U+FFFD, so a page that names it is read as if it
// named none.
inline constexpr char kXUserDefined[] = "x-user-defined";
inline constexpr char kReplacement[] = "replacement";

struct Decoded
{
    QString text;
    bool clean = false; // no byte was invalid in the encoding
};

// The bytes in the encoding (a name our converters know), every CR, LF and TAB kept.
Decoded decodeAs(const char *encoding, QByteArrayView bytes);

// "Get an encoding": the label without the ASCII whitespace around it, in any case, as one of
// the standard's labels; empty (failure) for anything else.
QByteArray standardEncoding(QByteArrayView label);
bool isUtf16(const QByteArray &encoding);

// PageDecoder::encodingForLabel: the encoding that a label names, as a name our converters know,
// or empty when the label names none.
QByteArray labelEncoding(QByteArrayView label);

// The charset=... of a Content-Type value, or empty.
QByteArray headerCharset(QByteArrayView contentType);
// The encoding that browsers' prescan of the page's first bytes finds: a UTF-16 "<?x", the first
// <meta> that names one (charset, or http-equiv="content-type" with a content that has a
// charset), else an <?xml ... encoding="..."> at the start. Empty when none is named; may be
// kReplacement.
QByteArray metaEncoding(QByteArrayView head);

} // namespace PageDecoder::detail
