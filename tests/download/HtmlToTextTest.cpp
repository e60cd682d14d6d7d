// Df::HtmlToText: the six passes, how often they let events through, and a plain
// remove-and-look-again version of the same scan that the fast one must agree with everywhere.
#include "Df.h"

#include "CountingPump.h"
#include "ReferenceHtmlToText.h"
#include "Errors.h"

#include <QString>

#include <gtest/gtest.h>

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

} // namespace
