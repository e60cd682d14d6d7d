// SPDX-License-Identifier: MIT
#include "base/Decoders.h"

#include "base/CodecTables.h"
#include "base/HugePages.h"
#include "base/PageBuffer.h"
#include "base/Ssse3.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86-64 runs of three-byte UTF-8 characters (Japanese text) are decoded eight at a time
// with SSSE3's byte shuffle, when the processor has it; anywhere else, and on a processor
// without it, they take the one-character steps below.

using CodecTables::kJis0208;
using CodecTables::kJis0212;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::atomic<bool> g_portableOnly{false};

#if MORVANE_SSSE3
bool vectorCode()
{
    return Ssse3::available() && !g_portableOnly.load(std::memory_order_relaxed);
}
#else
bool vectorCode()
{
    return false;
}
#endif

// The text being written: a QString of one unit per byte (no decoder here makes more units than
// it reads bytes), cut to what was written at the end.
class Output
{
public:
    explicit Output(qsizetype bytes)
        : m_text(bytes, Qt::Uninitialized)
    {
        m_begin = reinterpret_cast<char16_t *>(m_text.data());
        adviseHugePages(m_begin, size_t(bytes) * sizeof(char16_t));
        d = m_begin;
    }
    // The text written over the front of the page's own block (base/PageBuffer).
    explicit Output(PageBuffer &page)
        : m_text(page.takeBlock())
    {
        m_begin = reinterpret_cast<char16_t *>(m_text.data());
        d = m_begin;
    }

    QString take()
    {
        m_text.truncate(d - m_begin);
        return std::move(m_text);
    }

    char16_t *d;

private:
    QString m_text;
    char16_t *m_begin;
};

// The ASCII bytes at p, as units at d, while at least a block of them is left: both move past
// what was taken; false when p is not ASCII or fewer than a block are left.
//
// The sixteen are widened and stored whole, and only those before the first non-ASCII byte
// count; the rest are written over by what follows. That never writes past the text: the units
// written so far are never more than the bytes read, and sixteen bytes were left to read.
inline bool takeAsciiBlock(const uchar *&p, const uchar *end, char16_t *&d)
{
#if defined(__SSE2__)
    if (end - p < 16)
        return false;
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const unsigned high = unsigned(_mm_movemask_epi8(chunk));
    if ((high & 1) != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(chunk, zero));
    const int ascii = high == 0 ? 16 : std::countr_zero(high);
#else
    if (end - p < 8)
        return false;
    quint64 word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0)
        return false;
    for (int k = 0; k < 8; ++k)
        d[k] = p[k];
    const int ascii = 8;
#endif
    p += ascii;
    d += ascii;
    return true;
}

inline bool isContinuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// Two characters of three bytes at p, taken together: 1 when taken, 0 when the bytes are not
// two such, -1 when they are but one is overlong or a surrogate (left to the single steps).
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

#if MORVANE_SSSE3
// The first twelve bytes of the block are four characters of three bytes: leads E0 to EF, each
// followed by two continuation bytes. Only the pattern of the bytes; what they decode to is
// checked after.
MORVANE_TARGET_SSSE3 inline __m128i threeByteShape(__m128i block)
{
    const __m128i mask = _mm_setr_epi8(char(0xF0),
                                       char(0xC0),
                                       char(0xC0),
                                       char(0xF0),
                                       char(0xC0),
                                       char(0xC0),
                                       char(0xF0),
                                       char(0xC0),
                                       char(0xC0),
                                       char(0xF0),
                                       char(0xC0),
                                       char(0xC0),
                                       0,
                                       0,
                                       0,
                                       0);
    const __m128i want = _mm_setr_epi8(char(0xE0),
                                       char(0x80),
                                       char(0x80),
                                       char(0xE0),
                                       char(0x80),
                                       char(0x80),
                                       char(0xE0),
                                       char(0x80),
                                       char(0x80),
                                       char(0xE0),
                                       char(0x80),
                                       char(0x80),
                                       0,
                                       0,
                                       0,
                                       0);
    return _mm_cmpeq_epi8(_mm_and_si128(block, mask), want);
}

// The units of characters whose lead and first continuation byte stand in the high and low
// byte of each lane of `leads`, and the last byte in the low byte of each lane of `lasts`.
MORVANE_TARGET_SSSE3 inline __m128i threeByteUnits(__m128i leads, __m128i lasts)
{
    const __m128i high = _mm_slli_epi16(_mm_and_si128(leads, _mm_set1_epi16(0x0F00)), 4);
    const __m128i middle = _mm_slli_epi16(_mm_and_si128(leads, _mm_set1_epi16(0x003F)), 6);
    return _mm_or_si128(_mm_or_si128(high, middle), _mm_and_si128(lasts, _mm_set1_epi16(0x003F)));
}

// The bytes (two a lane) of the lanes that are an overlong form (below U+0800) or a surrogate:
// what the byte pattern alone lets through, and what the single steps refuse.
MORVANE_TARGET_SSSE3 inline unsigned invalidLanes(__m128i units)
{
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(qint16(0xF800)));
    const __m128i bad = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                     _mm_cmpeq_epi16(top, _mm_set1_epi16(qint16(0xD800))));
    return unsigned(_mm_movemask_epi8(bad));
}

// Valid characters of three bytes at p, as units at d, eight at a time (24 bytes, read as two
// blocks of sixteen that stay inside the bytes) and then four at a time, while every character
// of the block is one; both move past what was taken, nothing when the first block is not such.
// Eight units stored whole never reach a byte not read yet: they are written for 24 bytes read.
MORVANE_TARGET_SSSE3 void takeThreeByteRuns(const uchar *&p, const uchar *end, char16_t *&d)
{
    // Lead and first continuation byte of character k to lane k (high, low), the last byte to
    // the low byte of lane k; -1 leaves a byte 0.
    const __m128i leadsLow = _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lastsLow
        = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i leadsHigh
        = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 4, 3, 7, 6, 10, 9);
    const __m128i lastsHigh
        = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1, 8, -1, 11, -1);
    while (end - p >= 28) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
        if (_mm_movemask_epi8(_mm_and_si128(threeByteShape(first), threeByteShape(second)))
            != 0xFFFF)
            break;
        const __m128i leads
            = _mm_or_si128(_mm_shuffle_epi8(first, leadsLow), _mm_shuffle_epi8(second, leadsHigh));
        const __m128i lasts
            = _mm_or_si128(_mm_shuffle_epi8(first, lastsLow), _mm_shuffle_epi8(second, lastsHigh));
        const __m128i units = threeByteUnits(leads, lasts);
        if (invalidLanes(units) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), units);
        p += 24;
        d += 8;
    }
    if (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(threeByteShape(block)) != 0xFFFF)
            return;
        const __m128i units
            = threeByteUnits(_mm_shuffle_epi8(block, leadsLow), _mm_shuffle_epi8(block, lastsLow));
        // The four lanes above are 0, which counts as overlong: only the four taken count.
        if ((invalidLanes(units) & 0xFF) != 0)
            return;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), units);
        p += 12;
        d += 4;
    }
}
#endif

// One character of two to four bytes at p (not ASCII), as units at d; false when it is not
// valid UTF-8, and nothing taken.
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
    return false;
}

// The bytes at p that are not a character: the lead byte and the continuation bytes it
// allows after it, up to the first one it does not (the standard's UTF-8 decoder reads that
// one again), are one error.
inline qsizetype invalidSequenceLength(const uchar *p, const uchar *end)
{
    const uchar c = *p;
    int needed = 0;
    uchar lower = 0x80;
    uchar upper = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        needed = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        needed = 2;
        lower = c == 0xE0 ? 0xA0 : 0x80;
        upper = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        needed = 3;
        lower = c == 0xF0 ? 0x90 : 0x80;
        upper = c == 0xF4 ? 0x8F : 0xBF;
    }
    qsizetype n = 1;
    while (n <= needed && p + n < end && p[n] >= lower && p[n] <= upper) {
        lower = 0x80;
        upper = 0xBF;
        ++n;
    }
    return n;
}

// Valid UTF-8 is read by a loop that keeps to runs of ASCII for most of a page; after a
// character of two or more bytes comes another one more often than not (Japanese text), so
// those are decoded one after another until ASCII comes again, two at a time where both are of
// three bytes. With stopAtError, the first error ends it with nothing.
std::optional<QString> decodeUtf8(QByteArrayView bytes, bool stopAtError, bool &clean, Output &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    char16_t *d = out.d;
    clean = true;
    const bool vector = vectorCode();
    while (p < end) {
        if (takeAsciiBlock(p, end, d))
            continue;
        if (*p < 0x80) {
            *d++ = *p++;
            continue;
        }
        do {
#if MORVANE_SSSE3
            if (vector && (*p & 0xF0) == 0xE0 && end - p >= 16) {
                const uchar *const before = p;
                takeThreeByteRuns(p, end, d);
                if (p != before)
                    continue;
            }
#else
            (void)vector;
#endif
            if (takeTwoOfThree(p, end, d) > 0 || takeOneCharacter(p, end, d))
                continue;
            if (stopAtError)
                return std::nullopt;
            clean = false;
            p += invalidSequenceLength(p, end);
            *d++ = kReplacement;
        } while (p < end && *p >= 0x80);
    }
    out.d = d;
    return out.take();
}

// Shift_JIS: the pointer of a byte pair is leadBase[lead] + trailOffset[trail] when both are
// not negative.
struct ShiftJisPointers
{
    std::array<qint16, 256> leadBase{};
    std::array<qint16, 256> trailOffset{};
};

constexpr ShiftJisPointers kShiftJisPointers = [] {
    ShiftJisPointers t;
    for (int b = 0; b < 256; ++b) {
        t.leadBase[b] = (b >= 0x81 && b <= 0x9F)   ? qint16((b - 0x81) * 188)
                        : (b >= 0xE0 && b <= 0xFC) ? qint16((b - 0xC1) * 188)
                                                   : qint16(-1);
        t.trailOffset[b] = (b >= 0x40 && b <= 0x7E)   ? qint16(b - 0x40)
                           : (b >= 0x80 && b <= 0xFC) ? qint16(b - 0x41)
                                                      : qint16(-1);
    }
    return t;
}();

// The pointers 8836 to 10715 are the user-defined area, U+E000 on.
constexpr int kEudcFirst = 8836;
constexpr int kEudcLast = 10715;

// The character of the lead byte at p (whose pointers begin at base) and the byte after it;
// returns the bytes it took: an ASCII byte after the lead is read again on its own.
inline int takeShiftJisPair(int base, const uchar *p, const uchar *end, char16_t &c)
{
    c = kReplacement;
    if (end - p < 2)
        return 1;
    const uchar trail = p[1];
    const int offset = kShiftJisPointers.trailOffset[trail];
    if (offset >= 0) {
        const int pointer = base + offset;
        if (const char16_t found = kJis0208[pointer]) {
            c = found;
            return 2;
        }
        if (pointer >= kEudcFirst && pointer <= kEudcLast) {
            c = char16_t(0xE000 - kEudcFirst + pointer);
            return 2;
        }
    }
    return trail < 0x80 ? 1 : 2;
}

// Every pair of a byte and the byte after it, as (first << 8) | second, straight to the character
// of two bytes it is, 0 where it is none: the common case is one lookup, with no test of the
// lead byte first. Of the 128 KiB only the rows of lead bytes are ever read.
using PairTable = std::array<char16_t, 65536>;

inline size_t pairIndex(const uchar *p)
{
    return (size_t(p[0]) << 8) | p[1];
}

// Shift_JIS's pairs as takeShiftJisPair reads them (the user-defined area included). Made from
// the index once, the first time it is needed.
const PairTable &shiftJisPairs()
{
    static PairTable table{};
    static const bool made = [] {
        for (int lead = 0; lead < 256; ++lead) {
            const int base = kShiftJisPointers.leadBase[lead];
            if (base < 0)
                continue;
            for (int trail = 0; trail < 256; ++trail) {
                const uchar two[] = {uchar(lead), uchar(trail)};
                char16_t c;
                if (takeShiftJisPair(base, two, two + 2, c) == 2 && c != kReplacement)
                    table[pairIndex(two)] = c;
            }
        }
        return true;
    }();
    (void)made;
    return table;
}

// Characters of two bytes at p that a pair table holds, as units at d: both move past what was
// taken; false when the first is not one. The lookups of a step do not depend on one another,
// so two go at once while both are characters.
inline bool takeTablePairs(const uchar *&p, const uchar *end, char16_t *&d, const char16_t *pairs)
{
    const uchar *q = p;
    char16_t *e = d;
    while (end - q >= 4) {
        const char16_t first = pairs[pairIndex(q)];
        const char16_t second = pairs[pairIndex(q + 2)];
        if (first == 0 || second == 0)
            break;
        e[0] = first;
        e[1] = second;
        e += 2;
        q += 4;
    }
    if (end - q >= 2) {
        if (const char16_t c = pairs[pairIndex(q)]) {
            *e++ = c;
            q += 2;
        }
    }
    const bool took = q != p;
    p = q;
    d = e;
    return took;
}

template<bool windowsSingleBytes>
QString decodeShiftJis(QByteArrayView bytes, bool &clean, Output &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    char16_t *d = out.d;
    bool ok = true;
    const char16_t *const pairs = shiftJisPairs().data();
    while (p < end) {
        if (takeAsciiBlock(p, end, d))
            continue;
        // Japanese text: one character after another until ASCII comes again.
        do {
            const uchar b = *p;
            // The common case first: pairs the table holds.
            if (takeTablePairs(p, end, d, pairs))
                continue;
            if (b <= 0x80) {
                *d++ = b;
                ++p;
                continue;
            }
            if (b >= 0xA1 && b <= 0xDF) {
                *d++ = char16_t(0xFF61 - 0xA1 + b);
                ++p;
                continue;
            }
            const int base = kShiftJisPointers.leadBase[b];
            if (base < 0) {
                if constexpr (windowsSingleBytes) {
                    // A0 → U+F8F0, FD to FF → U+F8F1 to U+F8F3.
                    *d++ = char16_t(b == 0xA0 ? 0xF8F0 : 0xF8F1 + b - 0xFD);
                } else {
                    *d++ = kReplacement;
                    ok = false;
                }
                ++p;
                continue;
            }
            char16_t c;
            p += takeShiftJisPair(base, p, end, c);
            *d++ = c;
            ok = ok && c != kReplacement;
        } while (p < end && *p >= 0x80);
    }
    out.d = d;
    clean = ok;
    return out.take();
}

constexpr bool inA1ToFe(uchar b)
{
    return b >= 0xA1 && b <= 0xFE;
}

// One EUC-JP character of two or three bytes at p (not ASCII); returns the bytes it took, as
// the standard's decoder does: an ASCII byte where a trail byte should be is read again.
inline int takeEucJp(const uchar *p, const uchar *end, char16_t &c)
{
    c = kReplacement;
    const uchar lead = p[0];
    if (lead != 0x8E && lead != 0x8F && !inA1ToFe(lead))
        return 1;
    if (end - p < 2)
        return 1;
    const uchar trail = p[1];
    if (lead == 0x8E && trail >= 0xA1 && trail <= 0xDF) {
        c = char16_t(0xFF61 - 0xA1 + trail);
        return 2;
    }
    if (lead == 0x8F && inA1ToFe(trail)) {
        if (end - p < 3)
            return 2;
        const uchar last = p[2];
        if (inA1ToFe(last)) {
            if (const char16_t found = kJis0212[(trail - 0xA1) * 94 + last - 0xA1]) {
                c = found;
                return 3;
            }
        }
        return last < 0x80 ? 2 : 3;
    }
    if (inA1ToFe(lead) && inA1ToFe(trail)) {
        if (const char16_t found = kJis0208[(lead - 0xA1) * 94 + trail - 0xA1]) {
            c = found;
            return 2;
        }
    }
    return trail < 0x80 ? 1 : 2;
}

// EUC-JP's two-byte characters of JIS X 0208 the same way: both bytes A1 to FE.
const PairTable &eucJpPairs()
{
    static PairTable table{};
    static const bool made = [] {
        for (int lead = 0xA1; lead <= 0xFE; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                const uchar two[] = {uchar(lead), uchar(trail)};
                table[pairIndex(two)] = kJis0208[(lead - 0xA1) * 94 + trail - 0xA1];
            }
        }
        return true;
    }();
    (void)made;
    return table;
}

QString decodeEucJp(QByteArrayView bytes, bool &clean, Output &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    char16_t *d = out.d;
    bool ok = true;
    const char16_t *const pairs = eucJpPairs().data();
    while (p < end) {
        if (takeAsciiBlock(p, end, d))
            continue;
        do {
            const uchar lead = *p;
            if (lead < 0x80) {
                *d++ = lead;
                ++p;
                continue;
            }
            // The common case first: two bytes of JIS X 0208.
            if (takeTablePairs(p, end, d, pairs))
                continue;
            char16_t c;
            p += takeEucJp(p, end, c);
            *d++ = c;
            ok = ok && c != kReplacement;
        } while (p < end && *p >= 0x80);
    }
    out.d = d;
    clean = ok;
    return out.take();
}

// ISO-2022-JP, the standard's state machine byte by byte: ASCII, JIS X 0201 Roman, half-width
// katakana or JIS X 0208, switched by ESC ( B, ESC ( J, ESC ( I and ESC $ @ or ESC $ B.
class Iso2022JpReader
{
public:
    enum State : quint8 { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

    Iso2022JpReader(const uchar *p, const uchar *end, char16_t *d)
        : m_p(p)
        , m_end(end)
        , m_d(d)
    {}

    char16_t *run()
    {
        while (m_p < m_end)
            step(*m_p++);
        finish();
        return m_d;
    }

    bool clean() const { return m_clean; }

private:
    void put(char16_t c)
    {
        m_output = false;
        *m_d++ = c;
    }
    void error()
    {
        m_clean = false;
        *m_d++ = kReplacement;
    }
    // A byte that is no character in the set in effect.
    void failChar()
    {
        m_output = false;
        error();
    }

    void step(uchar b)
    {
        switch (m_state) {
        case Ascii:
        case Roman:
            if (b == 0x1B)
                m_state = EscapeStart;
            else if (b == 0x0E || b == 0x0F || b >= 0x80)
                failChar();
            else if (m_state == Roman && b == 0x5C)
                put(0x00A5);
            else if (m_state == Roman && b == 0x7E)
                put(0x203E);
            else
                put(b);
            return;
        case Katakana:
            if (b == 0x1B)
                m_state = EscapeStart;
            else if (b >= 0x21 && b <= 0x5F)
                put(char16_t(0xFF61 - 0x21 + b));
            else
                failChar();
            return;
        case LeadByte:
            if (b == 0x1B) {
                m_state = EscapeStart;
            } else if (b >= 0x21 && b <= 0x7E) {
                m_output = false;
                m_lead = b;
                m_state = TrailByte;
            } else {
                failChar();
            }
            return;
        case TrailByte:
            if (b == 0x1B) {
                m_state = EscapeStart;
                error();
                return;
            }
            m_state = LeadByte;
            if (b >= 0x21 && b <= 0x7E) {
                // The lead is 21 to 7E, as the lead byte state took it.
                const unsigned pointer = unsigned(m_lead - 0x21) * 94 + unsigned(b - 0x21);
                const char16_t c = pointer < 94 * 94 ? kJis0208[pointer] : char16_t(0);
                if (c != 0) {
                    *m_d++ = c;
                    return;
                }
            }
            error();
            return;
        case EscapeStart:
            if (b == 0x24 || b == 0x28) {
                m_lead = b;
                m_state = Escape;
                return;
            }
            --m_p; // read again in the set in effect
            m_state = m_outputState;
            error();
            return;
        case Escape:
            escape(b);
            return;
        }
    }

    void escape(uchar b)
    {
        const uchar lead = m_lead;
        m_lead = 0;
        int next = -1;
        if (lead == 0x28 && b == 0x42)
            next = Ascii;
        else if (lead == 0x28 && b == 0x4A)
            next = Roman;
        else if (lead == 0x28 && b == 0x49)
            next = Katakana;
        else if (lead == 0x24 && (b == 0x40 || b == 0x42))
            next = LeadByte;
        if (next >= 0) {
            m_state = m_outputState = State(next);
            // Two escapes with nothing between them: the first was for nothing.
            const bool output = m_output;
            m_output = true;
            if (output)
                error();
            return;
        }
        // Not an escape: the two bytes after ESC are read again in the set in effect.
        m_p -= 2;
        m_state = m_outputState;
        error();
    }

    // What an unfinished character or escape at the end leaves: one error, and the byte after
    // an ESC is read again.
    void finish()
    {
        switch (m_state) {
        case TrailByte:
            m_state = LeadByte;
            error();
            return;
        case EscapeStart:
            m_state = m_outputState;
            error();
            return;
        case Escape: {
            const uchar lead = m_lead;
            m_lead = 0;
            m_state = m_outputState;
            error();
            step(lead);
            finish();
            return;
        }
        default:
            return;
        }
    }

    const uchar *m_p;
    const uchar *m_end;
    char16_t *m_d;
    State m_state = Ascii;
    State m_outputState = Ascii;
    uchar m_lead = 0;
    bool m_output = false;
    bool m_clean = true;
};

QString decodeWindows1252(QByteArrayView bytes, Output &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    char16_t *d = out.d;
    while (p < end) {
        if (takeAsciiBlock(p, end, d))
            continue;
        const uchar b = *p++;
        *d++ = b < 0x80 ? char16_t(b) : CodecTables::kWindows1252High[b - 0x80];
    }
    out.d = d;
    return out.take();
}

} // namespace

namespace Decoders {

void detail::usePortableCode(bool portable)
{
    g_portableOnly.store(portable, std::memory_order_relaxed);
}

QString utf8(QByteArrayView bytes, bool &clean)
{
    Output out(bytes.size());
    // Without stopping at an error there is always a text.
    return decodeUtf8(bytes, false, clean, out).value_or(QString());
}

std::optional<QString> validUtf8(QByteArrayView bytes)
{
    bool clean = true;
    Output out(bytes.size());
    return decodeUtf8(bytes, true, clean, out);
}

QString utf16(QByteArrayView bytes, bool bigEndian, bool &clean)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    Output out(bytes.size() / 2 + 1);
    char16_t *d = out.d;
    bool ok = true;
    const auto unitAt = [bigEndian](const uchar *q) {
        return char16_t(bigEndian ? (q[0] << 8) | q[1] : (q[1] << 8) | q[0]);
    };
    while (end - p >= 2) {
        const char16_t u = unitAt(p);
        p += 2;
        if (u < 0xD800 || u > 0xDFFF) {
            *d++ = u;
            continue;
        }
        if (u <= 0xDBFF && end - p >= 2) {
            const char16_t low = unitAt(p);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                *d++ = u;
                *d++ = low;
                p += 2;
                continue;
            }
        }
        // A lone surrogate; whatever follows it is read on its own. A high one that the end
        // cuts off takes the odd byte after it into the same error.
        *d++ = kReplacement;
        ok = false;
        if (u <= 0xDBFF && end - p == 1)
            ++p;
    }
    if (p < end) {
        *d++ = kReplacement;
        ok = false;
    }
    out.d = d;
    clean = ok;
    return out.take();
}

QString windows1252(QByteArrayView bytes)
{
    Output out(bytes.size());
    return decodeWindows1252(bytes, out);
}

QString shiftJis(QByteArrayView bytes, bool &clean)
{
    Output out(bytes.size());
    return decodeShiftJis<false>(bytes, clean, out);
}

QString cp932(QByteArrayView bytes, bool &clean)
{
    Output out(bytes.size());
    return decodeShiftJis<true>(bytes, clean, out);
}

QString eucJp(QByteArrayView bytes, bool &clean)
{
    Output out(bytes.size());
    return decodeEucJp(bytes, clean, out);
}

std::optional<QString> inPlace(const char *encoding, PageBuffer &page, bool &clean)
{
    // The bytes stay where they are in the block the text is written into.
    const QByteArrayView bytes = page.bytes();
    clean = true;
    if (std::strcmp(encoding, "UTF-8") == 0) {
        Output out(page);
        return decodeUtf8(bytes, false, clean, out).value_or(QString());
    }
    if (std::strcmp(encoding, "windows-31j") == 0) {
        Output out(page);
        return decodeShiftJis<false>(bytes, clean, out);
    }
    if (std::strcmp(encoding, "EUC-JP") == 0) {
        Output out(page);
        return decodeEucJp(bytes, clean, out);
    }
    if (std::strcmp(encoding, "windows-1252") == 0) {
        Output out(page);
        return decodeWindows1252(bytes, out);
    }
    return std::nullopt;
}

QString iso2022Jp(QByteArrayView bytes, bool &clean)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    Output out(bytes.size());
    Iso2022JpReader reader(p, p + bytes.size(), out.d);
    out.d = reader.run();
    clean = reader.clean();
    return out.take();
}

} // namespace Decoders
