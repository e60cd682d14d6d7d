// SPDX-License-Identifier: MIT
// PageText::articleText on the page shapes readers read most: a novel's chapter beside its table
// of contents (in Japanese, without blanks between words) and a news article with a comment
// thread, each with the furniture around it that the article must leave out.
#include "text/PageText.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The chapter's heading stands in the title, in the table of contents and in the h1, so finding
// its words is not enough to find the chapter. The list items are left unclosed and the attribute
// values have no quotes. One ruby has rp brackets and the other has none, yet both must come out
// in the same ｜base《reading》 form. The pager sits inside the chapter's own box, right after the
// body, so taking that box whole would let 前へ and 次へ in.
const char16_t kChapterPage[]
    = u"<html><head><title>第三話　雨の駅 - 星降る町の物語</title></head><body>"
      u"<div id=header><a href=/>小説の森</a> <a href=/rank>ランキング</a> <a "
      u"href=/new>新着</a></div>"
      u"<div class=wrap><div class=toc><h2>目次</h2><ul>"
      u"<li><a href=1>第一話　はじまりの朝</a><li><a href=2>第二話　坂の上の家</a>"
      u"<li><a href=3>第三話　雨の駅</a><li><a href=4>第四話　手紙</a>"
      u"<li><a href=5>第五話　夏のおわり</a><li><a href=6>第六話　星の夜</a></ul></div>"
      u"<div class=chapter><h1>第三話　雨の駅</h1><div class=honbun>"
      u"　駅に着いたときには、もう雨が降りだしていた。<br>"
      u"　改札の前で傘をさがしたが、どこにも見あたらない。<br>"
      u"　<ruby>仕方<rp>(</rp><rt>しかた</rt><rp>)</rp></"
      u"ruby>なく、私は屋根の下で空を見あげた。<br><br>"
      u"　「待っていたよ」と、うしろから声がした。<br>"
      u"　ふりかえると、<ruby>幼馴染<rt>おさななじみ</rt></"
      u"ruby>の彼が、古い傘をもって立っていた。<br>"
      u"</div><div class=pager><a href=2>前へ</a> <a href=4>次へ</a></div></div></div>"
      u"<div class=footer><a href=/about>運営会社</a> <a href=/terms>利用規約</a></div>"
      u"</body></html>";

// The kicker, byline, share links and related list all stand inside the article element, and the
// picture's caption inside the body itself, so keeping either element whole gives too many lines.
// The two comments are full sentences with commas, much like the article's own paragraphs, and
// stand in a section after main.
const char16_t kNewsPage[]
    = u"<html><head><title>Town opens its new library | Valley News</title></head><body>"
      u"<nav><a href=/>Home</a> <a href=/news>News</a> <a href=/sport>Sport</a></nav>"
      u"<div class=cookie-notice>We use cookies to improve your experience. <button>Accept</button>"
      u"</div><main><article><p class=kicker><a href=/local>Local</a></p>"
      u"<h1>Town opens its new library</h1><p class=byline>By Ann Lee, 3 May</p>"
      u"<div class=share><a href=#>Share on X</a> <a href=#>Email</a></div>"
      u"<div class=article-body>"
      u"<p>The town's new library opened on Saturday, after two years of building work, and more "
      u"than a thousand people came through its doors on the first day.</p>"
      u"<figure><img src=a.jpg><figcaption>The reading room, on the first floor.</figcaption>"
      u"</figure>"
      u"<p>The building, on the site of the old station, holds forty thousand books, a children's "
      u"room and a café, and it stays open until nine in the evening.</p>"
      u"<p>\"We wanted a place where everyone feels welcome,\" said the head librarian, who has "
      u"worked in the town for twenty years.</p></div>"
      u"<div class=related><h3>Related</h3><ul><li><a href=/a>Council approves the budget</a>"
      u"<li><a href=/b>Station site to be rebuilt</a><li><a href=/c>Bookshop closes</a></ul></div>"
      u"</article></main>"
      u"<section id=comments><h2>3 comments</h2>"
      u"<div class=comment><p>Wonderful news, my children love the new room, and we will be "
      u"there every weekend from now on, rain or shine.</p></div>"
      u"<div class=comment><p>It took long enough, but the result is worth it, and the café is "
      u"good, although the coffee is a little expensive.</p></div>"
      u"<form><textarea>Your comment</textarea><button>Post</button></form></section>"
      u"<footer><p>© Valley News, all rights reserved. Contact us at the office.</p></footer>"
      u"</body></html>";

TEST(ArticleText, NovelChapterBesideItsTableOfContents)
{
    // The split keeps empty parts, so the empty line between the two halves of the chapter stays
    // in the list as an empty string. fromUtf16 is given no length and reads up to the zero that
    // ends the literal.
    const QStringList lines
        = PageText::articleText(QString::fromUtf16(kChapterPage)).split(QStringLiteral("\r\n"));
    // Guards first() below. The exact count, the heading and six more lines, is settled by the
    // comparison of the whole rest.
    ASSERT_GE(lines.size(), 6);
    // The title goes on with the book's name after these words, so equality rules out the full
    // title as the heading.
    EXPECT_EQ(lines.first(), QStringLiteral("第三話　雨の駅"));
    // Comparing the whole rest at once fails on a line too many as well as on one missing, so no
    // contents entry or pager link can slip in at the end. The ideographic blank that opens each
    // paragraph must survive, two br tags in a row give one empty line, and the br that ends the
    // body gives none.
    EXPECT_EQ(
        lines.mid(1),
        (QStringList{QStringLiteral("　駅に着いたときには、もう雨が降りだしていた。"),
                     QStringLiteral("　改札の前で傘をさがしたが、どこにも見あたらない。"),
                     QStringLiteral("　｜仕方《しかた》なく、私は屋根の下で空を見あげた。"),
                     QString(),
                     QStringLiteral("　「待っていたよ」と、うしろから声がした。"),
                     QStringLiteral("　ふりかえると、｜幼馴染《おさななじみ》の彼が、古い傘をもって"
                                    "立っていた。")}));
}

TEST(ArticleText, NewsArticleWithoutItsCommentsAndFurniture)
{
    const QString text = PageText::articleText(QString::fromUtf16(kNewsPage));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The heading and three paragraphs make four, so a caption, byline or comment on a line of its
    // own would raise the count. ASSERT ends the test here on a mismatch, because the indexes
    // below need those lines.
    ASSERT_EQ(lines.size(), 4) << qPrintable(text);
    EXPECT_EQ(lines[0], QStringLiteral("Town opens its new library"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("The town's new library opened")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("The building, on the site")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\"We wanted a place")));
}

TEST(ArticleText, TitleWhenTheArticleHasNoHeading)
{
    // No heading element of any level is on this page, which leaves the title as the source of the
    // first line.
    const QString page = QStringLiteral(
        "<title>A quiet walk</title><div><a href=/>Home</a></div><div class=post>"
        "<p>We walked along the river for an hour, and then, as the sun went down, we turned "
        "back towards the old bridge and the lights of the town.</p></div>");
    // Section 0 to 0 is the first line alone. If the title were not put in front, it would be the
    // paragraph's opening words.
    EXPECT_EQ(PageText::articleText(page).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("A quiet walk"));
}

TEST(ArticleText, BlogEntryHeadingAboveItsBody)
{
    // No h1: the entry's h2 that the title names, not the title with the blog's name.
    const QString page = QString::fromUtf16(
        u"<title>京都の紅葉を見に行った話 | たなかの日記</title><div class=head>"
        u"<a href=/>たなかの日記</a></div><div class=entry><h2><a href=/e/1>"
        u"京都の紅葉を見に行った話</a></h2><div class=entry-body>先週末、久しぶりに京都へ行って"
        u"きました。<br>朝早くに東福寺へ向かいましたが、すでに多くの人が並んでいました。通天橋から"
        u"見る景色は本当に見事で、赤や黄色の葉が谷一面を覆っていました。</div></div>"
        u"<div class=side><h3>最近の記事</h3><a href=/e/0>大阪で食べたたこ焼き</a></div>");
    const QStringList lines = PageText::articleText(page).split(QStringLiteral("\r\n"));
    // The heading and the two lines that the br makes of the body; the side list's heading and
    // link would add to them.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromUtf16(u"京都の紅葉を見に行った話"));
    EXPECT_EQ(lines[1], QString::fromUtf16(u"先週末、久しぶりに京都へ行ってきました。"));
}

TEST(ArticleText, NoTextGivesNoText)
{
    // QString compares a null string and an empty one as equal, so either result passes.
    EXPECT_EQ(PageText::articleText(QString()), QString());
    EXPECT_EQ(PageText::articleText(QStringLiteral("<html><body><script>x()</script>")), QString());
}

TEST(ArticleText, BylineInASiblingOfTheBodyIsLeftOut)
{
    // The heading's box scores with the body, for its byline's commas, and is written with it.
    const QString text = PageText::articleText(QStringLiteral(
        "<html><head><title>Market hall stays open</title></head><body><article>"
        "<div class=story-head><h1>Market hall stays open</h1>"
        "<p class=byline>By Tom Reed, Chief Reporter, 4 March 2024</p></div>"
        "<div class=story-body><p>The council met on Monday evening, and after a long debate, it "
        "voted to keep the old market hall open for another ten years.</p><p>Traders, who had "
        "feared the worst, said they were relieved, and the hall will be repaired in spring.</p>"
        "<p>The repairs, paid for by the town, should take three months, and the stalls will stay "
        "open while they are done, the council said.</p><p>The market, which is two hundred years "
        "old, was saved once before, in 1974, when a road was to be built through the square.</p>"
        "</div></article></body></html>"));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The heading and four paragraphs. A byline let in would make six.
    ASSERT_EQ(lines.size(), 5) << qPrintable(text);
    EXPECT_EQ(lines[0], QStringLiteral("Market hall stays open"));
    // The byline stands between the h1 and the body, so this is the place where it would turn up.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("The council met")));
}

} // namespace
