// SPDX-License-Identifier: MIT
#include "base/Cp932Writer.h"

#include "base/CodecTables.h"
#include "base/HugePages.h"
#include "base/Ssse3.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86-64 a block of eight units of any mix of one-byte and two-byte characters is written at
// once with SSSE3's byte shuffle, when the processor has it.

using CodecTables::kCp932Bytes;
using CodecTables::kCp932None;

namespace {

// Whole blocks of 32 units while every one of them is ASCII, as the same 32 bytes: both move
// past what was taken. The stride is fixed, so that one block does not wait on the count of
// the one before it; what is left of a run goes through copyAsciiBlock.
inline void copyAsciiRuns(const char16_t *&from, const char16_t *end, char *&to)
{
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(qint16(0xFF80));
    while (end - from >= 32) {
        const auto *in = reinterpret_cast<const __m128i *>(from);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, high), _mm_setzero_si128()))
            != 0xFFFF)
            return;
        auto *out = reinterpret_cast<__m128i *>(to);
        _mm_storeu_si128(out, _mm_packus_epi16(a, b));
        _mm_storeu_si128(out + 1, _mm_packus_epi16(c, d));
        from += 32;
        to += 32;
    }
#else
    (void)from;
    (void)end;
    (void)to;
#endif
}

// The first units of eight, as bytes, while they are ASCII (which code page 932 writes as the
// same byte, controls included): packed and stored whole, and only those before the first other
// unit count (the caller leaves room for eight bytes). The number that count.
inline qsizetype copyAsciiBlock(const char16_t *from, char *to)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(qint16(0xFF80))),
                                          _mm_setzero_si128());
    const int n = std::countr_one(unsigned(_mm_movemask_epi8(ascii))) / 2;
    // Eight bytes stored whole reach no unit not taken yet, even when `to` is `from`'s own
    // memory, once four or more count; fewer are stored one by one.
    if (n >= 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(units, units));
        return n;
    }
    for (int k = 0; k < n; ++k)
        to[k] = char(from[k]);
    return n;
#else
    qsizetype n = 0;
    while (n < 8 && from[n] < 0x80) {
        to[n] = char(from[n]);
        ++n;
    }
    return n;
#endif
}

// Four units at `from` that each have two bytes in the code page, as their eight bytes: false,
// and nothing written, when one of them has one byte (ASCII among them) or none. The eight are
// stored whole, over no unit not read yet even when `to` is `from`'s own memory.
inline bool copyFourPairs(const char16_t *from, char *to)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const quint32 a = kCp932Bytes[from[0]];
    const quint32 b = kCp932Bytes[from[1]];
    const quint32 c = kCp932Bytes[from[2]];
    const quint32 d = kCp932Bytes[from[3]];
    // 0100 to FFFE is two bytes; FFFF is none, below 0100 one.
    const auto pair = [](quint32 bytes) {
        return bytes - 0x100 < quint32(kCp932None) - 0x100;
    };
    if (!(pair(a) && pair(b) && pair(c) && pair(d)))
        return false;
    // Lead byte first.
    const auto swapped = [](quint32 bytes) {
        return quint64(((bytes & 0xFF) << 8) | (bytes >> 8));
    };
    const quint64 eight = swapped(a) | swapped(b) << 16 | swapped(c) << 32 | swapped(d) << 48;
    std::memcpy(to, &eight, sizeof eight);
    return true;
}

#if defined(__SSE2__)
// The table entries of eight units, loaded one by one straight into two vectors (two chains, so
// that neither waits long on the other).
inline __m128i tableEntries(const char16_t *from)
{
    __m128i low = _mm_cvtsi32_si128(kCp932Bytes[from[0]]);
    __m128i high = _mm_cvtsi32_si128(kCp932Bytes[from[4]]);
    low = _mm_insert_epi16(low, kCp932Bytes[from[1]], 1);
    high = _mm_insert_epi16(high, kCp932Bytes[from[5]], 1);
    low = _mm_insert_epi16(low, kCp932Bytes[from[2]], 2);
    high = _mm_insert_epi16(high, kCp932Bytes[from[6]], 2);
    low = _mm_insert_epi16(low, kCp932Bytes[from[3]], 3);
    high = _mm_insert_epi16(high, kCp932Bytes[from[7]], 3);
    return _mm_unpacklo_epi64(low, high);
}

// The same as copyFourPairs for eight units, as their sixteen bytes: the entries are checked,
// swapped and stored together.
inline bool copyEightPairs(const char16_t *from, char *to)
{
    const __m128i entries = tableEntries(from);
    // 0100 to FFFE is two bytes; FFFF is none, below 0100 one.
    const __m128i oneByte = _mm_cmpeq_epi16(_mm_srli_epi16(entries, 8), _mm_setzero_si128());
    const __m128i none = _mm_cmpeq_epi16(entries, _mm_set1_epi16(qint16(kCp932None)));
    if (_mm_movemask_epi8(_mm_or_si128(oneByte, none)) != 0)
        return false;
    // Lead byte first.
    const __m128i leadFirst = _mm_or_si128(_mm_slli_epi16(entries, 8), _mm_srli_epi16(entries, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), leadFirst);
    return true;
}
#endif

std::atomic<bool> g_portableOnly{false};

#if MORVANE_SSSE3
bool shuffleCode()
{
    return Ssse3::available() && !g_portableOnly.load(std::memory_order_relaxed);
}

// For each set of lanes whose character has one byte (bit k for lane k), the byte shuffle that
// packs the bytes of eight lanes, lead byte first, to the front: the second byte alone of a
// one-byte lane (its first is 0), both of the others.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeKeepTable()
{
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned oneByte = 0; oneByte < 256; ++oneByte) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((oneByte & (1u << lane)) == 0)
                table[oneByte][out++] = std::uint8_t(2 * lane);
            table[oneByte][out++] = std::uint8_t(2 * lane + 1);
        }
        while (out < 16)
            table[oneByte][out++] = 0x80;
    }
    return table;
}

alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> kKeep = makeKeepTable();

// How many bytes each of those shuffles keeps (x86-64 has no population count of its own).
constexpr std::array<std::uint8_t, 256> kKept = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned oneByte = 0; oneByte < 256; ++oneByte)
        table[oneByte] = std::uint8_t(16 - std::popcount(oneByte));
    return table;
}();

// Eight units at `from` that each have bytes in the code page, one or two, as those bytes: how
// many, or 0, and nothing that counts written, when one of them has none. Sixteen bytes are
// stored whole, over no unit not read yet even when `to` is `from`'s own memory.
MORVANE_TARGET_SSSE3 inline int copyEightMixed(const char16_t *from, char *to)
{
    const __m128i entries = tableEntries(from);
    // 0100 to FFFE is two bytes; FFFF is none, below 0100 one.
    const __m128i oneByte = _mm_cmpeq_epi16(_mm_srli_epi16(entries, 8), _mm_setzero_si128());
    const __m128i none = _mm_cmpeq_epi16(entries, _mm_set1_epi16(qint16(kCp932None)));
    const __m128i leadFirst = _mm_or_si128(_mm_slli_epi16(entries, 8), _mm_srli_epi16(entries, 8));
    // Japanese text: eight characters of two bytes, as they are.
    if (_mm_movemask_epi8(_mm_or_si128(oneByte, none)) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), leadFirst);
        return 16;
    }
    if (_mm_movemask_epi8(none) != 0)
        return 0;
    const unsigned lanes
        = unsigned(_mm_movemask_epi8(_mm_packs_epi16(oneByte, _mm_setzero_si128()))) & 0xFFu;
    const __m128i packed = _mm_shuffle_epi8(
        leadFirst, _mm_load_si128(reinterpret_cast<const __m128i *>(kKeep[lanes].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), packed);
    return kKept[lanes];
}
#endif

// The character at data[i] (not ASCII) as its bytes, or "?" counted in `missing`: both move on.
inline void encodeOne(const char16_t *data, qsizetype size, qsizetype &i, char *&p, qint64 &missing)
{
    const char16_t c = data[i++];
    const quint16 bytes = kCp932Bytes[c];
    if (bytes != kCp932None) {
        // Stored whole, kept as one or two.
        p[0] = char(bytes > 0xFF ? bytes >> 8 : bytes);
        p[1] = char(bytes);
        p += bytes > 0xFF ? 2 : 1;
        return;
    }
    // The table has no surrogate: a pair, or half of one, is a single "?".
    if (c >= 0xD800 && c <= 0xDBFF && i < size && data[i] >= 0xDC00 && data[i] <= 0xDFFF)
        ++i;
    *p++ = '?';
    ++missing;
}

#if MORVANE_SSSE3
// Blocks of eight of whatever mix, long runs of ASCII 32 at a time, while eight units are left:
// i and p move past what was written.
void encodeBlocks(const char16_t *data, qsizetype size, qsizetype &i, char *&p, qint64 &missing)
{
    while (size - i >= 8) {
        if (data[i] < 0x80 && size - i >= 32) {
            const char16_t *from = data + i;
            copyAsciiRuns(from, data + size, p);
            if (from != data + i) {
                i = from - data;
                continue;
            }
        }
        if (const int n = copyEightMixed(data + i, p)) {
            i += 8;
            p += n;
            continue;
        }
        if (data[i] < 0x80)
            *p++ = char(data[i++]);
        else
            encodeOne(data, size, i, p, missing);
    }
}
#endif

} // namespace

namespace Cp932Writer {

void detail::usePortableCode(bool portable)
{
    g_portableOnly.store(portable, std::memory_order_relaxed);
}

qsizetype encodeInto(QStringView text, char *to, qint64 &replaced)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    char *p = to;
    qint64 missing = 0;
    qsizetype i = 0;
#if MORVANE_SSSE3
    if (shuffleCode())
        encodeBlocks(data, size, i, p, missing);
#endif
    while (i < size) {
        if (size - i >= 32) {
            const char16_t *from = data + i;
            copyAsciiRuns(from, data + size, p);
            if (from != data + i) {
                i = from - data;
                continue;
            }
        }
        if (size - i >= 8) {
            if (const qsizetype n = copyAsciiBlock(data + i, p)) {
                p += n;
                i += n;
                continue;
            }
        }
        // Japanese text: four characters at a time, one after another where that fails, until
        // ASCII comes again.
        do {
#if defined(__SSE2__)
            if (size - i >= 8 && copyEightPairs(data + i, p)) {
                i += 8;
                p += 16;
                continue;
            }
#endif
            if (size - i >= 4 && copyFourPairs(data + i, p)) {
                i += 4;
                p += 8;
                continue;
            }
            if (data[i] < 0x80) {
                *p++ = char(data[i++]);
                break;
            }
            encodeOne(data, size, i, p, missing);
        } while (i < size && data[i] >= 0x80);
    }
    replaced += missing;
    return p - to;
}

QByteArray encode(QStringView text, qint64 &replaced)
{
    QByteArray out(maxBytes(text.size()), Qt::Uninitialized);
    adviseHugePages(out.data(), size_t(out.size()));
    out.truncate(encodeInto(text, out.data(), replaced));
    return out;
}

} // namespace Cp932Writer
