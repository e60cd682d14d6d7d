// SPDX-License-Identifier: MIT
// Df::HtmlToText: the six passes, how often they let events through, and a plain
// remove-and-look-again version of the same scan that the fast one must agree with everywhere.
#include "run/Df.h"

#include "base/Errors.h"
#include "base/EventPump.h"
#include "base/ProgramEnd.h"
#include "support/CountingPump.h"
#include "support/ReferenceHtmlToText.h"
#include "widgets/ThrottledEventPump.h"

#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

QString q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Control characters, blanks and ideographic blanks are what the passes are about, and they
// are invisible in a failure message.
std::string visible(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\r':
            out += u"⟨CR⟩";
            break;
        case u'\n':
            out += u"⟨LF⟩";
            break;
        case u'\t':
            out += u"⟨TAB⟩";
            break;
        case u' ':
            out += u"⟨SP⟩";
            break;
        case u'\u3000':
            out += u"⟨U+3000⟩";
            break;
        case u'\u00A0':
            out += u"⟨U+00A0⟩";
            break;
        default:
            out += c;
        }
    }
    return out.toStdString();
}

QString convert(const QString &page)
{
    CountingPump pump;
    return Df::HtmlToText(page, pump);
}

struct ConversionCase
{
    const char *name;
    std::u16string_view page;
    std::u16string_view text;
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << visible(q(c.page));
}

class HtmlToTextConversion : public ::testing::TestWithParam<ConversionCase>
{};

TEST_P(HtmlToTextConversion, GivesTheText)
{
    const ConversionCase &c = GetParam();
    const QString page = q(c.page);
    SCOPED_TRACE("page: " + visible(page));
    EXPECT_EQ(visible(convert(page)), visible(q(c.text)));
    // The reference keeps the table honest: a wrong expectation fails here as well.
    CountingPump pump;
    EXPECT_EQ(visible(referenceHtmlToText(page, pump)), visible(q(c.text)));
}

const ConversionCase kTagCases[] = {
    {"InlineTagsVanish", u"a<b>bold</b>c", u"aboldc"},
    {"TagBeforeCrLf", u"a<br>\r\nb", u"a\r\nb"},
    {"GreaterThanOutsideTagIsText", u"a > b<i>c</i>", u"a > bc"},
    {"Empty", u"", u""},
    {"LoneTagLeavesOneCr", u"<p>", u"\r"},
    {"EmptyTagIsATag", u"<>", u"\r"},
    {"EmptyTagBetweenText", u"a<>b", u"ab"},
    {"OnlyTags", u"<html><body></body></html>", u""},
    {"SecondLessThanInsideATagIsSkipped", u"<<a>b", u"b"},
    {"UnclosedTagTakesTheRest", u"ab<cd", u"ab\r"},
    {"UnclosedTagAfterOneChar", u"x<y", u"x\r"},
    {"UnclosedTagOnly", u"<a href", u"\r"},
    {"LinkText", u"<a href=\"x.html\" target=\"_blank\">link</a> more", u"link more"},
    {"EntitiesStayAsTheyAre", u"&amp;&lt;&gt;&nbsp;", u"&amp;&lt;&gt;&nbsp;"},
    {"ScriptContentStays", u"<script>var s = \"x\";</script>", u"var s = \"x\";"},
    {"LessThanInScriptOpensATag", u"<!-- note -->x<script>if (a < b) c();</script>y", u"xif (a y"},
    {"FullWidthBracketsAreText", u"＜b＞太字＜/b＞", u"＜b＞太字＜/b＞"},
    {"JapaneseText", u"<p>こんにちは、世界。</p>", u"こんにちは、世界。"},
    // Units one of whose bytes is "<", ">", CR, LF, TAB or a blank are none of them.
    {"UnitsWithMarkupBytesAreText",
     u"\u3C3E\u0D0A\u0A0D\u0909\u2020\u2020\u203C\u0920x\u3E3C",
     u"\u3C3E\u0D0A\u0A0D\u0909\u2020\u2020\u203C\u0920x\u3E3C"},
    {"SurrogatePairsStayWhole",
     u"<p>\U00020BB7\U0001F320  \U0001F320</p>\r\n\r\n\r\n\U0001F30D",
     u"\U00020BB7\U0001F320 \U0001F320\r\n\U0001F30D"},
};
INSTANTIATE_TEST_SUITE_P(HtmlToTextTags,
                         HtmlToTextConversion,
                         ::testing::ValuesIn(kTagCases),
                         [](const auto &info) { return std::string(info.param.name); });

const ConversionCase kLineBreakCases[] = {
    {"BareLfGoes", u"one\ntwo\nthree", u"onetwothree"},
    {"TagThenLfMakesCrLf", u"one<br>\ntwo<br>\n", u"one\r\ntwo\r\n"},
    {"LfAtPosition1Stays", u"\nab", u"\nab"},
    {"SecondOfTwoLeadingLfsGoes", u"\n\nab", u"\nab"},
    {"CrBeforeCrGoes", u"\r\r\n", u"\r\n"},
    {"SecondLfAfterCrGoes", u"\r\n\n", u"\r\n"},
    {"FinalCrStaysWhenNothingElseWent", u"ab\r", u"ab\r"},
    {"FinalCrGoesOnceAnotherCrWent", u"\ra\r", u"a"},
    {"LastCrOfAListGoes",
     u"<ul>\r\n\t<li>One</li>\r\n\t<li>Two</li>\r\n</ul>",
     u"\r\nOne\r\nTwo\r\n"},
    {"LfAfterTabGoesThenCrBeforeTab", u"a\r\t\nb", u"ab"},
};
INSTANTIATE_TEST_SUITE_P(HtmlToTextLineBreaks,
                         HtmlToTextConversion,
                         ::testing::ValuesIn(kLineBreakCases),
                         [](const auto &info) { return std::string(info.param.name); });

const ConversionCase kTabCases[] = {
    {"TabsGoExceptAtPosition1", u"\ta\tb", u"\tab"},
    {"TabLeftAtPosition1ByATag", u"<p>\tx", u"\tx"},
    {"RunOfTabs", u"a\t\t\tb", u"ab"},
};
INSTANTIATE_TEST_SUITE_P(HtmlToTextTabs,
                         HtmlToTextConversion,
                         ::testing::ValuesIn(kTabCases),
                         [](const auto &info) { return std::string(info.param.name); });

const ConversionCase kEmptyLineCases[] = {
    {"RunOfEmptyLines", u"a\r\n\r\n\r\n\r\nb", u"a\r\nb"},
    {"EmptyLineAtTheEndStays", u"ab\r\n\r\n", u"ab\r\n\r\n"},
    {"EmptyLinesAtBothEnds", u"\r\n\r\nx\r\n\r\n", u"\r\nx\r\n"},
    // The TAB goes in pass 4, after which the empty line is in the last four positions.
    {"EmptyLineMadeByTabRemovalStays", u"x\r\n\t\r\n", u"x\r\n\r\n"},
    {"Page",
     u"<html>\r\n<head><title>T</title></head>\r\n<body>\r\n<p>Hello  world</p>\r\n\r\n"
     u"<p>Bye</p>\r\n</body>\r\n</html>",
     u"\r\nT\r\nHello world\r\nBye\r\n"},
};
INSTANTIATE_TEST_SUITE_P(HtmlToTextEmptyLines,
                         HtmlToTextConversion,
                         ::testing::ValuesIn(kEmptyLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

const ConversionCase kBlankCases[] = {
    {"RunOfBlanks", u"a    b c", u"a b c"},
    {"DoubleBlankAtTheEndStays", u"abcdef  ", u"abcdef  "},
    {"DoubleBlankAtFourthLastPosition", u"ab  cdef", u"ab cdef"},
    {"DoubleBlankNearTheStart", u"a  bcdef", u"a bcdef"},
    {"IdeographicBlanksStay", u"a\u3000\u3000bcdef", u"a\u3000\u3000bcdef"},
    {"NoBreakBlanksStay", u"a\u00A0\u00A0bcdef", u"a\u00A0\u00A0bcdef"},
};
INSTANTIATE_TEST_SUITE_P(HtmlToTextBlanks,
                         HtmlToTextConversion,
                         ::testing::ValuesIn(kBlankCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls of the pump, counted by hand: for each of passes 2, 3, 5 and 6, the iterations from its
// first position up to its bound plus one per removal.
struct PumpCountCase
{
    const char *name;
    QString page;
    long long calls;
};

std::vector<PumpCountCase> pumpCountCases()
{
    return {
        // Pass 1 → a⟨CR⟩bold⟨CR⟩c (8); 7 + (7 + 2 removals) + 2 + 2.
        {"InlineTags", q(u"a<b>bold</b>c"), 20},
        {"Empty", QString(), 0},
        // One character: no pass gets as far as its first iteration.
        {"LoneTag", q(u"<p>"), 0},
        // 1 + 1; passes 5 and 6 have bound −2.
        {"TwoChars", q(u"ab"), 2},
        // a⟨CR⟩ (L 3): 2 + 2, the final CR is never looked at.
        {"UnclosedTag", q(u"ab<cd"), 4},
        // (12 + 2 removals) + 10 + 7 + 7 on the 11 characters left.
        {"BareLineFeeds", q(u"one\ntwo\nthree"), 38},
        // 3 + 3; pass 4 lets no events through; passes 5 and 6 have bound −1.
        {"Tabs", q(u"\ta\tb"), 6},
        // 7 + 7 + (4 + 2 removals); pass 6 starts on a⟨CR⟩⟨LF⟩b and has bound 0.
        {"EmptyLines", q(u"a\r\n\r\n\r\nb"), 20},
        // 7 + 7 + 4 + (4 + 3 removals).
        {"Blanks", q(u"a    b c"), 25},
        // L = 2002: 2001 + 2001 + 1998 + (1998 + 1999 removals); most of the last pass runs
        // beyond the end of the three characters left.
        {"LongRunOfBlanks", QString(u'a') + QString(2000, u' ') + QString(u'b'), 9997},
    };
}

void PrintTo(const PumpCountCase &c, std::ostream *os)
{
    *os << visible(c.page);
}

class HtmlToTextPumpCount : public ::testing::TestWithParam<PumpCountCase>
{};

TEST_P(HtmlToTextPumpCount, IsOnePerIteration)
{
    const PumpCountCase &c = GetParam();
    CountingPump pump;
    Df::HtmlToText(c.page, pump);
    EXPECT_EQ(pump.calls, c.calls);
    CountingPump referencePump;
    referenceHtmlToText(c.page, referencePump);
    EXPECT_EQ(referencePump.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(HtmlToTextCounted,
                         HtmlToTextPumpCount,
                         ::testing::ValuesIn(pumpCountCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Random short texts made of the characters the passes look at, plus ordinary ones. The
// character mix finds the odd corners; the token mix makes the runs of CR LF and blanks that
// passes 5 and 6 need and that single random characters seldom give.
QString randomText(std::mt19937 &rng, bool tokens)
{
    static const std::u16string_view kChars[]
        = {u"a", u"b", u" ", u"\r", u"\n", u"\t", u"<", u">", u"\u3000"};
    static const std::u16string_view kTokens[]
        = {u"a", u" ", u"  ", u"\r\n", u"\r\n\r\n", u"\n", u"\r", u"\t", u"<", u">", u"<b>"};
    std::uniform_int_distribution<int> lengthDist(0, 40);
    const int length = lengthDist(rng);
    QString text;
    while (text.size() < length) {
        if (tokens) {
            std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
            text += q(kTokens[pick(rng)]);
        } else {
            std::uniform_int_distribution<std::size_t> pick(0, std::size(kChars) - 1);
            text += q(kChars[pick(rng)]);
        }
    }
    return text.left(length);
}

TEST(HtmlToTextAgainstReference, RandomTextsGiveTheSameTextAndPumpCalls)
{
    std::mt19937 rng(20240611);
    int mismatches = 0;
    for (int n = 0; n < 6000 && mismatches < 5; ++n) {
        const QString page = randomText(rng, n % 2 == 1);
        CountingPump pump;
        CountingPump referencePump;
        const QString text = Df::HtmlToText(page, pump);
        const QString expected = referenceHtmlToText(page, referencePump);
        if (text != expected || pump.calls != referencePump.calls) {
            ++mismatches;
            ADD_FAILURE() << "page:      " << visible(page) << "\n"
                          << "text:      " << visible(text) << " (" << pump.calls << " calls)\n"
                          << "reference: " << visible(expected) << " (" << referencePump.calls
                          << " calls)";
        }
    }
}

TEST(HtmlToText, LeavesThePageAlone)
{
    const QString page = q(u"<p>\ta  b</p>\n\r\n\r\n\r\nc");
    const QString shared = page; // shares the data: a write through either would show in both
    const QString copy(page.constData(), page.size());
    const QString text = convert(shared);
    EXPECT_EQ(visible(page), visible(copy));
    EXPECT_EQ(visible(shared), visible(copy));
    EXPECT_EQ(visible(text), visible(q(u"\ta b\r\nc")));
}

struct PumpStop
{
    long long call;
};

TEST(HtmlToText, PassesOnWhatThePumpThrows)
{
    const QString page = q(u"a<b>bold</b>c"); // 20 calls
    for (long long n : {1, 7, 8, 16, 20}) {
        SCOPED_TRACE("throwing on call " + std::to_string(n));
        CountingPump pump;
        pump.triggerAt = n;
        pump.onTrigger = [n] {
            throw PumpStop{n};
        };
        try {
            Df::HtmlToText(page, pump);
            ADD_FAILURE() << "no exception";
        } catch (const PumpStop &stop) {
            EXPECT_EQ(stop.call, n);
        }
        EXPECT_EQ(pump.calls, n) << "the conversion went on after the pump threw";
    }
}

TEST(HtmlToText, PassesOnProgramEnding)
{
    CountingPump pump;
    pump.triggerAt = 3;
    pump.onTrigger = [] {
        throw ProgramEnding{};
    };
    EXPECT_THROW(Df::HtmlToText(q(u"one\ntwo"), pump), ProgramEnding);
}

// An event handled during the conversion may convert another page with the same pump.
TEST(HtmlToText, ConvertsAnotherPageFromInsideThePump)
{
    CountingPump pump;
    QString inner;
    pump.triggerAt = 9; // in pass 3 of the outer page, right after a removal
    pump.onTrigger = [&] {
        inner = Df::HtmlToText(q(u"x\n\ny  z\r\n\r\n\r\n!"), pump);
    };
    const QString outer = Df::HtmlToText(q(u"a<b>bold</b>c"), pump);
    EXPECT_EQ(visible(outer), visible(q(u"aboldc")));
    EXPECT_EQ(visible(inner), visible(q(u"xy z\r\n!")));

    CountingPump innerAlone;
    Df::HtmlToText(q(u"x\n\ny  z\r\n\r\n\r\n!"), innerAlone);
    EXPECT_EQ(pump.calls, 20 + innerAlone.calls);
}

// --- The scan in blocks and one unit at a time ---------------------------------------------
//
// The conversion works on blocks of units where the processor allows it, and in slices that it
// reports to the pump one at a time; its one-unit-at-a-time code runs elsewhere and for the ends
// of slices. Both must agree with the plain scan everywhere, in particular where a block or a
// slice ends in the middle of something a pass looks for.

class HtmlToTextScan : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { Df::detail::usePortableScan(GetParam()); }
    void TearDown() override { Df::detail::usePortableScan(false); }
};

INSTANTIATE_TEST_SUITE_P(HtmlToTextBoth,
                         HtmlToTextScan,
                         ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "OneUnitAtATime" : "InBlocks");
                         });

struct Outcome
{
    QString text;
    long long calls;
};

Outcome fast(const QString &page)
{
    CountingPump pump;
    QString text = Df::HtmlToText(page, pump);
    return {text, pump.calls};
}

Outcome reference(const QString &page)
{
    CountingPump pump;
    QString text = referenceHtmlToText(page, pump);
    return {text, pump.calls};
}

// Texts long enough for many blocks, with the units of the markup and units that only share a
// byte with them (U+0D0A, U+2020, ...) or are halves of surrogate pairs (U+1F320 is D83C DF20:
// "<" and a blank in their low bytes).
QString randomLongText(std::mt19937 &rng)
{
    static const std::u16string_view kTokens[] = {
        u"a",        u"テキスト",     u" ",      u"  ",     u"   ",        u"\r\n",
        u"\r\n\r\n", u"\r\n\r\n\r\n", u"\n",     u"\n\n",   u"\r",         u"\r\r",
        u"\t",       u"\t\t",         u"<",      u">",      u"<b>",        u"<>",
        u"\u0D0A",   u"\u0A0D",       u"\u2020", u"\u3C3E", u"\U0001F320", u"\U00020BB7",
    };
    std::uniform_int_distribution<int> lengthDist(0, 700);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
    const int length = lengthDist(rng);
    QString text;
    while (text.size() < length)
        text += q(kTokens[pick(rng)]);
    return text;
}

TEST_P(HtmlToTextScan, LongRandomTextsGiveTheSameTextAndPumpCalls)
{
    std::mt19937 rng(20240612);
    int mismatches = 0;
    for (int n = 0; n < 1500 && mismatches < 5; ++n) {
        const QString page = randomLongText(rng);
        const Outcome got = fast(page);
        const Outcome expected = reference(page);
        if (got.text != expected.text || got.calls != expected.calls) {
            ++mismatches;
            ADD_FAILURE() << "page:      " << visible(page) << "\n"
                          << "text:      " << visible(got.text) << " (" << got.calls << " calls)\n"
                          << "reference: " << visible(expected.text) << " (" << expected.calls
                          << " calls)";
        }
    }
}

// A page handed over whole is converted in its own buffer: the text and the pump's calls are
// those of the conversion into a buffer of its own, on the same long random pages and in both
// scans. A page that shares its buffer with another string is not touched.
TEST_P(HtmlToTextScan, InPlaceGivesTheSameTextAndPumpCalls)
{
    std::mt19937 rng(20261220);
    for (int n = 0; n < 600; ++n) {
        const QString page = randomLongText(rng);
        const Outcome expected = fast(page);
        QString own(page.constData(), page.size());
        CountingPump pump;
        const QString text = Df::HtmlToText(std::move(own), pump);
        ASSERT_EQ(text, expected.text) << visible(page);
        ASSERT_EQ(pump.calls, expected.calls) << visible(page);

        QString shared = page;
        CountingPump sharedPump;
        ASSERT_EQ(Df::HtmlToText(std::move(shared), sharedPump), expected.text);
        ASSERT_EQ(shared, page);
    }
}

// Something a pass looks for, placed so that it starts a few units before or after the end of
// the first slice (the passes that start at position 2 have their slices one unit later), and
// followed by a few more units or by nothing at all. No pass touches the "a"s in front, so the
// plain scan of the same page with only a few of them in front gives the same text after them,
// and each of the four passes that count makes one iteration more per "a".
TEST(HtmlToTextSlices, WhatCrossesTheEndOfASliceIsFound)
{
    static const std::u16string_view kPatterns[] = {
        u"  ",
        u"    ",
        u"\r\n\r\n",
        u"\r\n\r\n\r\n\r\n",
        u"\r\r\n",
        u"\r\r\r",
        u"\n\n\n",
        u"\t\t",
        u"<b>",
        u"<>\n",
        u"\r\n\t\r\n",
        u"\U0001F320 \U0001F320",
    };
    const qsizetype slice = Df::kIterationsPerReport;
    for (const std::u16string_view pattern : kPatterns) {
        for (qsizetype start = slice - 6; start <= slice + 2; ++start) {
            for (qsizetype tail : {0, 3}) {
                const QString rest = q(pattern) + QString(tail, u'z');
                const QString page = QString(start, u'a') + rest;
                constexpr qsizetype kFew = 16;
                Outcome expected = reference(QString(kFew, u'a') + rest);
                expected.text = QString(start - kFew, u'a') + expected.text;
                expected.calls += 4 * (start - kFew);
                for (bool portable : {false, true}) {
                    SCOPED_TRACE(visible(q(pattern)) + " at " + std::to_string(start) + ", "
                                 + std::to_string(tail) + " units after it"
                                 + (portable ? ", one unit at a time" : ", in blocks"));
                    Df::detail::usePortableScan(portable);
                    const Outcome got = fast(page);
                    Df::detail::usePortableScan(false);
                    ASSERT_EQ(visible(got.text.right(20)), visible(expected.text.right(20)));
                    ASSERT_EQ(got.text, expected.text);
                    ASSERT_EQ(got.calls, expected.calls);
                }
            }
        }
    }
}

// Pages that are one run, far longer than a slice: nothing to find at all, or a removal at
// nearly every step (most of them at one position). The counts come from the plain scan, checked
// here against the reference on short runs. The conversion must tell the pump of its iterations
// as it goes, never more than a slice at once.
struct RunCase
{
    const char *name;
    std::u16string_view unit;
    bool unchanged;                  // the text is the page itself
    std::u16string_view text;        // or else this, for a run of two or more
    long long (*calls)(long long n); // for a run of n
};

TEST_P(HtmlToTextScan, LongRunsReportAsTheyGo)
{
    static const RunCase kCases[] = {
        // 2, 3, 5 and 6: n − 1, n − 1, n − 4, n − 4.
        {"NothingToFind",
         u"a",
         true,
         u"",
         [](long long n) {
             return 4 * n - 10;
         }},
        // Pass 6 removes all blanks but one, all at position 1.
        {"Blanks",
         u" ",
         false,
         u" ",
         [](long long n) {
             return 4 * n - 10 + n - 1;
         }},
        // 2n units; pass 5 removes all CR LFs but one, all at position 1.
        {"EmptyLines",
         u"\r\n",
         false,
         u"\r\n",
         [](long long n) {
             return 3 * 2 * n - 6 + n - 1;
         }},
        // Pass 2 removes every LF after the first, all at position 2.
        {"LineFeeds",
         u"\n",
         false,
         u"\n",
         [](long long n) {
             return 2 * (n - 1);
         }},
        // Pass 1 leaves n CRs, pass 3 removes them all.
        {"EmptyTags",
         u"<>",
         false,
         u"",
         [](long long n) {
             return (n - 1) + (n - 1) + n;
         }},
        // Pass 4 removes the TABs and lets no events through.
        {"Tabs",
         u"\t",
         false,
         u"\t",
         [](long long n) {
             return 2 * (n - 1);
         }},
    };
    for (const RunCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString unit = q(c.unit);
        auto expectedText = [&](const QString &page) {
            return c.unchanged ? page : q(c.text);
        };
        for (long long n : {64, 65, 200}) {
            const QString page = unit.repeated(n);
            const Outcome expected = reference(page);
            EXPECT_EQ(visible(expected.text), visible(expectedText(page))) << "run of " << n;
            EXPECT_EQ(expected.calls, c.calls(n)) << "run of " << n;
        }
        const long long n = 5 * Df::kIterationsPerReport + 123;
        const QString page = unit.repeated(n);
        CountingPump pump;
        const QString text = Df::HtmlToText(page, pump);
        EXPECT_TRUE(text == expectedText(page)) << visible(text.left(20));
        EXPECT_EQ(pump.calls, c.calls(n));
        EXPECT_LE(pump.largestReport, Df::kIterationsPerReport);
        EXPECT_GE(pump.reports, pump.calls / Df::kIterationsPerReport);
    }
}

} // namespace

// --- The pump told of many iterations at once ------------------------------------------------

namespace {

// A page of a few slices with something to remove in every line.
QString pageOfSlices(int slices)
{
    const QString line = q(u"<p>行の  テキスト</p>\n\t\r\n\r\n");
    return line.repeated(slices * Df::kIterationsPerReport / line.size() + 1);
}

// A pump that only knows DoEvents(): the conversion's batches reach it one call at a time.
class OneAtATimePump : public EventPump
{
public:
    long long calls = 0;
    void DoEvents() override { ++calls; }
};

TEST(HtmlToTextPump, APumpWithoutBatchesSeesEveryIteration)
{
    const QString page = pageOfSlices(3);
    CountingPump counting;
    OneAtATimePump oneAtATime;
    const QString text = Df::HtmlToText(page, counting);
    EXPECT_EQ(Df::HtmlToText(page, oneAtATime), text);
    EXPECT_EQ(oneAtATime.calls, counting.calls);
    EXPECT_GT(counting.reports, 3);
}

// An event handled in the middle of a batch sees the count up to its own iteration; the rest of
// the batch counts once it returns, and the total stays what it is.
TEST(HtmlToTextPump, TriggerInsideABatchSeesItsOwnIteration)
{
    const QString page = pageOfSlices(3);
    CountingPump plain;
    Df::HtmlToText(page, plain);
    const long long slice = Df::kIterationsPerReport;
    for (long long at : {1LL, 2LL, slice - 1, slice, slice + 1, 2 * slice + 7, plain.calls}) {
        SCOPED_TRACE("trigger at " + std::to_string(at));
        CountingPump pump;
        pump.triggerAt = at;
        std::vector<long long> seen;
        pump.onTrigger = [&] {
            seen.push_back(pump.calls);
        };
        Df::HtmlToText(page, pump);
        EXPECT_EQ(seen, std::vector<long long>{at});
        EXPECT_EQ(pump.calls, plain.calls);
    }
    CountingPump never;
    never.triggerAt = plain.calls + 1;
    never.onTrigger = [] {
        ADD_FAILURE() << "triggered beyond the last iteration";
    };
    Df::HtmlToText(page, never);
}

// ProgramEnding from the middle of a batch ends the conversion there: nothing more is counted.
TEST(HtmlToTextPump, ProgramEndingInsideABatchUnwindsAtOnce)
{
    const QString page = pageOfSlices(3);
    for (long long at : {5LL, Df::kIterationsPerReport + 5, 3 * Df::kIterationsPerReport + 5}) {
        SCOPED_TRACE("ending at " + std::to_string(at));
        CountingPump pump;
        pump.triggerAt = at;
        pump.onTrigger = [] {
            throw ProgramEnding{};
        };
        EXPECT_THROW(Df::HtmlToText(page, pump), ProgramEnding);
        EXPECT_EQ(pump.calls, at);
    }
}

// The program's pump, told of a slice at a time, still lets the window's events through while
// a large page converts, again and again rather than once at the end.
TEST(HtmlToTextPump, ThrottledPumpLetsEventsThroughWhileItConverts)
{
    const QString page = pageOfSlices(8);
    bool converting = false;
    int ticksWhileConverting = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (converting)
            ++ticksWhileConverting;
    });
    timer.start();
    const ProgramEnd end;
    ThrottledEventPump pump(end, 0);
    converting = true;
    const QString text = Df::HtmlToText(page, pump);
    converting = false;
    EXPECT_EQ(text, fast(page).text);
    EXPECT_GE(ticksWhileConverting, 8);
}

} // namespace
