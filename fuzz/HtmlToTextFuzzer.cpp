// SPDX-License-Identifier: MIT
// Fuzzes the conversion Df::HtmlToText. The input bytes become the page text (see pageText), so
// that random bytes give the characters the six passes look at often; for a page of up to
// kCompareUpTo characters the result and the number of pump calls must be those of the plain
// position-by-position reading of the passes (tests/support/ReferenceHtmlToText).

#include "Printable.h"
#include "run/Df.h"
#include "support/CountingPump.h"
#include "support/ReferenceHtmlToText.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The reference is quadratic; beyond this only the conversion's own invariants are checked.
constexpr qsizetype kCompareUpTo = 512;

// What the bytes 0x80 to 0xEF stand for, in turn: the characters the passes treat specially and
// a few that QString or a careless scan might (surrogates, NUL, U+FEFF, the full-width "<").
constexpr std::array<char16_t, 16> kAlphabet{
    u'<',
    u'>',
    u'\r',
    u'\n',
    u'\t',
    u' ',
    u'a',
    u'\u3000',
    char16_t(0xD800),
    char16_t(0xDC00),
    u'\uFEFF',
    u'\u00A0',
    u'\uFF1C',
    u'\0',
    u'\uFFFF',
    u'\v',
};

// 0x00-0x7F: that ASCII character, so HTML snippets are seeds as they stand;
// 0x80-0xEF: kAlphabet[byte % 16];
// 0xF0-0xFF: the next two bytes are one UTF-16 code unit, high byte first (any unit at all).
QString pageText(const uint8_t *data, size_t size)
{
    QString text;
    text.reserve(qsizetype(size));
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            text += QChar(char16_t(b));
        } else if (b < 0xF0) {
            text += QChar(kAlphabet[b % kAlphabet.size()]);
        } else {
            char16_t unit = 0;
            for (int k = 0; k < 2 && i + 1 < size; ++k)
                unit = char16_t(unit << 8 | data[++i]);
            text += QChar(unit);
        }
    }
    return text;
}

[[noreturn]] void fail(const char *what, const QString &page)
{
    std::fprintf(stderr,
                 "\nHtmlToText fuzzer: %s\n  page (%lld): %s\n",
                 what,
                 static_cast<long long>(page.size()),
                 printableText(page).constData());
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char *what, const QString &page)
{
    if (!ok)
        fail(what, page);
}

struct PumpStop
{};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = pageText(data, size);
    const QString untouched(page.constData(), page.size()); // a copy that shares no data

    CountingPump pump;
    QString text;
    try {
        text = Df::HtmlToText(page, pump);
    } catch (...) {
        fail("HtmlToText threw", page);
    }
    check(page == untouched, "HtmlToText changed the page text", page);

    // Pass 1 takes every "<" with the stretch it opens; pass 4 every TAB but one at position 1,
    // and the later passes remove nothing at position 1; no pass adds a character.
    check(!text.contains(u'<'), "a '<' is left in the text", page);
    check(text.indexOf(u'\t', 1) < 0, "a TAB is left after position 1", page);
    check(text.size() <= page.size(), "the text is longer than the page", page);

    if (page.size() <= kCompareUpTo) {
        CountingPump referencePump;
        const QString expected = referenceHtmlToText(page, referencePump);
        if (text != expected || pump.calls != referencePump.calls) {
            std::fprintf(stderr,
                         "\nHtmlToText fuzzer: the conversion differs from the plain reading\n"
                         "  page (%lld):     %s\n"
                         "  HtmlToText (%lld): %s\n"
                         "  reference (%lld):  %s\n"
                         "  pump calls: HtmlToText %lld, reference %lld\n",
                         static_cast<long long>(page.size()),
                         printableText(page).constData(),
                         static_cast<long long>(text.size()),
                         printableText(text).constData(),
                         static_cast<long long>(expected.size()),
                         printableText(expected).constData(),
                         pump.calls,
                         referencePump.calls);
            std::fflush(stderr);
            std::abort();
        }
    }

    // A pump that throws (the program ending) stops the conversion at that very call, and the
    // exception comes out unchanged.
    if (pump.calls > 0) {
        CountingPump stopping;
        stopping.triggerAt = 1 + static_cast<long long>(size * 7919 % uint64_t(pump.calls));
        stopping.onTrigger = [] {
            throw PumpStop();
        };
        bool stopped = false;
        try {
            Df::HtmlToText(page, stopping);
        } catch (const PumpStop &) {
            stopped = true;
        } catch (...) {
            fail("a pump's exception came out as another", page);
        }
        check(stopped, "HtmlToText went on after the pump threw", page);
        check(stopping.calls == stopping.triggerAt, "the pump was called after it threw", page);
    }
    return 0;
}
