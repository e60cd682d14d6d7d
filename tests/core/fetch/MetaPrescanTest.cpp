// SPDX-License-Identifier: MIT
// The <meta> prescan against a table written from the steps of browsers' "prescan a byte stream
// to determine its encoding": "get an attribute", the need-pragma rules, "extracting a character
// encoding from a meta element", the skipped comments and tags, running out of bytes, and "get
// an XML encoding".
#include "fetch/EncodingLabels.h"
#include "fetch/PageDecoder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

using PageDecoder::detail::metaEncoding;

// Checks how an encoding is found in the first bytes of a page, at two levels. A table of short
// byte strings goes straight through metaEncoding, and the converter name that comes back is
// compared with the one in the row. Then whole pages go through PageDecoder::decode, where the
// choice of encoding shows only in the decoded characters. The rows are plain data and share no
// state, so their order doesn't matter and a new case needs only a new row.
struct PrescanCase
{
    // Shown by SCOPED_TRACE when a row fails. All rows fail at the same EXPECT_EQ, so a distinct
    // name is what tells them apart.
    const char *name;
    // A QByteArray rather than a C string because the UTF-16 rows contain zero bytes. Those rows
    // pass the length 10 explicitly (five characters of two bytes); without it the UTF-16LE
    // literal would end after "<".
    QByteArray bytes;
    // Compared byte for byte, case included, so write the name as the converter spells it, not the
    // label in the page: the label iso8859-2 gives iso-8859-2, and Shift_JIS gives windows-31j.
    const char *encoding; // a converter's name; "" for none
};

TEST(MetaPrescan, FollowsTheStepsOfTheAlgorithm)
{
    // Many rows work as pairs that differ in one detail, so change them together. With
    // charset=iso8859-2"> the value runs on to the > and becomes iso8859-2", which is no label,
    // while the same tag without the quote gives iso-8859-2. Likewise utf-8/ is no label when
    // unquoted, but "utf-8"/ ends at its closing quote. In the "<!" row the skip ends at the > of
    // the inner meta, so euc-jp is never read and the next meta decides.
    const PrescanCase cases[] = {
        // <meta charset>, read by "get an attribute".
        {"plain", "<meta charset=utf-8>", "UTF-8"},
        {"any case", "<META CHARSET=\"Shift_JIS\">", "windows-31j"},
        {"slash after meta", "<meta/charset=euc-jp>", "EUC-JP"},
        {"tab after meta, single quotes", "<meta\tcharset='euc-jp'>", "EUC-JP"},
        {"no space after meta: another tag", "<metacharset=utf-8>", ""},
        {"unquoted value keeps its quote", "<meta charset=iso8859-2\">", ""},
        {"unquoted value", "<meta charset=iso8859-2>", "iso-8859-2"},
        {"spaces around = and in quotes", "<meta charset = \" utf-8 \">", "UTF-8"},
        {"unquoted value runs over a slash", "<meta charset=utf-8/>", ""},
        {"quoted value before a slash", "<meta charset=\"utf-8\"/>", "UTF-8"},
        {"no label: the next meta", "<meta charset=\"bogus\"><meta charset=euc-jp>", "EUC-JP"},
        {"empty label: the next meta", "<meta charset=\"\"><meta charset=utf-8>", "UTF-8"},
        {"cp932 is not a label of the standard", "<meta charset=cp932>", ""},
        {"utf-16 means utf-8", "<meta charset=utf-16>", "UTF-8"},
        {"x-user-defined means windows-1252", "<meta charset=x-user-defined>", "windows-1252"},
        {"replacement", "<meta charset=iso-2022-kr>", "replacement"},
        {"a name's second time is ignored", "<meta charset=utf-8 charset=euc-jp>", "UTF-8"},
        {"= leads a name", "<meta =charset=utf-8 charset=euc-jp>", "EUC-JP"},
        // "charset" with no value names no encoding; "=utf-8" is a name, the second "charset"
        // is ignored.
        {"name ended by a slash", "<meta charset/=utf-8 charset=euc-jp>", ""},
        // http-equiv and content: the need-pragma rules.
        {"http-equiv then content",
         "<meta http-equiv=content-type content=\"text/html; charset=euc-jp\">",
         "EUC-JP"},
        {"content then http-equiv, any case",
         "<meta content=\"text/html; charset=EUC-JP\" http-equiv=\"Content-Type\">",
         "EUC-JP"},
        {"content without http-equiv", "<meta content=\"text/html; charset=euc-jp\">", ""},
        {"http-equiv with a blank",
         "<meta http-equiv=\"content-type \" content=\"charset=euc-jp\">",
         ""},
        {"http-equiv with a semicolon",
         "<meta http-equiv=\"content-type;\" content=\"charset=euc-jp\">",
         ""},
        {"http-equiv refresh", "<meta http-equiv=refresh content=\"0; charset=euc-jp\">", ""},
        {"content names nothing, charset does",
         "<meta http-equiv=content-type content=\"charset=bogus\" charset=euc-jp>",
         "EUC-JP"},
        {"charset failed first, content is not taken",
         "<meta charset=bogus http-equiv=content-type content=\"charset=euc-jp\">",
         ""},
        {"charset after content wins",
         "<meta http-equiv=content-type content=\"charset=euc-jp\" charset=utf-8>",
         "UTF-8"},
        {"blanks and quotes in content",
         "<meta http-equiv=content-type content=\"charset = 'shift_jis'\">",
         "windows-31j"},
        {"unmatched quote in content",
         "<meta http-equiv=content-type content=\"charset='shift_jis\">",
         ""},
        {"charset without = is passed",
         "<meta http-equiv=content-type content=\"charsetx charset=euc-jp\">",
         "EUC-JP"},
        {"content value up to ;",
         "<meta http-equiv=content-type content=\"text/html;charset=euc-jp;x\">",
         "EUC-JP"},
        {"content with nothing after charset=",
         "<meta http-equiv=content-type content=\"charset=\">",
         ""},
        {"first charset= of content decides",
         "<meta http-equiv=content-type content=\"charset=bogus;charset=utf-8\">",
         ""},
        {"second http-equiv ignored",
         "<meta http-equiv=content-type http-equiv=x content=\"charset=euc-jp\">",
         "EUC-JP"},
        {"utf-16 in content means utf-8",
         "<meta content=\"charset=utf-16\" http-equiv=content-type>",
         "UTF-8"},
        // What is skipped.
        {"comment", "<!-- <meta charset=euc-jp> --><meta charset=utf-8>", "UTF-8"},
        {"<!--> closes at once", "<!--><meta charset=euc-jp>", "EUC-JP"},
        {"unclosed comment", "<!-- <meta charset=euc-jp>", ""},
        {"doctype", "<!DOCTYPE html><meta charset=euc-jp>", "EUC-JP"},
        {"<! up to the first >", "<! <meta charset=euc-jp>><meta charset=utf-8>", "UTF-8"},
        {"<? up to the first >", "<?php '>' ?><meta charset=euc-jp>", "EUC-JP"},
        {"end tag's attributes", "</p charset=utf-8><meta charset=euc-jp>", "EUC-JP"},
        {"</ without a letter", "</ ><meta charset=euc-jp>", "EUC-JP"},
        {"meta inside a quoted value",
         "<p title=\"<meta charset=utf-8>\"><meta charset=euc-jp>",
         "EUC-JP"},
        {"meta as another tag's attribute", "<p <meta charset=utf-8>", ""},
        {"< without a letter", "<1 <meta charset=euc-jp>", "EUC-JP"},
        // Running out of bytes.
        {"value runs out", "<meta charset=utf-8", ""},
        {"quoted value, then the end", "<meta charset=\"utf-8\"", ""},
        {"tag runs out", "<p class=x", ""},
        // UTF-16 and XML declarations.
        {"UTF-16LE <?x", QByteArray("<\0?\0x\0m\0l\0", 10), "UTF-16LE"},
        {"UTF-16BE <?x", QByteArray("\0<\0?\0x\0m\0l", 10), "UTF-16BE"},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"euc-jp\"?><p>", "EUC-JP"},
        {"XML utf-16 means utf-8", "<?xml version=\"1.0\" encoding='utf-16'?>", "UTF-8"},
        {"XML x-user-defined stays", "<?xml encoding = \"x-user-defined\"?>", "x-user-defined"},
        {"meta before the XML declaration's answer",
         "<?xml version=\"1.0\" encoding=\"euc-jp\"?><meta charset=utf-8>",
         "UTF-8"},
        {"XML in capitals", "<?XML encoding=\"euc-jp\"?>", ""},
        {"XML not at the start", " <?xml encoding=\"euc-jp\"?>", ""},
        {"XML label with a blank", "<?xml encoding=\"euc jp\"?>", ""},
        {"encoding after the declaration",
         "<?xml version=\"1.0\"?><!-- encoding=\"euc-jp\" -->",
         ""},
    };
    for (const PrescanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one failing row doesn't hide the results of those after
        // it. An expected "" also matches a null QByteArray, since Qt compares the two as equal.
        EXPECT_EQ(metaEncoding(c.bytes), QByteArray(c.encoding)) << c.bytes.toStdString();
    }
}

// The decoder scans the first 1,024 bytes only: a <meta> that the limit cuts ran out of bytes.
TEST(MetaPrescan, AMetaCutByTheLimitNamesNothing)
{
    // 27 bytes long, so the paddings below are 997 and 998.
    const QByteArray meta = "<meta charset=windows-1251>";
    // The pair is valid in both encodings but decodes to different text, so the output reveals
    // which one was chosen.
    const QByteArray cyrillic = "\xC6\xFC"; // Жь, or a kanji of EUC-JP (日)
    // With 997 spaces the closing > is byte 1024, the last one scanned. With 998 it is byte 1025,
    // so the scan sees the whole label but not the end of the tag.
    for (const qsizetype padding : {1024 - meta.size(), 1024 - meta.size() + 1}) {
        SCOPED_TRACE(padding);
        // The two test bytes come after the limit in both rounds, so the only thing that changes
        // for the scan is whether it sees the closing >.
        const QString text = PageDecoder::decode(QByteArray(padding, ' ') + meta + cyrillic, {});
        // The leading > in the expected text shows that the tag itself stays in the output and
        // that the test bytes were decoded directly after it, as two characters or as one.
        EXPECT_TRUE(text.endsWith(padding + meta.size() <= 1024 ? QStringLiteral(">Жь")
                                                                : QStringLiteral(">日")))
            << text.right(3).toStdString();
    }
}

} // namespace
