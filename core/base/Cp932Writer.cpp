// SPDX-License-Identifier: MIT
#include "base/Cp932Writer.h"

#include "base/CodecTables.h"
#include "base/HugePages.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using CodecTables::kCp932Bytes;
using CodecTables::kCp932None;

namespace {

// The first units of eight, as bytes, while they are ASCII (which code page 932 writes as the
// same byte, controls included): packed and stored whole, and only those before the first other
// unit count (the caller leaves room for eight bytes). The number that count.
inline qsizetype copyAsciiBlock(const char16_t *from, char *to)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(qint16(0xFF80))),
                                          _mm_setzero_si128());
    const unsigned copied = unsigned(_mm_movemask_epi8(ascii));
    if ((copied & 1) == 0)
        return 0;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(units, units));
    return std::countr_one(copied) / 2;
#else
    qsizetype n = 0;
    while (n < 8 && from[n] < 0x80) {
        to[n] = char(from[n]);
        ++n;
    }
    return n;
#endif
}

} // namespace

namespace Cp932Writer {

QByteArray encode(QStringView text, qint64 &replaced)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    // Two bytes a unit at most, and room for the last block of eight.
    constexpr qsizetype kSlack = 8;
    QByteArray out(size * 2 + kSlack, Qt::Uninitialized);
    char *const begin = out.data();
    adviseHugePages(begin, size_t(out.size()));
    char *p = begin;
    qint64 missing = 0;
    qsizetype i = 0;
    while (i < size) {
        if (size - i >= 8) {
            if (const qsizetype n = copyAsciiBlock(data + i, p)) {
                p += n;
                i += n;
                continue;
            }
        }
        // Japanese text: one character after another until ASCII comes again.
        do {
            const char16_t c = data[i++];
            if (c < 0x80) {
                *p++ = char(c);
                break;
            }
            const quint16 bytes = kCp932Bytes[c];
            if (bytes != kCp932None) {
                // Stored whole, kept as one or two.
                p[0] = char(bytes > 0xFF ? bytes >> 8 : bytes);
                p[1] = char(bytes);
                p += bytes > 0xFF ? 2 : 1;
                continue;
            }
            // The table has no surrogate: a pair, or half of one, is a single "?".
            if (c >= 0xD800 && c <= 0xDBFF && i < size && data[i] >= 0xDC00 && data[i] <= 0xDFFF)
                ++i;
            *p++ = '?';
            ++missing;
        } while (i < size && data[i] >= 0x80);
    }
    out.truncate(p - begin);
    replaced += missing;
    return out;
}

} // namespace Cp932Writer
