// SPDX-License-Identifier: MIT
#include "fetch/PageDecoder.h"

#include "base/PageBuffer.h"
#include "support/ReferenceDecoders.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>
#include <ostream>
#include <random>

namespace {

// The tests build their bodies with the same converters a server's page would have been written
// with; what is under test is which encoding the decoder picks.
QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    return encoder.encode(text);
}

QByteArray utf16(const QString &text, QSysInfo::Endian order)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        if (order == QSysInfo::LittleEndian)
            bytes.append(low).append(high);
        else
            bytes.append(high).append(low);
    }
    return bytes;
}

const QString kJapanese = QStringLiteral("日本語のテキスト、ひらがな\r\n\tカタカナ。");

// Half-width katakana in Shift_JIS (B1 B2 B3 B4) are also two valid EUC-JP kanji: only a label
// can tell them apart.
const QString kHalfWidth = QStringLiteral("ｱｲｳｴ");
// C3 A9 is "é" in UTF-8 and 辿 in EUC-JP.
const QByteArray kUtf8OrEucJp = "\xC3\xA9";
// 日本語 in EUC-JP, read as windows-1251. A body that says windows-1251 but is in fact
// Japanese shows whether the label was used (Cyrillic) or ignored (Japanese, by the guess).
const QByteArray kEucNihongo = "\xC6\xFC\xCB\xDC\xB8\xEC";
const QString kEucNihongoAsCyrillic = QStringLiteral("ЖьЛЬём");

struct DecodeCase
{
    const char *name;
    QByteArray body;
    QByteArray contentType;
    QString expected;
};

std::ostream &operator<<(std::ostream &out, const DecodeCase &c)
{
    return out << c.name;
}

std::vector<DecodeCase> decodeCases()
{
    const QByteArray padding900(900, 'x');
    const QByteArray padding1100(1100, 'x');
    const QByteArray cyrillicMeta = "<meta charset=\"windows-1251\">";
    return {
        // Byte-order marks beat every label.
        {"Utf8BomBeatsHeader",
         "\xEF\xBB\xBF" + kJapanese.toUtf8(),
         "text/html; charset=Shift_JIS",
         kJapanese},
        {"Utf16LeBom", "\xFF\xFE" + utf16(kJapanese, QSysInfo::LittleEndian), "", kJapanese},
        {"Utf16BeBom",
         "\xFE\xFF" + utf16(kJapanese, QSysInfo::BigEndian),
         "text/html; charset=EUC-JP",
         kJapanese},

        // The charset of the Content-Type header.
        {"HeaderShiftJis",
         encoded("Shift_JIS", kHalfWidth),
         "text/html; charset=Shift_JIS",
         kHalfWidth},
        {"HeaderXSjisIsCp932",
         encoded("windows-31j", QStringLiteral("～①\\")),
         "text/html;charset=x-sjis",
         QStringLiteral("～①\\")},
        {"HeaderQuotedAndUpperCase",
         encoded("Shift_JIS", kHalfWidth),
         "Text/HTML; CHARSET=\"Shift_JIS\"",
         kHalfWidth},
        {"HeaderAfterOtherParameters",
         encoded("Shift_JIS", kHalfWidth),
         "text/html; q=\"a;b\"; charset=sjis",
         kHalfWidth},
        {"HeaderEucJp", kUtf8OrEucJp, "text/html; charset=EUC-JP", QStringLiteral("辿")},
        {"HeaderUtf8KeepsBadBytesAsReplacement",
         "caf\xE9",
         "text/plain; charset=utf-8",
         QStringLiteral("caf\uFFFD")},
        {"HeaderLatin1MeansWindows1252",
         "\x80 caf\xE9\r\n\t!",
         "text/plain; charset=iso-8859-1",
         QStringLiteral("€ café\r\n\t!")},
        {"HeaderBeatsMeta",
         "<meta charset=\"euc-jp\">" + kEucNihongo,
         "text/html; charset=windows-1251",
         "<meta charset=\"euc-jp\">" + kEucNihongoAsCyrillic},
        {"UnknownHeaderLabelFallsThroughToMeta",
         cyrillicMeta + kEucNihongo,
         "text/html; charset=klingon",
         cyrillicMeta + kEucNihongoAsCyrillic},
        {"Utf7LabelIsRefused", "+ZeVnLIqe-", "text/plain; charset=utf-7", "+ZeVnLIqe-"},

        // <meta> in the first 1,024 bytes.
        {"MetaCharset",
         "<html><head><meta charset=\"shift_jis\">" + encoded("Shift_JIS", kHalfWidth),
         "text/html",
         "<html><head><meta charset=\"shift_jis\">" + kHalfWidth},
        {"MetaHttpEquivUpperCase",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">" + kUtf8OrEucJp,
         "",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">辿"},
        {"MetaUnquotedAfterOtherTags",
         "<!DOCTYPE html><html lang=ja><title a='>'>t</title><meta name=x charset=shift_jis>"
             + encoded("Shift_JIS", kHalfWidth),
         "",
         "<!DOCTYPE html><html lang=ja><title a='>'>t</title><meta name=x charset=shift_jis>"
             + kHalfWidth},
        {"MetaSingleQuotedContent",
         "<meta http-equiv='content-type' content='text/html;charset=windows-1251'>" + kEucNihongo,
         "",
         "<meta http-equiv='content-type' content='text/html;charset=windows-1251'>"
             + kEucNihongoAsCyrillic},
        {"MetaInsideCommentIgnored",
         "<!-- a > b <meta charset=\"euc-jp\"> -->" + cyrillicMeta + kEucNihongo,
         "",
         "<!-- a > b <meta charset=\"euc-jp\"> -->" + cyrillicMeta + kEucNihongoAsCyrillic},
        {"MetaContentWithoutHttpEquivIgnored",
         "<meta content=\"text/html; charset=windows-1251\">" + kEucNihongo,
         "",
         "<meta content=\"text/html; charset=windows-1251\">日本語"},
        {"MetaUnknownLabelSkippedForTheNextMeta",
         "<meta charset=\"klingon\">" + cyrillicMeta + kEucNihongo,
         "",
         "<meta charset=\"klingon\">" + cyrillicMeta + kEucNihongoAsCyrillic},
        {"MetaUtf16MeansUtf8",
         "<meta charset=\"utf-16\">" + kJapanese.toUtf8(),
         "",
         "<meta charset=\"utf-16\">" + kJapanese},
        {"MetaWithinFirst1024Bytes",
         padding900 + cyrillicMeta + kEucNihongo,
         "",
         padding900 + cyrillicMeta + kEucNihongoAsCyrillic},
        {"MetaAfterFirst1024BytesIgnored",
         padding1100 + cyrillicMeta + kEucNihongo,
         "",
         padding1100 + cyrillicMeta + "日本語"},

        // No label: valid UTF-8, then the Japanese guess.
        {"UnlabelledAscii", "plain\r\n\ttext", "", QStringLiteral("plain\r\n\ttext")},
        {"UnlabelledUtf8", kJapanese.toUtf8() + "é", "text/html", kJapanese + "é"},
        {"UnlabelledUtf8BeatsEucJp", kUtf8OrEucJp, "", QStringLiteral("é")},
        {"UnlabelledShiftJis", encoded("Shift_JIS", kJapanese), "text/html", kJapanese},
        {"UnlabelledCp932Extensions",
         encoded("windows-31j", QStringLiteral("①髙～\r\n")),
         "",
         QStringLiteral("①髙～\r\n")},
        {"UnlabelledEucJp", encoded("EUC-JP", kJapanese), "text/html", kJapanese},
        {"UnlabelledIso2022Jp", encoded("ISO-2022-JP", kJapanese), "text/html", kJapanese},
        {"UnlabelledHalfWidthLooksLikeEucJp",
         encoded("Shift_JIS", kHalfWidth),
         "",
         QStringLiteral("渦慨")},
        {"Empty", "", "text/html; charset=utf-8", QString()},
    };
}

class PageDecoderTest : public testing::TestWithParam<DecodeCase>
{};

// The body as a page read into the far end of its block.
PageBuffer pageOf(const QByteArray &body)
{
    PageBuffer page(body.size());
    if (!body.isEmpty())
        std::memcpy(page.data(), body.constData(), size_t(body.size()));
    page.setSize(body.size());
    return page;
}

TEST_P(PageDecoderTest, DecodesWithTheRightEncoding)
{
    const DecodeCase &c = GetParam();
    const QString text = PageDecoder::decode(c.body, c.contentType);
    EXPECT_EQ(text, c.expected) << "got: " << text.toStdString()
                                << "\nwanted: " << c.expected.toStdString();
    // Decoded over its own block, or (in an encoding that cannot be) from it.
    EXPECT_EQ(PageDecoder::decode(pageOf(c.body), c.contentType), c.expected);
}

// Decoded over the block its bytes were read into, a page comes out as from bytes of its own:
// ASCII, where the text overtakes the bytes fastest, with the characters and errors that end it
// at every length up to 300 and past a block of 64 KiB, in each encoding that is decoded over
// its block, named by the header, the prescan and a byte-order mark.
TEST(PageDecoderInPlaceTest, ReadsAsFromBytesOfItsOwn)
{
    const struct
    {
        const char *label;
        QByteArray ends[4];
    } encodings[] = {
        {"utf-8", {"\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xe6\x97", "\xff"}},
        {"shift_jis", {"\x93\xfa", "\xb1", "\x82", "\xa0"}},
        {"euc-jp", {"\xc6\xfc", "\x8f\xb0\xa1", "\xc6", "\x80"}},
        {"windows-1252", {"\xe9", "\x80", "\x81", "\xff"}},
    };
    int failures = 0;
    for (const auto &e : encodings) {
        const QByteArray header = QByteArray("text/html; charset=") + e.label;
        const QByteArray meta = QByteArray("<meta charset=") + e.label + ">";
        for (qsizetype length = 0; length <= 300 + (1 << 16) && failures < 10;
             length += length < 300 ? 1 : (1 << 16)) {
            QByteArray ascii(length, '\0');
            for (qsizetype i = 0; i < length; ++i)
                ascii[i] = char("<p>Ab\r\n\t12"[i % 10]);
            for (const QByteArray &end : e.ends) {
                struct
                {
                    QByteArray body;
                    QByteArray contentType;
                } pages[] = {{ascii + end + ascii.left(length % 7), header},
                             {meta + ascii + end, {}},
                             {"\xEF\xBB\xBF" + ascii + end, {}}};
                for (const auto &page : pages) {
                    const QString expected = PageDecoder::decode(page.body, page.contentType);
                    const QString got = PageDecoder::decode(pageOf(page.body), page.contentType);
                    if (got != expected && failures++ < 10)
                        ADD_FAILURE() << e.label << ", " << page.body.size() << " bytes ending "
                                      << end.toHex().toStdString() << ": not the same text";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies,
                         PageDecoderTest,
                         testing::ValuesIn(decodeCases()),
                         [](const testing::TestParamInfo<DecodeCase> &info) {
                             return std::string(info.param.name);
                         });

// What a browser is told to read a page in when nothing labels it: the run's own guess, or
// nothing where any guess reads the same or a label decides.
TEST(PageDecoderUnlabelledTest, NamesTheEncodingTheRunGuesses)
{
    const struct
    {
        const char *name;
        QByteArray body;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"utf-8", kJapanese.toUtf8(), QByteArray("UTF-8")},
        {"shift_jis", encoded("Shift_JIS", kJapanese), QByteArray("windows-31j")},
        {"euc-jp", encoded("EUC-JP", kJapanese), QByteArray("EUC-JP")},
        {"iso-2022-jp", encoded("ISO-2022-JP", kJapanese), QByteArray("ISO-2022-JP")},
        {"seven-bit", "plain <b>text</b>", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" + kJapanese.toUtf8(), std::nullopt},
        {"meta charset", "<meta charset=\"euc-jp\">" + encoded("EUC-JP", kJapanese), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> got = PageDecoder::unlabelledEncoding(c.body);
        EXPECT_EQ(got, c.expected);
        if (got) {
            // Read in the encoding named, the page gives the text the run gives it.
            EXPECT_EQ(PageDecoder::decode(c.body, "text/html; charset=" + *got),
                      PageDecoder::decode(c.body, "text/html"));
        }
    }
}

TEST(PageDecoderLabelTest, MapsLabelsAsBrowsersDo)
{
    struct Case
    {
        const char *label;
        const char *encoding;
    };
    const Case cases[] = {
        {"utf-8", "UTF-8"},
        {" UTF8\t", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"Shift_JIS", "windows-31j"},
        {"shift-jis", "windows-31j"},
        {"SJIS", "windows-31j"},
        {"x-sjis", "windows-31j"},
        {"MS_Kanji", "windows-31j"},
        {"ms932", "windows-31j"},
        {"cp932", "windows-31j"},
        {"csshiftjis", "windows-31j"},
        {"x-ms-cp932", "windows-31j"},
        {"windows-31j", "windows-31j"},
        {"euc-jp", "EUC-JP"},
        {"X-EUC-JP", "EUC-JP"},
        {"cseucpkdfmtjapanese", "EUC-JP"},
        {"iso-2022-jp", "ISO-2022-JP"},
        {"csISO2022JP", "ISO-2022-JP"},
        {"iso-8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"l1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"iso_8859-1", "windows-1252"},
        {"cp1252", "windows-1252"},
        {"cp819", "windows-1252"},
        {"ibm819", "windows-1252"},
        {"csisolatin1", "windows-1252"},
        {"iso-ir-100", "windows-1252"},
        {"x-cp1252", "windows-1252"},
        {"utf-16", "UTF-16LE"},
        {"UTF-16LE", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
        {"gb2312", "GBK"},
        {"euc-kr", "windows-949"},
        {"windows-1251", "windows-1251"},
        {" KOI8-R ", "koi8-r"},
        {"gb18030", "gb18030"},
        // The standard's own mappings.
        {"iso-8859-9", "windows-1254"},
        {"tis-620", "windows-874"},
        {"big5", "Big5-HKSCS"},
        {"koi8-ru", "koi8-u"},
        {"iso-8859-8-i", "iso-8859-8"},
        {"x-user-defined", "x-user-defined"},
        // Not the standard's, taken from a header all the same.
        {"cp932", "windows-31j"},
        {"x-ms-cp932", "windows-31j"},

        // No encoding, or one a page may not use.
        {"", ""},
        {"   ", ""},
        {"klingon", ""},
        {"utf-7", ""},
        {"utf-32", ""},
        {"hz-gb-2312", ""},
        {"iso-2022-kr", ""},
        {"replacement", ""},
        // Shifting encodings the converters know that could swallow a line end.
        {"iso2022jp2", ""},
        {"csISO2022JP2", ""},
        {"scsu", ""},
        {"bocu-1", ""},
        {"locale", ""},
        {"ibm037", ""}, // EBCDIC: ASCII bytes would read as other letters
        {"utf-8\x01", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PageDecoder::encodingForLabel(c.label), QByteArray(c.encoding));
    }
    // A NUL inside the label must not cut it short to a valid name.
    EXPECT_EQ(PageDecoder::encodingForLabel(QByteArrayView("utf-8\0zz", 8)), QByteArray());
}

// One label of each encoding of the standard: its converter exists and reads ASCII, CR, LF and
// TAB as themselves (UTF-16 aside).
TEST(PageDecoderLabelTest, EveryEncodingOfTheStandardHasAConverter)
{
    const QByteArray body = "<p>plain ASCII</p>\r\n\tend";
    for (const char *label :
         {"utf-8",         "ibm866",       "iso-8859-2",     "iso-8859-3",   "iso-8859-4",
          "iso-8859-5",    "iso-8859-6",   "iso-8859-7",     "iso-8859-8",   "iso-8859-8-i",
          "iso-8859-10",   "iso-8859-13",  "iso-8859-14",    "iso-8859-15",  "koi8-r",
          "koi8-u",        "macintosh",    "windows-874",    "windows-1250", "windows-1251",
          "windows-1252",  "windows-1253", "windows-1254",   "windows-1255", "windows-1256",
          "windows-1257",  "windows-1258", "x-mac-cyrillic", "gbk",          "gb18030",
          "big5",          "euc-jp",       "iso-2022-jp",    "shift_jis",    "euc-kr",
          "x-user-defined"}) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(PageDecoder::encodingForLabel(label).isEmpty());
        EXPECT_EQ(PageDecoder::decode(body, QByteArray("text/html; charset=") + label),
                  QString::fromLatin1(body));
    }
}

// A page that names the replacement encoding is read as one that names none; x-user-defined
// reads the bytes 80 to FF as U+F780 to U+F7FF.
TEST(PageDecoderLabelTest, ReplacementAndUserDefinedEncodings)
{
    EXPECT_EQ(PageDecoder::decode("<meta charset=iso-2022-kr>" + kEucNihongo, {}),
              QStringLiteral("<meta charset=iso-2022-kr>日本語"));
    EXPECT_EQ(PageDecoder::decode(kEucNihongo, "text/html; charset=hz-gb-2312"),
              QStringLiteral("日本語"));
    EXPECT_EQ(PageDecoder::decode("<?xml encoding='x-user-defined'?>a\x80\xFF", {}),
              QStringLiteral("<?xml encoding='x-user-defined'?>a\uF780\uF7FF"));
    EXPECT_EQ(PageDecoder::decode("a\x80\xFF", "text/html; charset=x-user-defined"),
              QStringLiteral("a\uF780\uF7FF"));
    // A label of the standard whose converter this system lacks (iso-8859-16 may be one) is
    // read as if it named none, never as an empty page.
    EXPECT_EQ(PageDecoder::decode("<meta charset=iso-8859-16>ab", {}),
              QStringLiteral("<meta charset=iso-8859-16>ab"));
    EXPECT_EQ(PageDecoder::decode("ab", "text/html; charset=iso-8859-16"), QStringLiteral("ab"));
    // From a <meta> it means windows-1252.
    EXPECT_EQ(PageDecoder::decode("<meta charset=x-user-defined>\x80", {}),
              QStringLiteral("<meta charset=x-user-defined>€"));
}

TEST(PageDecoderFallbackTest, UndecodableBytesStillGiveTheReadableText)
{
    // Neither UTF-8, nor EUC-JP (0x93 leads), nor clean Shift_JIS (0xFF): the lossy last resort
    // keeps everything that can be read.
    const QByteArray body = encoded("Shift_JIS", QStringLiteral("日本")) + "\xFF\r\n\x81\tend";
    const QString text = PageDecoder::decode(body, QByteArray());
    EXPECT_TRUE(text.startsWith(QStringLiteral("日本"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\tend"))) << text.toStdString();
}

// Each step of the guess reads the whole body; a page of ten megabytes must still be quick. The
// EUC-JP body passes the UTF-8 test only at its first non-ASCII byte, then the EUC-JP byte test
// and the EUC-JP decoding; the Shift_JIS one goes on to windows-31j.
TEST(PageDecoderFallbackTest, LargeBodiesDecodeInLinearTime)
{
    const QString line = QStringLiteral("日本語のテキストです。ひらがなとカタカナ。\r\n");
    for (const char *encoding : {"EUC-JP", "Shift_JIS"}) {
        SCOPED_TRACE(encoding);
        const QByteArray encodedLine = encoded(encoding, line);
        const qsizetype lines = 10 * 1024 * 1024 / encodedLine.size() + 1;
        const QByteArray body = encodedLine.repeated(lines);
        QElapsedTimer timer;
        timer.start();
        const QString text = PageDecoder::decode(body, QByteArray());
        // Generous, so that a sanitizer build passes; a quadratic step would take minutes.
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(text.size(), line.size() * lines);
        EXPECT_TRUE(text.endsWith(line));
    }
}

// UTF-8 pages are read by a loop of our own; it must read them exactly as the standard's decoder
// does: overlong forms, surrogates, code points past U+10FFFF, cut-off and stray continuation
// bytes, at every place in a run of ASCII long enough for the sixteen-at-a-time path, and at the
// end of a body, where fewer than sixteen bytes are left.
TEST(PageDecoderUtf8Test, ReadsEveryBodyAsTheStandardsDecoder)
{
    const QByteArray pieces[] = {"a",
                                 "abcdefgh",
                                 "0123456789abcdef",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                 "\xE0\xA0\x80",
                                 "\xED\x9F\xBF",
                                 "\xEE\x80\x80",
                                 "\xEF\xBF\xBF",
                                 "\r\n\t",
                                 QByteArray(1, '\0'),
                                 "\xC3\xA9",
                                 "\xE6\x97\xA5",
                                 "\xF0\x9F\x98\x80",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xEF\xBB\xBF",
                                 "\xC0\xAF",
                                 "\xE0\x80\xAF",
                                 "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80",
                                 "\xF5\x80\x80\x80",
                                 "\x80",
                                 "\xE6\x97",
                                 "\xFF"};
    std::mt19937 random(1220);
    for (int round = 0; round < 4000; ++round) {
        QByteArray body;
        const int count = 1 + int(random() % 16);
        for (int p = 0; p < count; ++p)
            body += pieces[random() % std::size(pieces)];
        // A byte-order mark in front is taken off first, as for every page.
        const QString expected = ReferenceDecoders::utf8(
            body.startsWith("\xEF\xBB\xBF") ? QByteArrayView(body).sliced(3) : body);
        ASSERT_EQ(PageDecoder::decode(body, "text/html; charset=utf-8"), expected)
            << body.toHex(' ').toStdString();
    }
}

// In ISO-2022-JP a CR, LF or TAB inside a two-byte run is an error, as browsers read it (the
// run goes on after it); between runs, or in the one-byte sets, each comes through.
TEST(PageDecoderIso2022JpTest, LineEndsAndTabsReadAsBrowsersReadThem)
{
    const struct
    {
        const char *name;
        QByteArray body;
        QString text;
    } cases[] = {
        {"pair cut by CR LF", "\x1B$BF|K\r\n\x1B(B", QStringLiteral("日\uFFFD\uFFFD")},
        {"TAB between kanji", "\x1B$BF|\tF|\x1B(B", QStringLiteral("日\uFFFD日")},
        {"TAB first in kanji", "\x1B$B\tF|\x1B(B", QStringLiteral("\uFFFD日")},
        {"TAB in half-width kana", "\x1B(I1\t2\x1B(B", QStringLiteral("ｱ\uFFFDｲ")},
        {"line end inside a run", "\x1B$BF|\nF|\x1B(B", QStringLiteral("日\uFFFD日")},
        {"line end between runs", "\x1B$BF|\x1B(B\n\x1B$BF|\x1B(B", QStringLiteral("日\n日")},
        {"clean lines", "\x1B$BF|K\\\x1B(B\r\nabc\r\n", QStringLiteral("日本\r\nabc\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageDecoder::decode(c.body, "text/html; charset=iso-2022-jp"), c.text);
        // The same when the encoding is guessed from the escapes.
        EXPECT_EQ(PageDecoder::decode(c.body, "text/html"), c.text);
    }
}

} // namespace
