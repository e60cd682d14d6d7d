// SPDX-License-Identifier: MIT
#include "run/Df.h"

#include "base/Errors.h"
#include "base/EventPump.h"
#include "base/Ssse3.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

// On x86-64 the passes work on blocks of units: SSE2 (which every x86-64 has) finds what a pass
// removes, eight units at a time, and SSSE3's byte shuffle packs the units that stay, when the
// processor has it. Anywhere else, and on a processor without SSSE3, the same rules run one
// unit at a time.

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';
constexpr char16_t kBlank = u' ';
constexpr char16_t kOpen = u'<';
constexpr char16_t kClose = u'>';
// Stands for "no unit" before the first or after the last one; none of the rules looks for it.
constexpr char16_t kNone = 0;

// Positions run up to one past the page length in a 32-bit signed counter.
constexpr qsizetype kMaxPageLength = INT32_MAX - 1;

constexpr qsizetype kSlice = Df::kIterationsPerReport;

std::atomic<bool> g_portableOnly{false};

#if MORVANE_SSSE3
bool vectorScan()
{
    return Ssse3::available() && !g_portableOnly.load(std::memory_order_relaxed);
}
#else
bool vectorScan()
{
    return false;
}
#endif

// How the units of one of passes 2 to 6 fare. Every unit is looked at once, with the unit that
// was before it when the pass began and the ones after it, which are still as the pass found
// them; the rules of the passes can all be put that way:
//
//   2. An LF goes when the unit before it is no CR. After an LF that went, the unit before that
//      one was no CR either, so the unit before in the text as the pass found it answers the
//      same as the final one.
//   3. A CR goes when no LF follows it (at the very end nothing follows it).
//   4. A TAB goes.
//   5. A CR LF goes when CR LF follows it: the scan, looking at the same place again after each
//      removal, leaves the last CR LF of a run. The pair is one removal, counted at its CR.
//   6. A blank goes when a blank follows it: of a run the last one stays.
//
// Each pass applies its rule only to units whose scan position lies within the bound; the
// caller hands over only such stretches.
struct Verdict
{
    bool drop;
    bool removal;
};

struct Around
{
    char16_t before;
    char16_t unit;
    char16_t after1;
    char16_t after2;
    char16_t after3;
};

#if MORVANE_SSSE3
// The same, eight units at a time: every lane holds 0xFFFF where the comparison holds.
struct Lanes
{
    __m128i before;
    __m128i unit;
    __m128i after1;
};

inline __m128i is(__m128i units, char16_t c)
{
    return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(c)));
}

// What goes in a group of units (bit k for unit k), and which of those are removals.
struct GroupBits
{
    std::uint64_t drops;
    std::uint64_t removals;
};
#endif

struct LoneLfRule
{
    static constexpr int kAhead = 0;
    static constexpr bool kPairs = false;
    static Verdict at(const Around &a)
    {
        const bool drop = a.unit == kLf && a.before != kCr;
        return {drop, drop};
    }
#if MORVANE_SSSE3
    static __m128i drops(const Lanes &l)
    {
        return _mm_andnot_si128(is(l.before, kCr), is(l.unit, kLf));
    }
#endif
};

struct LoneCrRule
{
    static constexpr int kAhead = 1;
    static constexpr bool kPairs = false;
    static Verdict at(const Around &a)
    {
        const bool drop = a.unit == kCr && a.after1 != kLf;
        return {drop, drop};
    }
#if MORVANE_SSSE3
    static __m128i drops(const Lanes &l)
    {
        return _mm_andnot_si128(is(l.after1, kLf), is(l.unit, kCr));
    }
#endif
};

struct TabRule
{
    static constexpr int kAhead = 0;
    static constexpr bool kPairs = false;
    static Verdict at(const Around &a)
    {
        const bool drop = a.unit == kTab;
        return {drop, drop};
    }
#if MORVANE_SSSE3
    static __m128i drops(const Lanes &l)
    {
        // Every tab goes, wherever it stands.
        return is(l.unit, kTab);
    }
#endif
};

// The one rule whose removals take two units: only the CR of a pair counts.
struct EmptyLineRule
{
    static constexpr int kAhead = 3;
    static constexpr bool kPairs = true;
    static Verdict at(const Around &a)
    {
        const bool crGoes = a.unit == kCr && a.after1 == kLf && a.after2 == kCr && a.after3 == kLf;
        const bool lfGoes = a.before == kCr && a.unit == kLf && a.after1 == kCr && a.after2 == kLf;
        return {crGoes || lfGoes, crGoes};
    }
#if MORVANE_SSSE3
    // A group's CRs that go (bit k for unit k), from one bit per CR and per LF: CR, LF, CR, LF
    // at k, k + 1, k + 2 and k + 3. The LF after each goes with it.
    static GroupBits group(const char16_t *from, char16_t before);
#endif
};

struct DoubleBlankRule
{
    static constexpr int kAhead = 1;
    static constexpr bool kPairs = false;
    static Verdict at(const Around &a)
    {
        const bool drop = a.unit == kBlank && a.after1 == kBlank;
        return {drop, drop};
    }
#if MORVANE_SSSE3
    static __m128i drops(const Lanes &l)
    {
        return _mm_and_si128(is(l.unit, kBlank), is(l.after1, kBlank));
    }
#endif
};

#if MORVANE_SSSE3
// For each set of lanes to drop (bit k for lane k), the byte shuffle that packs the lanes that
// stay to the front, in order.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makePackTable()
{
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned dropped = 0; dropped < 256; ++dropped) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (dropped & (1u << lane))
                continue;
            table[dropped][out++] = static_cast<std::uint8_t>(2 * lane);
            table[dropped][out++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        while (out < 16)
            table[dropped][out++] = 0x80;
    }
    return table;
}

alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> kPack = makePackTable();

// How many lanes a set of eight holds (x86-64 has no population count instruction of its own).
constexpr std::array<std::uint8_t, 256> makeCountTable()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned lanes = 0; lanes < 256; ++lanes)
        table[lanes] = static_cast<std::uint8_t>(std::popcount(lanes));
    return table;
}

constexpr std::array<std::uint8_t, 256> kLaneCount = makeCountTable();

// The lanes of two sets of eight as sixteen bits, the first set in the low eight.
inline std::uint64_t pairBits(__m128i first, __m128i second)
{
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
}

constexpr int countBits(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555'5555'5555'5555u;
    bits = (bits & 0x3333'3333'3333'3333u) + ((bits >> 2) & 0x3333'3333'3333'3333u);
    bits = (bits + (bits >> 4)) & 0x0F0F'0F0F'0F0F'0F0Fu;
    return static_cast<int>((bits * 0x0101'0101'0101'0101u) >> 56);
}

inline void store(char16_t *at, __m128i units)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), units);
}

// The vector code works on groups of 64 units: what goes is found for the whole group first (as
// one bit per unit), then the units that stay are packed down eight at a time.
constexpr qsizetype kGroup = 64;

inline __m128i load(const char16_t *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

MORVANE_TARGET_SSSE3 inline __m128i pack(__m128i units, unsigned dropped)
{
    return _mm_shuffle_epi8(
        units, _mm_load_si128(reinterpret_cast<const __m128i *>(kPack[dropped].data())));
}

// The lanes for the eight units at `at`, with `before` as the lanes of the units before them.
template<typename Rule> Lanes lanesAt(const char16_t *at, __m128i before)
{
    Lanes l;
    l.before = before;
    l.unit = load(at);
    if constexpr (Rule::kAhead >= 1)
        l.after1 = load(at + 1);
    return l;
}

// What goes in the group at `from`, eight lanes at a time. The unit before the group may have
// been written over already, so it comes from `before`; the rest is still as the pass found it.
template<typename Rule> GroupBits groupBits(const char16_t *from, char16_t before)
{
    // A rule that works on the whole group at once.
    if constexpr (requires { Rule::group(from, before); }) {
        return Rule::group(from, before);
    } else {
        std::uint64_t drops = 0;
#pragma GCC unroll 4
        for (std::ptrdiff_t b = 0; b < 8; b += 2) {
            const __m128i firstBefore
                = b == 0 ? _mm_insert_epi16(_mm_slli_si128(load(from), 2), before, 0)
                         : load(from + 8 * b - 1);
            const Lanes first = lanesAt<Rule>(from + 8 * b, firstBefore);
            const Lanes second = lanesAt<Rule>(from + 8 * b + 8, load(from + 8 * b + 7));
            drops |= pairBits(Rule::drops(first), Rule::drops(second)) << (8 * b);
        }
        return {drops, drops};
    }
}

// One bit per unit of the group that is c.
inline std::uint64_t unitBits(const char16_t *from, char16_t c)
{
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::ptrdiff_t b = 0; b < 8; b += 2)
        bits |= pairBits(is(load(from + 8 * b), c), is(load(from + 8 * b + 8), c)) << (8 * b);
    return bits;
}

GroupBits EmptyLineRule::group(const char16_t *from, char16_t before)
{
    const std::uint64_t cr = unitBits(from, kCr);
    const std::uint64_t lf = unitBits(from, kLf);
    // The three units after the group, from the four units from its last one on.
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + kGroup - 1));
    const std::uint64_t crAfter = pairBits(is(tail, kCr), _mm_setzero_si128()) >> 1;
    const std::uint64_t lfAfter = pairBits(is(tail, kLf), _mm_setzero_si128()) >> 1;
    // Bit k of each: the unit at k + n is what it names.
    const std::uint64_t lf1 = (lf >> 1) | (lfAfter << 63);
    const std::uint64_t cr2 = (cr >> 2) | (crAfter << 62);
    const std::uint64_t lf3 = (lf >> 3) | (lfAfter << 61);
    const std::uint64_t crGoes = cr & lf1 & cr2 & lf3;
    // The LF of a pair whose CR is the unit before the group.
    const std::uint64_t firstLfGoes = before == kCr ? lf & (cr >> 1) & (lf >> 2) & 1u : 0;
    return {crGoes | (crGoes << 1) | firstLfGoes, crGoes};
}
#endif

// Pass 1: every stretch from "<" up to and including the next ">" becomes one CR. The "<"
// itself is never compared with ">", so "<>" is a stretch too; an unclosed "<" takes the rest
// of the page. Put per unit: after a "<" the text is in a tag, after a ">" it is not (whether
// that ">" closed a tag or was plain text), and otherwise it stays as it was; a unit stays when
// the text before it is not in a tag, and a "<" that stays becomes the CR. The result is never
// longer than the page, so it fits the buffer given.
qsizetype replaceTagsPortable(const char16_t *page,
                              qsizetype from,
                              qsizetype length,
                              char16_t *out,
                              qsizetype written,
                              bool &inTag)
{
    for (qsizetype r = from; r < length; ++r) {
        const char16_t unit = page[r];
        out[written] = unit == kOpen ? kCr : unit;
        written += inTag ? 0 : 1;
        inTag = unit == kOpen || (inTag && unit != kClose);
    }
    return written;
}

#if MORVANE_SSSE3
MORVANE_TARGET_SSSE3 qsizetype replaceTagsVector(const char16_t *page,
                                                 qsizetype length,
                                                 char16_t *out)
{
    qsizetype written = 0;
    qsizetype r = 0;
    std::uint64_t inTag = 0; // after the last unit looked at: 0 or 1
    const __m128i cr = _mm_set1_epi16(static_cast<short>(kCr));
    for (; r + kGroup <= length; r += kGroup) {
        const char16_t *const from = page + r;
        std::uint64_t open = 0;
        std::uint64_t close = 0;
#pragma GCC unroll 4
        for (std::ptrdiff_t b = 0; b < 8; b += 2) {
            const __m128i first = load(from + 8 * b);
            const __m128i second = load(from + 8 * b + 8);
            open |= pairBits(is(first, kOpen), is(second, kOpen)) << (8 * b);
            close |= pairBits(is(first, kClose), is(second, kClose)) << (8 * b);
        }
        // The state after each unit is that after the last "<" or ">" up to it. Adding a bit just
        // above each "<" to the units that are neither carries it up to the next "<" or ">", and
        // the carried-through bits are what a "<" puts in a tag. The units before the first "<"
        // or ">" of the group keep the state the group began with.
        const std::uint64_t known = open | close;
        std::uint64_t after = open | ((((open << 1) + ~known) ^ ~known) & ~known);
        after |= ((known & (0 - known)) - 1) & (0 - inTag);
        // A unit stays when the text before it is not in a tag.
        const std::uint64_t dropped = (after << 1) | inTag;
        inTag = after >> 63;
        if (dropped == ~std::uint64_t(0))
            continue; // all inside a tag
        if ((dropped | open) == 0) {
            // Plain text: copied as it is.
#pragma GCC unroll 8
            for (std::ptrdiff_t b = 0; b < 8; ++b)
                store(out + written + 8 * b, load(from + 8 * b));
            written += kGroup;
            continue;
        }
#pragma GCC unroll 8
        for (std::ptrdiff_t b = 0; b < 8; ++b) {
            const __m128i units = load(from + 8 * b);
            const __m128i isOpen = is(units, kOpen);
            const __m128i shown
                = _mm_or_si128(_mm_and_si128(isOpen, cr), _mm_andnot_si128(isOpen, units));
            const unsigned lanes = (dropped >> (8 * b)) & 0xFFu;
            store(out + written, pack(shown, lanes));
            written += 8 - kLaneCount[lanes];
        }
    }
    bool tag = inTag != 0;
    return replaceTagsPortable(page, r, length, out, written, tag);
}
#endif

qsizetype replaceTags(const char16_t *page, qsizetype length, char16_t *out)
{
#if MORVANE_SSSE3
    if (vectorScan())
        return replaceTagsVector(page, length, out);
#endif
    bool inTag = false;
    return replaceTagsPortable(page, 0, length, out, 0, inTag);
}

// One of passes 2 to 6, in place in the one buffer. At scan position i a rule may remove
// characters at or after i, and then i is looked at again; positions before i never change any
// more. So the pass streams through the buffer: everything before `m_written` is final, the text
// still to be looked at starts at `m_read`, and since `m_written` never passes `m_read`, packing
// the text down never clobbers anything still to be read (a block of eight may write beyond
// `m_written`, but only over units it has read itself). The scan position i (1-based) is
// m_written + 1 as long as there is text left; after that the plain scan still runs up to the
// bound, finding nothing, because the bound was fixed from the length the pass started with.
//
// Every unit kept at a position up to the bound and every removal is one iteration of the plain
// scan. The pass works through the text a slice at a time, each slice as long as the bound
// allows, so every unit in it is within the bound, and tells the pump of the iterations a slice
// at a time.
template<typename Rule> class Pass
{
public:
    Pass(char16_t *text, qsizetype length, qsizetype firstPos, qsizetype bound, EventPump *pump)
        : m_text(text)
        , m_length(length)
        , m_bound(bound)
        , m_pump(pump)
        , m_written(std::min(firstPos - 1, length))
        , m_read(m_written)
        , m_before(m_read > 0 ? text[m_read - 1] : kNone)
    {}

    // Runs the pass and returns the new length.
    qsizetype run()
    {
        [[maybe_unused]] const bool vector = vectorScan();
        while (m_written < m_bound && m_read < m_length) {
            const qsizetype end
                = m_read + std::min({m_length - m_read, m_bound - m_written, kSlice});
#if MORVANE_SSSE3
            if (vector)
                scanVector(end);
#endif
            scanPortable(end);
            report();
        }
        // The positions up to the bound beyond the end of the text.
        if (m_written < m_bound)
            m_iterations += m_bound - m_written;
        report();
        if (m_iterations > 0 && m_pump)
            m_pump->DoEventsFor(m_iterations);
        // The text beyond the bound stays as it is.
        const qsizetype rest = m_length - m_read;
        if (m_written != m_read)
            std::memmove(m_text + m_written, m_text + m_read, rest * sizeof(char16_t));
        return m_written + rest;
    }

private:
    void report()
    {
        for (; m_iterations >= kSlice; m_iterations -= kSlice) {
            if (m_pump)
                m_pump->DoEventsFor(kSlice);
        }
    }

    char16_t unitAt(qsizetype i) const
    {
        // Past the end of the text reads as no character at all.
        return i < m_length ? m_text[i] : kNone;
    }

    void scanPortable(qsizetype end)
    {
        char16_t *const text = m_text;
        qsizetype r = m_read;
        qsizetype w = m_written;
        qint64 iterations = 0;
        char16_t before = m_before;
        for (; r < end; ++r) {
            const char16_t unit = text[r];
            const Verdict v = Rule::at({before, unit, unitAt(r + 1), unitAt(r + 2), unitAt(r + 3)});
            text[w] = unit;
            w += v.drop ? 0 : 1;
            iterations += (v.drop && !v.removal) ? 0 : 1;
            before = unit;
        }
        m_read = r;
        m_written = w;
        m_before = before;
        m_iterations += iterations;
    }

#if MORVANE_SSSE3
    // A group at a time, as far as there are whole groups and the units the rule looks ahead at.
    MORVANE_TARGET_SSSE3 void scanVector(qsizetype end)
    {
        char16_t *const text = m_text;
        qsizetype r = m_read;
        qsizetype w = m_written;
        qint64 iterations = 0;
        char16_t before = m_before;
        const qsizetype last = std::min(end, m_length - Rule::kAhead) - kGroup;
        for (; r <= last; r += kGroup) {
            const char16_t *const from = text + r;
            // What goes is found for the whole group before any of it is written over.
            const GroupBits bits = groupBits<Rule>(from, before);
            before = from[kGroup - 1];
            if (bits.drops == 0) {
                // Moved down in one piece, or, until the first removal, left where it is.
                if (w != r) {
#pragma GCC unroll 8
                    for (std::ptrdiff_t b = 0; b < 8; ++b)
                        store(text + w + 8 * b, load(from + 8 * b));
                }
                w += kGroup;
            } else {
#pragma GCC unroll 8
                for (std::ptrdiff_t b = 0; b < 8; ++b) {
                    const unsigned lanes = (bits.drops >> (8 * b)) & 0xFFu;
                    store(text + w, pack(load(from + 8 * b), lanes));
                    w += 8 - kLaneCount[lanes];
                }
            }
            iterations += Rule::kPairs ? kGroup - countBits(bits.drops) + countBits(bits.removals)
                                       : kGroup;
        }
        m_read = r;
        m_written = w;
        m_before = before;
        m_iterations += iterations;
    }

#endif

    char16_t *m_text;
    qsizetype m_length;
    qsizetype m_bound;
    EventPump *m_pump;
    qsizetype m_written;
    qsizetype m_read;
    char16_t m_before;
    qint64 m_iterations = 0;
};

template<typename Rule>
qsizetype
runPass(char16_t *text, qsizetype length, qsizetype firstPos, qsizetype bound, EventPump *pump)
{
    return Pass<Rule>(text, length, firstPos, bound, pump).run();
}

} // namespace

namespace Df {

void detail::usePortableScan(bool portable)
{
    g_portableOnly.store(portable, std::memory_order_relaxed);
}

namespace {

// The six passes from the page into `text`, which may be the page's own buffer: every pass only
// shortens the text, and the first writes each unit at or before the place it reads it from, so
// one buffer the size of the page serves all six. Returns the length of the text.
qsizetype convert(const char16_t *page, qsizetype pageLength, char16_t *text, EventPump &pump)
{
    qsizetype length = replaceTags(page, pageLength, text);

    // Pass 2: an LF not after a CR goes. Position 1 is never looked at.
    length = runPass<LoneLfRule>(text, length, 2, length, &pump);
    // Pass 3: a CR not followed by an LF goes. The last position lies beyond the bound until
    // something has gone.
    length = runPass<LoneCrRule>(text, length, 1, length - 1, &pump);
    // Pass 4: TABs go, except one at position 1. This pass lets no events through.
    length = runPass<TabRule>(text, length, 2, length, nullptr);
    // Pass 5: CR LF CR LF loses one CR LF, and the same place is looked at again.
    length = runPass<EmptyLineRule>(text, length, 1, length - 4, &pump);
    // Pass 6: two blanks become one, and the same place is looked at again.
    length = runPass<DoubleBlankRule>(text, length, 1, length - 4, &pump);
    return length;
}

void checkLength(qsizetype pageLength)
{
    if (pageLength > kMaxPageLength)
        throw OverflowError("page text too long");
}

} // namespace

QString HtmlToText(const QString &pageText, EventPump &pump)
{
    const qsizetype pageLength = pageText.size();
    checkLength(pageLength);
    if (pageLength == 0)
        return QString();

    QString result(pageLength, Qt::Uninitialized);
    const qsizetype length = convert(reinterpret_cast<const char16_t *>(pageText.constData()),
                                     pageLength,
                                     reinterpret_cast<char16_t *>(result.data()),
                                     pump);
    result.resize(length);
    // The tags alone often make up half a page; do not hand back the unused rest of the buffer.
    result.squeeze();
    return result;
}

QString HtmlToText(QString &&pageText, EventPump &pump)
{
    // A page whose buffer is shared with another string is left as it is.
    if (!pageText.isDetached())
        return HtmlToText(std::as_const(pageText), pump);
    QString page = std::move(pageText);
    const qsizetype pageLength = page.size();
    checkLength(pageLength);
    if (pageLength == 0)
        return QString();

    char16_t *const text = reinterpret_cast<char16_t *>(page.data());
    const qsizetype length = convert(text, pageLength, text, pump);
    page.resize(length);
    page.squeeze();
    return page;
}

} // namespace Df
