// SPDX-License-Identifier: MIT
// Which paths a robots.txt lets this program fetch.
#include "fetch/RobotsTxt.h"

#include <gtest/gtest.h>

namespace {

// Checks how a robots.txt, given as raw bytes, becomes a yes or no for a path. Each row of the
// table holds a crawler's token, a file and the answers expected; the parameterised test parses
// the file once for that token and puts every path of the row to the one result. The plain tests
// cover the step from a User-Agent header to that token, the two ready-made rule sets that need no
// file, and the bound on the work a path may cost. Nothing is shared between tests, so their order
// does not matter.
struct RobotsCase
{
    // Shown when a path fails, and also turned into the test's name by the generator at the end of
    // the table, so two rows must not differ in punctuation alone.
    const char *name;
    QByteArray agent; // the crawler's product token
    QByteArray file;
    // Paths as a request carries them, query included, each with true where it may be fetched. The
    // empty path may stand here too: under "Disallow: /" it is forbidden.
    QList<QPair<QByteArray, bool>> paths;
};

class RobotsRules : public testing::TestWithParam<RobotsCase>
{};

TEST_P(RobotsRules, AllowWhatTheFileAllows)
{
    const RobotsCase &c = GetParam();
    const RobotsTxt robots = RobotsTxt::parse(c.file, c.agent);
    for (const auto &[path, allowed] : c.paths)
        EXPECT_EQ(robots.allows(path), allowed) << c.name << ": " << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fetch,
    RobotsRules,
    testing::Values(
        RobotsCase{"empty file", "Morvane", "", {{"/", true}, {"/a", true}}},
        RobotsCase{"anyone's group",
                   "Morvane",
                   "User-agent: *\r\nDisallow: /private\r\n",
                   {{"/private", false}, {"/private/x", false}, {"/privat", true}, {"/", true}}},
        RobotsCase{"our group replaces anyone's, whatever the case and version",
                   "Morvane",
                   "User-agent: *\nDisallow: /\n\nuser-agent: MORVANE/9.9\nDisallow: /mine\n",
                   {{"/", true}, {"/mine", false}, {"/other", true}}},
        RobotsCase{"groups for other agents are not ours",
                   "Morvane",
                   "User-agent: Morvanebot\nDisallow: /\nUser-agent: googlebot\nDisallow: /\n",
                   {{"/", true}}},
        RobotsCase{"several agents share a group; two groups of ours add up",
                   "Morvane",
                   "User-agent: a\nUser-agent: morvane\nDisallow: /x\n"
                   "User-agent: morvane\nDisallow: /y\n",
                   {{"/x", false}, {"/y", false}, {"/z", true}}},
        RobotsCase{"the longest rule wins, Allow on a tie",
                   "Morvane",
                   "User-agent: *\nDisallow: /a\nAllow: /a/b\nDisallow: /a/b/c\n"
                   "Allow: /t\nDisallow: /t\n",
                   {{"/a/x", false}, {"/a/b/x", true}, {"/a/b/c", false}, {"/t", true}}},
        RobotsCase{"star and dollar",
                   "Morvane",
                   "User-agent: *\nDisallow: /*.pdf$\nDisallow: /*/tmp/\nDisallow: /exact$\n",
                   {{"/a.pdf", false},
                    {"/dir/b.pdf", false},
                    {"/a.pdf?x=1", true},
                    {"/a/tmp/x", false},
                    {"/tmp/x", true},
                    {"/exact", false},
                    {"/exact/", true}}},
        RobotsCase{"several stars: each piece after the one before",
                   "Morvane",
                   "User-agent: *\nDisallow: /a*b*c$\nDisallow: /*x*xy\nDisallow: /**z\n",
                   {{"/abc", false},
                    {"/a1b2c", false},
                    {"/a1b2cd", true},
                    {"/acb", true},
                    {"/1xy", true},
                    {"/1x2xy3", false},
                    {"/xxy", false},
                    {"/z", false},
                    {"/q/z", false}}},
        RobotsCase{"empty Disallow, comments, unknown lines, blanks",
                   "Morvane",
                   "# hello\nUser-agent: * # all\nCrawl-delay: 5\nDisallow:\n"
                   "Sitemap: http://x/s.xml\n   Disallow   :   /q   # q\n",
                   {{"/", true}, {"/q", false}, {"/q?x", false}}},
        RobotsCase{"query strings and escapes in either case",
                   "Morvane",
                   "User-agent: *\nDisallow: /search?q=\nDisallow: /%7euser\n",
                   {{"/search?q=x", false}, {"/search", true}, {"/%7Euser/a", false}}},
        RobotsCase{"robots.txt itself is always allowed",
                   "Morvane",
                   "User-agent: *\nDisallow: /\n",
                   {{"/robots.txt", true}, {"/index.html", false}, {"", false}}},
        RobotsCase{"the crawler's own name picks its group, not the program's",
                   "FooBot",
                   "User-agent: Morvane\nDisallow: /m\n\nUser-agent: foobot/2.1\nDisallow: /f\n"
                   "\nUser-agent: *\nDisallow: /\n",
                   {{"/m", true}, {"/f", false}, {"/x", true}}},
        RobotsCase{"a name is matched whole, up to a version or a blank",
                   "FooBot",
                   "User-agent: FooBotNews\nDisallow: /\nUser-agent: Foo\nDisallow: /\n"
                   "User-agent: FOOBOT (the crawler)\nDisallow: /b\n",
                   {{"/a", true}, {"/b", false}}},
        RobotsCase{"no group names the crawler: anyone's",
                   "FooBot",
                   "User-agent: Morvane\nDisallow: /\nUser-agent: *\nDisallow: /star\n",
                   {{"/", true}, {"/star", false}}},
        RobotsCase{"a crawler without a name obeys anyone's group",
                   "",
                   "User-agent:\nDisallow: /\nUser-agent: *\nDisallow: /s\n",
                   {{"/a", true}, {"/s", false}}},
        RobotsCase{"raw UTF-8 and blanks in a rule match the path as it is asked for",
                   "Morvane",
                   "User-agent: *\nDisallow: /\nAllow: /日本/\nAllow: /foo/%e3%83%84\n"
                   "Allow: /a b\n",
                   {{"/%E6%97%A5%E6%9C%AC/x", true},
                    {"/%e6%97%a5%e6%9c%ac/", true},
                    {"/%E6%97%A5/", false},
                    {"/foo/%E3%83%84", true},
                    {"/a%20b", true},
                    {"/other", false}}},
        RobotsCase{"escapes are compared, never decoded",
                   "Morvane",
                   "User-agent: *\nDisallow: /a%2Fb\nDisallow: /%7Euser\n",
                   {{"/a/b", true}, {"/a%2fb", false}, {"/~user", true}, {"/%7euser", false}}},
        RobotsCase{"a byte-order mark before the first line",
                   "Morvane",
                   "\xEF\xBB\xBFUser-agent: *\nDisallow: /b\n",
                   {{"/a", true}, {"/b", false}}},
        RobotsCase{"rules before any User-agent belong to no group",
                   "Morvane",
                   "Disallow: /\nUser-agent: *\nDisallow: /b\n",
                   {{"/a", true}, {"/b", false}}}),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so "empty
        // file" becomes "empty_file". The cast matters because std::isalnum is undefined for a
        // negative char.
        std::string name;
        for (const char *c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The token ends at the first character that cannot belong to a name, such as a slash, blank or
// parenthesis; leading blanks are skipped. A header that starts with a comment gives the empty
// token, which the table shows obeying the group for anyone.
TEST(RobotsRules, ProductTokenIsTheFirstProductsName)
{
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"FooBot/1.2 (+http://x)", "FooBot"},
        {"Morvane/3.1", "Morvane"},
        {"  Mein Bot/2.0 (+テスト)", "Mein"},
        {"bot_2-x", "bot_2-x"},
        {"(compatible)", ""},
        {"", ""},
    };
    for (const auto &[userAgent, token] : cases)
        EXPECT_EQ(RobotsTxt::productToken(userAgent), token) << userAgent.toStdString();
}

TEST(RobotsRules, AllOrNothing)
{
    EXPECT_TRUE(RobotsTxt::allowingAll().allows("/anything"));
    EXPECT_FALSE(RobotsTxt::disallowingAll().allows("/anything"));
    // Even the rule set that forbids everything lets robots.txt itself through, as a parsed
    // "Disallow: /" does.
    EXPECT_TRUE(RobotsTxt::disallowingAll().allows("/robots.txt"));
}

// Long patterns against a long path: each rule is one pass over the path, not one for each
// character of it (120 such rules took seconds a path), and a file that would still keep the
// program matching for long forbids the path instead.
TEST(RobotsRules, LongPatternsAgainstALongPathAreJudgedInBoundedWork)
{
    // 120 rules of about 4000 characters each. The first kind must end the path with 4000 a's; the
    // second needs 4000 a's followed by c and its number, anywhere in the path.
    QByteArray file = "User-agent: *\n";
    for (int i = 0; i < 60; ++i) {
        file += "Disallow: /*" + QByteArray(4000, 'a') + "$\n";
        file += "Disallow: /*" + QByteArray(4000, 'a') + "c" + QByteArray::number(i) + "\n";
    }
    const RobotsTxt robots = RobotsTxt::parse(file, "Morvane");
    // The closing b defeats the $ rules and there is no c for the others, so every rule is tried
    // and none matches. That the answer is still true shows this amount of work stays within the
    // bound, since going over it would forbid the path.
    EXPECT_TRUE(robots.allows("/" + QByteArray(7999, 'a') + "b"));
    EXPECT_FALSE(robots.allows("/" + QByteArray(8000, 'a')));
    // The rules for c1 and c17 both match here: neither ends in $, so what follows their last
    // character is free.
    EXPECT_FALSE(robots.allows("/" + QByteArray(7999, 'a') + "c17/x"));
    EXPECT_TRUE(robots.allows("/b"));

    // Many rules instead of long ones: the file is filled to about the size limit with lines of
    // some 105 bytes. Each needs 90 a's followed by its number, so a path made of a's alone
    // matches none of them.
    QByteArray many = "User-agent: *\n";
    for (int i = 0; many.size() < RobotsTxt::kMaxBytes - 100; ++i)
        many += "Disallow: /*" + QByteArray(90, 'a') + QByteArray::number(i) + "\n";
    const RobotsTxt endless = RobotsTxt::parse(many, "Morvane");
    // The bound depends on the path asked for and not on the file alone: the same rules still
    // judge a short path normally.
    EXPECT_TRUE(endless.allows("/short"));
    // No rule matches, as the path has no digits; the refusal comes from the work bound alone.
    EXPECT_FALSE(endless.allows("/" + QByteArray(8000, 'a')));
}

} // namespace
