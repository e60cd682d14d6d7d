// SPDX-License-Identifier: MIT
#include "fetch/PageDecoder.h"

#include "base/HugePages.h"
#include "fetch/EncodingLabels.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace PageDecoder::detail;

namespace {

using Flag = QStringConverter::Flag;

// Valid UTF-8 has one reading, so it can be decoded by a plain loop that keeps to runs of ASCII
// for most of a page, several times faster than the general converter. Anything invalid gives
// nothing here, and the converter decides how to show it.
//
// ASCII goes sixteen bytes at a time where the processor allows it: the sixteen are widened and
// stored whole, and only those before the first non-ASCII byte count; the rest are written over
// by what follows. That never writes past the text: a unit is never more than a byte, so the
// units written so far are never more than the bytes read, and sixteen bytes were left to read.
// After a character of two or more bytes comes another one more often than not (Japanese text),
// so those are decoded one after another until ASCII comes again, two at a time where both are
// of three bytes.
inline bool isContinuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// The ASCII bytes at p, as units at d, while at least a block of them is left: both move past
// what was taken; 0 taken when p is not ASCII or fewer than a block are left.
inline qsizetype takeAsciiBlock(const uchar *&p, const uchar *end, char16_t *&d)
{
#if defined(__SSE2__)
    if (end - p < 16)
        return 0;
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const unsigned high = unsigned(_mm_movemask_epi8(chunk));
    if ((high & 1) != 0)
        return 0;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(chunk, zero));
    const int ascii = high == 0 ? 16 : std::countr_zero(high);
#else
    if (end - p < 8)
        return 0;
    quint64 word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0)
        return 0;
    for (int k = 0; k < 8; ++k)
        d[k] = p[k];
    const int ascii = 8;
#endif
    p += ascii;
    d += ascii;
    return ascii;
}

// Two characters of three bytes at p, taken together: 1 when taken, 0 when the bytes are not
// two such, -1 when they are but one is overlong or a surrogate (invalid here as below).
inline int takeTwoOfThree(const uchar *&p, const uchar *end, char16_t *&d)
{
    if (std::endian::native != std::endian::little || end - p < 8)
        return 0;
    quint64 w;
    std::memcpy(&w, p, 8);
    if ((w & 0xC0C0F0C0C0F0ULL) != 0x8080E08080E0ULL)
        return 0;
    const auto unit = [](quint64 b) {
        return char16_t(((b & 0x0F) << 12) | ((b >> 2) & 0x0FC0) | ((b >> 16) & 0x3F));
    };
    const char16_t first = unit(w);
    const char16_t second = unit(w >> 24);
    const auto valid = [](char16_t u) {
        return u >= 0x800 && (u & 0xF800) != 0xD800;
    };
    if (!valid(first) || !valid(second))
        return -1;
    d[0] = first;
    d[1] = second;
    d += 2;
    p += 6;
    return 1;
}

// One character of two to four bytes at p (a lead byte), as units at d; false when it is not
// valid UTF-8.
inline bool takeOneCharacter(const uchar *&p, const uchar *end, char16_t *&d)
{
    const uchar c = *p;
    if (c >= 0xE0 && c < 0xF0) {
        if (end - p < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return false;
        // No overlong forms, no surrogates.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
            return false;
        *d++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
        return true;
    }
    if (c >= 0xC2 && c < 0xE0) {
        if (end - p < 2 || !isContinuation(p[1]))
            return false;
        *d++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return true;
    }
    if (c >= 0xF0 && c < 0xF5) {
        if (end - p < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return false;
        // No overlong forms, nothing above U+10FFFF.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
            return false;
        const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                            | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
        *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        p += 4;
        return true;
    }
    // A continuation byte with no lead, C0, C1 or F5 to FF.
    return false;
}

std::optional<QString> decodeValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    // Never more UTF-16 units than bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    auto *const begin = reinterpret_cast<char16_t *>(text.data());
    adviseHugePages(begin, size_t(bytes.size()) * sizeof(char16_t));
    char16_t *d = begin;
    while (p < end) {
        if (takeAsciiBlock(p, end, d) > 0)
            continue;
        if (*p < 0x80) {
            *d++ = *p++;
            continue;
        }
        // One character of two to four bytes, then the next as long as it is one too.
        do {
            const int pair = takeTwoOfThree(p, end, d);
            if (pair < 0)
                return std::nullopt;
            if (pair == 0 && !takeOneCharacter(p, end, d))
                return std::nullopt;
        } while (p < end && *p >= 0x80);
    }
    text.truncate(d - begin);
    return text;
}

Decoded decodeOnce(const char *encoding, QByteArrayView bytes)
{
    // Stateless: the body is complete, so a sequence cut off at its end is an error too, not
    // something to wait for. ConvertInitialBom: a byte-order mark was already taken off, so one
    // more is text.
    QStringDecoder decoder(encoding, Flag::Stateless | Flag::ConvertInitialBom);
    Decoded out;
    out.text = decoder.decode(bytes);
    out.clean = !decoder.hasError();
    return out;
}

bool isLineOrTab(char c)
{
    return c == '\r' || c == '\n' || c == '\t';
}

// ISO-2022-JP's converter takes a CR, LF or TAB inside a two-byte stretch as half of a
// character and loses it in a replacement character, and the conversion must see the page's
// own line breaks. So the text is decoded a stretch at a time between those bytes, each one
// kept as it stands; a stretch begins with the escape of the character set in effect before
// it, and after a line end the set is ASCII again, as the converter itself has it.
Decoded decodeIso2022Jp(QByteArrayView bytes)
{
    if (std::none_of(bytes.begin(), bytes.end(), isLineOrTab) || !bytes.contains('\x1B'))
        return decodeOnce(kIso2022Jp, bytes);
    Decoded out;
    out.clean = true;
    QByteArray escape; // of the set in effect; empty for ASCII
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const QByteArrayView stretch = bytes.sliced(start, end - start);
        if (stretch.isEmpty())
            return;
        Decoded part = decodeOnce(kIso2022Jp, escape + stretch.toByteArray());
        out.text += part.text;
        out.clean = out.clean && part.clean;
        // The last escape in the stretch sets what the next one begins with.
        if (const qsizetype last = stretch.lastIndexOf('\x1B'); last >= 0) {
            const QByteArrayView rest = stretch.sliced(last);
            for (const char *known :
                 {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B", "\x1B$(D"}) {
                if (rest.startsWith(QByteArrayView(known))) {
                    escape = QByteArrayView(known) == "\x1B(B" ? QByteArray() : QByteArray(known);
                    break;
                }
            }
        }
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!isLineOrTab(bytes[i]))
            continue;
        flush(i);
        out.text += QChar(char16_t(bytes[i]));
        if (bytes[i] != '\t')
            escape.clear();
        start = i + 1;
    }
    flush(bytes.size());
    return out;
}

// Whether the page can be read in the encoding a label named: not the replacement encoding, and
// not one whose converter this system lacks (the standard's table names a few that some
// converter libraries do not have).
bool canDecode(const QByteArray &encoding)
{
    if (encoding.isEmpty() || encoding == kReplacement)
        return false;
    return encoding == kXUserDefined || QStringDecoder(encoding.constData()).isValid();
}

bool hasByteAbove7F(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
}

// The escape sequences that switch ISO-2022-JP between ASCII, JIS X 0201 and JIS X 0208/0212.
bool hasIso2022JpEscape(QByteArrayView bytes)
{
    static constexpr std::array<std::string_view, 6> kEscapes{"$@", "$B", "(B", "(J", "(I", "$(D"};
    for (qsizetype pos = bytes.indexOf('\x1b'); pos >= 0; pos = bytes.indexOf('\x1b', pos + 1)) {
        const QByteArrayView rest = bytes.sliced(pos + 1);
        for (std::string_view escape : kEscapes) {
            if (rest.startsWith(QByteArrayView(escape.data(), qsizetype(escape.size()))))
                return true;
        }
    }
    return false;
}

// EUC-JP text never has these bytes (they are C1 controls, which the converter would pass
// through without complaint); Shift_JIS text has them all the time, as lead bytes.
bool hasNonEucJpByte(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const uchar b = uchar(c);
        return (b >= 0x80 && b <= 0x8d) || (b >= 0x90 && b <= 0xa0);
    });
}

} // namespace

namespace PageDecoder::detail {

Decoded decodeAs(const char *encoding, QByteArrayView bytes)
{
    if (std::strcmp(encoding, kXUserDefined) == 0) {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            text[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80));
        }
        return Decoded{std::move(text), true};
    }
    if (std::strcmp(encoding, kIso2022Jp) == 0)
        return decodeIso2022Jp(bytes);
    if (std::strcmp(encoding, kUtf8) == 0) {
        if (std::optional<QString> text = decodeValidUtf8(bytes))
            return Decoded{std::move(*text), true};
    }
    return decodeOnce(encoding, bytes);
}

} // namespace PageDecoder::detail

namespace PageDecoder {

QByteArray encodingForLabel(QByteArrayView label)
{
    return labelEncoding(label);
}

QString decode(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return {};
    const QByteArrayView bytes(body);

    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeAs(kUtf8, bytes.sliced(3)).text;
    if (bytes.startsWith("\xFF\xFE"))
        return decodeAs(kUtf16Le, bytes.sliced(2)).text;
    if (bytes.startsWith("\xFE\xFF"))
        return decodeAs(kUtf16Be, bytes.sliced(2)).text;

    const QByteArray fromHeader = encodingForLabel(headerCharset(contentType));
    if (canDecode(fromHeader))
        return decodeAs(fromHeader.constData(), bytes).text;

    const QByteArray fromMeta = metaEncoding(bytes.first(std::min(bytes.size(), kPrescanBytes)));
    if (canDecode(fromMeta))
        return decodeAs(fromMeta.constData(), bytes).text;

    // ISO-2022-JP is seven-bit and so is also valid UTF-8: its escapes must be looked for
    // before the UTF-8 test, or every such page would come out with the escapes as text.
    if (!hasByteAbove7F(bytes) && hasIso2022JpEscape(bytes))
        return decodeAs(kIso2022Jp, bytes).text;

    Decoded utf8 = decodeAs(kUtf8, bytes);
    if (utf8.clean)
        return std::move(utf8.text);

    if (!hasNonEucJpByte(bytes)) {
        Decoded eucJp = decodeAs(kEucJp, bytes);
        if (eucJp.clean)
            return std::move(eucJp.text);
    }
    // Clean or not, windows-31j is the last word: most unlabelled Japanese pages are in it.
    return decodeAs(kWindows31j, bytes).text;
}

} // namespace PageDecoder
