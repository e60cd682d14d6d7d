// SPDX-License-Identifier: MIT
// PageText::fullText on small pages, one table of cases: what a reader sees, line by line.
#include "text/PageText.h"

#include <QString>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One row of the table. The pointers refer to string literals, which live as long as the program,
// so a row owns nothing.
struct Case
{
    const char *name;
    const char16_t *html;
    // No line break follows the last line, even where the page ends with a closed block.
    const char16_t *text; // lines joined by CR LF
};

// Block edges that meet give one line break, not several: the end of a div followed by ul and li
// only starts the next line. An empty line takes two br tags in a row, as between y and z. Cells
// of a row are joined by a blank, and a line feed that ends a pre adds no empty line.
const Case kCases[] = {
    {"references", u"<p>a&amp;b &lt;&#x3042;&#12354; x&nbsp;y &copy;</p>", u"a&b <ああ x y ©"},
    {"nothing unseen",
     u"<html><head><title>T</title><style>p{}</style><script>var a;</script></head>"
     u"<body><noscript>no</noscript><template><p>t</p></template><!-- note -->"
     u"<p>seen</p><input type=hidden value=secret><div hidden>gone</div>"
     u"<span style=\"display: none\">gone</span></body></html>",
     u"seen"},
    {"blocks and breaks",
     u"<div>one<p>two</p>three</div><ul><li>a<li>b</ul>x<br>y<br><br>z<hr>w<h2>h</h2>",
     u"one\r\ntwo\r\nthree\r\na\r\nb\r\nx\r\ny\r\n\r\nz\r\nw\r\nh"},
    {"inline runs on, white space collapses", u"<p>  a <b>b</b><i> c </i>\n\t d  </p>", u"a b c d"},
    {"table rows and cells",
     u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
     u"a b\r\nc"},
    {"pre keeps its white space",
     u"<p>x</p><pre>  a  b\n\tc\n</pre><p>y</p>",
     u"x\r\n  a  b\r\n\tc\r\ny"},
    {"ruby with rp",
     u"<p><ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>です</p>",
     u"｜漢字《かんじ》です"},
    {"ruby pairs without rp",
     u"<ruby>東<rt>とう</rt>京<rt>きょう</rt></ruby>",
     u"｜東《とう》｜京《きょう》"},
    {"ruby with rb", u"<ruby><rb>明日</rb><rt>あした</rt></ruby>", u"｜明日《あした》"},
    {"unclosed and misnested markup",
     u"<div><p>a<b>b<i>c</div>d</b></i><p>e<p>f",
     u"abc\r\nd\r\ne\r\nf"},
    {"stray end tags and an unclosed comment", u"</div></p><p>x<br>y<!-- open", u"x\r\ny"},
    {"a meta charset does not re-decode", u"<meta charset=shift_jis><p>日本語</p>", u"日本語"},
    {"an HTML5 page without its body tag",
     u"<!doctype html><title>T</title><main><h1>H</h1><p>a</p></main><p>b</p>",
     u"H\r\na\r\nb"},
    {"no text", u"<html><head><title>only</title></head><body> </body></html>", u""},
    {"empty page", u"", u""},
};

TEST(FullText, Cases)
{
    for (const Case &c : kCases) {
        // Names the row in a failure message; EXPECT then lets the loop go on to the other rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageText::fullText(QString::fromUtf16(c.html)), QString::fromUtf16(c.text));
    }
}

// 100,000 nested elements: the parse and every walk must neither exhaust the stack nor drop
// the text inside or after them.
TEST(FullText, DeepNesting)
{
    const int depth = 100'000;
    const QString page = QStringLiteral("<div>").repeated(depth) + QStringLiteral("deep")
                         + QStringLiteral("</div>").repeated(depth) + QStringLiteral("<p>after");
    // The 100,000 end tags in a row still make a single line break.
    EXPECT_EQ(PageText::fullText(page), QStringLiteral("deep\r\nafter"));
    EXPECT_TRUE(PageText::articleText(page).contains(QStringLiteral("deep")));
    // These ruby elements are never closed and hold no rt, so the text comes out without ruby
    // marks.
    const QString ruby = QStringLiteral("<ruby>").repeated(depth) + QStringLiteral("x");
    EXPECT_EQ(PageText::fullText(ruby), QStringLiteral("x"));
}

// A tag with 100,000 attributes (which the parser compares pairwise) keeps its first ones, and
// the page its text.
TEST(FullText, ATagWithCountlessAttributes)
{
    // The hidden attribute comes first so that it is among those kept, and the tag stays open for
    // the loop to add to.
    QString tag = QStringLiteral("<p hidden");
    // Each value is a quoted greater-than sign. A parser that lost its place among the dropped
    // attributes would end the tag at one of them and show the rest as text.
    for (int i = 0; i < 100'000; ++i)
        tag += QStringLiteral(" a%1='>'").arg(i);
    EXPECT_EQ(PageText::fullText(QStringLiteral("<p>before</p>") + tag
                                 + QStringLiteral(">gone</p><p>after")),
              QStringLiteral("before\r\nafter"));
    // replace() changes tag itself, so this check must come after the one that needs the hidden
    // attribute. The same paragraph is now visible, and nothing but its text may show.
    EXPECT_EQ(PageText::fullText(tag.replace(QStringLiteral("hidden"), QStringLiteral("x"))
                                 + QStringLiteral(">kept")),
              QStringLiteral("kept"));
}

TEST(FullText, SeveralThreadsAtOnce)
{
    const QString page = QStringLiteral("<p>a<ruby>漢<rt>かん</rt></ruby></p>").repeated(200);
    const QString expected = PageText::fullText(page);
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes to its own element and the vector
    // never moves.
    std::vector<QString> results(8);
    // The index is captured by value because the loop goes on changing it; the page and the
    // results are shared by reference.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = PageText::fullText(page); });
    // Every thread must be joined before the results are read, and before its std::thread object
    // is destroyed, which would otherwise end the program.
    for (std::thread &t : threads)
        t.join();
    for (const QString &r : results)
        EXPECT_EQ(r, expected);
}

} // namespace
