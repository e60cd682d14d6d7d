// SPDX-License-Identifier: MIT
#include "base/Decoders.h"

#include "CodecData.h"
#include "support/ReferenceDecoders.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

// Runs the same bytes through the program's decoders and through plain reference decoders fed from
// the codec data files, and expects the same UTF-16 text. The inputs go from exhaustive pairs and
// triples to random pages, then to runs with faults at each position, where the block code is also
// held against the one-character code. Tables of expected text cover ISO-2022-JP, Windows-1252 and
// single error cases. Bytes and text are printed as hex, since much of what is compared cannot be
// read on a terminal.
std::string shown(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex(' ').toStdString();
}

// Compared and printed as UTF-16 code units, so a surrogate pair shows as two numbers, and lone
// surrogates and controls stay visible.
std::string units(const QString &text)
{
    std::string out;
    for (const QChar c : text) {
        // Four hex digits, a space and the closing NUL take six of the eight bytes; a QChar is
        // never above FFFF.
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04X ", c.unicode());
        out += unit;
    }
    return out;
}

using Decode = std::function<QString(QByteArrayView, bool &)>;

// The two sides of a comparison. The reference has no `clean` flag: whether it met an error is
// read from U+FFFD in its text.
struct Codec
{
    const char *name;
    Decode program;
    std::function<QString(QByteArrayView)> reference;
};

// Every byte pair, on its own, followed by an ASCII byte (which no error may take with it) and
// behind a run of ASCII long enough for the sixteen-byte path; and the program's `clean` says
// whether the standard's decoder met an error.
TEST(DecodersTest, EveryBytePairReadsAsTheStandardsDecoder)
{
    const QMap<uint, uint> jis0208 = CodecData::jis0208();
    const QMap<uint, uint> jis0212 = CodecData::jis0212();
    const Codec codecs[] = {
        {"Shift_JIS",
         Decoders::shiftJis,
         [&](QByteArrayView b) {
             return ReferenceDecoders::shiftJis(b, jis0208);
         }},
        {"EUC-JP",
         Decoders::eucJp,
         [&](QByteArrayView b) {
             return ReferenceDecoders::eucJp(b, jis0208, jis0212);
         }},
        {"UTF-8",
         Decoders::utf8,
         [](QByteArrayView b) {
             return ReferenceDecoders::utf8(b);
         }},
    };
    // Seventeen is one block of sixteen and one byte more, so the pair starts inside the second
    // block and has more than a block of ASCII after it.
    const QByteArray asciiRun(17, 'x');
    for (const Codec &codec : codecs) {
        SCOPED_TRACE(codec.name);
        int failures = 0;
        // Stops after about ten failures, so that a broken table does not print thousands. A pair
        // has three inputs, so the count can end a little above ten.
        for (int pair = 0; pair < 0x10000 && failures < 10; ++pair) {
            // The high byte comes first: 0x8140 is 81 40. The length is given to QByteArray below
            // because either byte may be zero.
            const char two[] = {char(pair >> 8), char(pair & 0xFF)};
            const QByteArray bytes(two, 2);
            for (const QByteArray &input : {bytes, bytes + "A", asciiRun + bytes + asciiRun}) {
                bool clean = false;
                const QString got = codec.program(input, clean);
                const QString expected = codec.reference(input);
                // Equal is the failure here: `clean` has to be the opposite of "the expected text
                // has U+FFFD". This holds because none of these inputs spells U+FFFD itself, which
                // takes three bytes in UTF-8.
                if (got != expected || clean == expected.contains(QChar(0xFFFD))) {
                    ADD_FAILURE() << shown(input) << ": " << units(got) << "(clean " << clean
                                  << "), the standard: " << units(expected);
                    ++failures;
                }
            }
        }
    }
}

// EUC-JP's three-byte characters (8F, then two of JIS X 0212), and UTF-8's three- and
// four-byte ones around the edges of their ranges.
TEST(DecodersTest, EveryThreeByteSequenceReadsAsTheStandardsDecoder)
{
    const QMap<uint, uint> jis0208 = CodecData::jis0208();
    const QMap<uint, uint> jis0212 = CodecData::jis0212();
    int failures = 0;
    // Compares the text alone, not `clean`. The count goes up on a mismatch only, and the first
    // ten are printed while the loops run on to the end.
    const auto check = [&](const char *name,
                           const QByteArray &input,
                           const QString &got,
                           const QString &expected) {
        if (got != expected && failures++ < 10)
            ADD_FAILURE() << name << " " << shown(input) << ": " << units(got)
                          << ", the standard: " << units(expected);
    };
    bool clean = false;
    // The two bytes after 8F, high byte first: tail 0xB0A1 gives 8F B0 A1. Tails that are no JIS X
    // 0212 pair are tried as well, for the number and place of their errors.
    for (int tail = 0; tail < 0x10000; ++tail) {
        const QByteArray input = QByteArray("\x8F") + char(tail >> 8) + char(tail & 0xFF);
        check("EUC-JP",
              input,
              Decoders::eucJp(input, clean),
              ReferenceDecoders::eucJp(input, jis0208, jis0212));
    }
    // Both sides of each limit on what may follow a lead byte: 7F/80 and BF/C0 for continuation
    // bytes in general, 9F/A0 for the second byte after E0 and ED, 8F/90 for the one after F0 and
    // F4. The rest are ASCII, lead bytes and bytes that UTF-8 never uses.
    const uchar edges[] = {0x00,
                           0x41,
                           0x7F,
                           0x80,
                           0x8F,
                           0x90,
                           0x9F,
                           0xA0,
                           0xBF,
                           0xC0,
                           0xC2,
                           0xE0,
                           0xED,
                           0xF0,
                           0xF4,
                           0xF5,
                           0xFF};
    // E0 to EF lead three bytes and F0 to F4 four. With seventeen edges in three places that is 21
    // * 4913, or 103173 inputs.
    for (int lead = 0xE0; lead <= 0xF4; ++lead) {
        for (const uchar a : edges) {
            for (const uchar b : edges) {
                for (const uchar c : edges) {
                    // After a three-byte lead, c is already the byte behind the character, so it
                    // tests what an error leaves unread. The closing "A" does the same for
                    // four-byte leads.
                    const QByteArray input
                        = QByteArray(1, char(lead)) + char(a) + char(b) + char(c) + "A";
                    check("UTF-8",
                          input,
                          Decoders::utf8(input, clean),
                          ReferenceDecoders::utf8(input));
                }
            }
        }
    }
}

// Random pages of characters, bad bytes and ASCII runs of every length: where blocks begin and
// end, and what stands next to them, must not show.
TEST(DecodersTest, MixedPagesReadAsTheStandardsDecoder)
{
    const QMap<uint, uint> jis0208 = CodecData::jis0208();
    const QMap<uint, uint> jis0212 = CodecData::jis0212();
    // Characters of all three encodings in one list, and each page goes to all three decoders: E6
    // 97 A5 is one character in UTF-8 and something else in the other two. The zero byte needs the
    // sized constructor, as a "\0" literal would give an empty array.
    const QByteArray pieces[] = {"a",
                                 "0123456789abcdef",
                                 "\r\n\t",
                                 QByteArray(1, '\0'),
                                 "\x93\xfa\x96\x7b",
                                 "\x82\xa0",
                                 "\xb1",
                                 "\x81",
                                 "\xa4\xa2",
                                 "\x8e\xb1",
                                 "\x8f\xb0\xa1",
                                 "\xe6\x97\xa5",
                                 "\xf0\x9f\x98\x80",
                                 "\xc3\xa9",
                                 "\xed\xa0\x80",
                                 "\x80",
                                 "\xff",
                                 "\xfd\xfe",
                                 "\xa0"};
    // A fixed seed, and mt19937 gives the same numbers on every platform, so a failing page comes
    // back on the next run.
    std::mt19937 random(20260102);
    for (int round = 0; round < 3000; ++round) {
        QByteArray page;
        // One to 24 pieces a page, drawn with repeats, so ASCII runs build up to varying lengths
        // and characters start at odd and even offsets.
        for (int p = 1 + int(random() % 24); p > 0; --p)
            page += pieces[random() % std::size(pieces)];
        bool clean = false;
        // Compared as hex so that the message shows code units. The first page that differs ends
        // the test, with its bytes printed.
        ASSERT_EQ(units(Decoders::shiftJis(page, clean)),
                  units(ReferenceDecoders::shiftJis(page, jis0208)))
            << shown(page);
        ASSERT_EQ(units(Decoders::eucJp(page, clean)),
                  units(ReferenceDecoders::eucJp(page, jis0208, jis0212)))
            << shown(page);
        ASSERT_EQ(units(Decoders::utf8(page, clean)), units(ReferenceDecoders::utf8(page)))
            << shown(page);
    }
}

// Switches the decoders to their one-character code for as long as it lives.
class PortableCode
{
public:
    PortableCode() { Decoders::detail::usePortableCode(true); }
    // Sets the block code back on whatever was set before, so two of these must not overlap: the
    // end of the inner one would end the outer one too.
    ~PortableCode() { Decoders::detail::usePortableCode(false); }
    // A copy would switch the block code back on when it died, while the first object was still
    // meant to hold it off.
    PortableCode(const PortableCode &) = delete;
    PortableCode &operator=(const PortableCode &) = delete;
};

// The block code against the one-character code and the standard on the same bytes: runs of
// characters of every length from 0 to 64 bytes (cut anywhere, a character too), with each kind
// of fault written over them and put between them at every position, so that a fault lands in
// every place of a block and every block boundary meets one.
TEST(DecodersTest, BlockCodeReadsAsTheSingleSteps)
{
    const QMap<uint, uint> jis0208 = CodecData::jis0208();
    const QMap<uint, uint> jis0212 = CodecData::jis0212();
    // The name is more than a label: decodeBoth picks the decoder and the reference by it, and
    // takes any name but "UTF-8" and "Shift_JIS" for EUC-JP.
    struct Run
    {
        const char *name;
        QByteArray bytes;
        std::vector<QByteArray> faults;
    };
    // The edges of the three-byte range next to common kanji and kana.
    const QByteArray utf8Run = QByteArray::fromHex(
        "e697a5e69cace8aa9ee381afe0a080efbfbfed9fbfee8080e38182e383b3e8b1a1e5ad97e5b7a5e4b8ad"
        "e69687e7a9bae3808ee3808fe69c88e781abe6b0b4");
    // The runs are repeated because up to 64 bytes are cut from them, and first() needs that many.
    // The UTF-8 one is 21 characters of three bytes, 63 in all, so once would be a byte too short;
    // the other two have 22 bytes, 88 when repeated four times.
    const Run runs[] = {
        {"UTF-8",
         utf8Run.repeated(2),
         {"A",
          "\x80",
          "\xbf",
          "\xff",
          "\xc3\xa9",
          "\xe0\x80\x80",
          "\xe0\x9f\xbf",
          "\xed\xa0\x80",
          "\xed\xbf\xbf",
          "\xe6\x97",
          "\xf0\x9f\x98\x80",
          "\xe6\x41\xa5",
          QByteArray(1, '\0')}},
        {"Shift_JIS",
         QByteArray::fromHex("93fa967b8cea82cd82a082f1837e8145889f98728e9a").repeated(4),
         {"A", "\x80", "\xa0", "\xb1", "\x81", "\x82\x41", "\xfd", "\xf0\x40", "\x85\x40"}},
        {"EUC-JP",
         QByteArray::fromHex("c6fccbdcb8eca4cfa4a2a4f3a5dfa1a6b0a1ecf2bbfa").repeated(4),
         {"A",
          "\x80",
          "\x8e\xb1",
          "\x8f\xb0\xa1",
          "\x8f\xa2\xaf",
          "\xa1",
          "\xa9\xa1",
          "\xa4\x41",
          "\xff"}},
    };
    // Decodes the same bytes with the blocks, with single steps and with the reference, and
    // returns whether all agree. It reports a mismatch itself, so callers need only count.
    const auto decodeBoth = [&](const char *name, const QByteArray &bytes) {
        const auto decode = [name](const QByteArray &b, bool &clean) {
            if (std::strcmp(name, "UTF-8") == 0)
                return Decoders::utf8(b, clean);
            if (std::strcmp(name, "Shift_JIS") == 0)
                return Decoders::shiftJis(b, clean);
            return Decoders::eucJp(b, clean);
        };
        bool blockClean = false;
        const QString block = decode(bytes, blockClean);
        // Called for the bytes of all three encodings, so it also sees much that is not UTF-8. Its
        // answer is compared between the two kinds of code, not with the reference.
        const std::optional<QString> blockValid = Decoders::validUtf8(bytes);
        bool singleClean = false;
        QString single;
        std::optional<QString> singleValid;
        {
            // The inner scope ends the switch before the next call, which would otherwise compare
            // the single steps with themselves.
            const PortableCode portable;
            single = decode(bytes, singleClean);
            singleValid = Decoders::validUtf8(bytes);
        }
        const QString standard = std::strcmp(name, "UTF-8") == 0 ? ReferenceDecoders::utf8(bytes)
                                 : std::strcmp(name, "Shift_JIS") == 0
                                     ? ReferenceDecoders::shiftJis(bytes, jis0208)
                                     : ReferenceDecoders::eucJp(bytes, jis0208, jis0212);
        // Taking U+FFFD in the reference's text as the sign of an error works because no input
        // holds the character itself: it would be EF BF BD, and BD occurs neither in the UTF-8 run
        // nor in its faults.
        const bool same = block == single && block == standard && blockClean == singleClean
                          && blockClean == !standard.contains(QChar(0xFFFD))
                          && blockValid == singleValid;
        if (!same)
            ADD_FAILURE() << name << " " << shown(bytes) << ": blocks " << units(block) << "(clean "
                          << blockClean << "), single steps " << units(single) << "(clean "
                          << singleClean << "), the standard " << units(standard);
        return same;
    };
    for (const Run &run : runs) {
        int failures = 0;
        // The limit of ten is looked at between lengths, not inside one, so the positions of a
        // length are all tried even when it is passed.
        for (qsizetype length = 0; length <= 64 && failures < 10; ++length) {
            // The cut ignores character ends: 64 bytes of the UTF-8 run are 21 characters and a
            // lone lead byte, which has to read as one error at the end.
            const QByteArray bytes = run.bytes.first(length);
            failures += decodeBoth(run.name, bytes) ? 0 : 1;
            // Runs up to the length itself, which puts the fault behind the last byte.
            for (qsizetype at = 0; at <= length; ++at) {
                for (const QByteArray &fault : run.faults) {
                    QByteArray over = bytes;
                    // Near the end the fault reaches past the run and makes it longer: three bytes
                    // written at 1 over a run of two give four. Elsewhere the length stays and the
                    // bytes behind the fault keep their places.
                    over.replace(at, fault.size(), fault);
                    QByteArray between = bytes;
                    // Here the bytes behind the fault move by its size, so the same characters
                    // meet the block boundaries at other offsets than in `over`.
                    between.insert(at, fault);
                    failures += decodeBoth(run.name, over) ? 0 : 1;
                    failures += decodeBoth(run.name, between) ? 0 : 1;
                }
            }
        }
    }
}

// ISO-2022-JP's JIS X 0208 run: every pair of bytes is the index's character or one error, and
// the byte after it is read as it stands.
TEST(DecodersTest, EveryIso2022JpPairReadsAsTheIndex)
{
    const QMap<uint, uint> jis0208 = CodecData::jis0208();
    int failures = 0;
    for (int lead = 0; lead < 0x100 && failures < 10; ++lead) {
        for (int trail = 0; trail < 0x100 && failures < 10; ++trail) {
            // 1B starts an escape sequence instead of standing for half of a pair, so it does not
            // fit the expectation below.
            if (lead == 0x1B || trail == 0x1B)
                continue;
            // ESC $ B switches to JIS X 0208. The input ends right after the pair, with no escape
            // back to ASCII.
            const QByteArray input = QByteArray("\x1B$B") + char(lead) + char(trail);
            QString expected;
            const bool leadOk = lead >= 0x21 && lead <= 0x7E;
            const bool trailOk = trail >= 0x21 && trail <= 0x7E;
            // Rows of 94, both bytes counted from 21: 30 21 is 15 * 94 + 0, pointer 1410, and 7E
            // 7E is the last, 8835. Outside that range the number means nothing, so both bytes are
            // checked before it is looked up.
            const uint pointer = uint((lead - 0x21) * 94 + trail - 0x21);
            if (leadOk && trailOk && jis0208.contains(pointer))
                ReferenceDecoders::append(expected, jis0208.value(pointer));
            else if (leadOk)
                expected = QStringLiteral("\uFFFD");
            else // the first byte is an error, the second one too or a lead cut off at the end
                expected = QString(2, QChar(0xFFFD));
            bool clean = true;
            const QString got = Decoders::iso2022Jp(input, clean);
            if (got != expected && failures++ < 10)
                ADD_FAILURE() << shown(input) << ": " << units(got)
                              << ", the index: " << units(expected);
        }
    }
}

TEST(DecodersTest, Windows1252ReadsEveryByteAsTheIndex)
{
    const QMap<uint, uint> index = CodecData::windows1252();
    // A pointer that is not in the map would read as 0 and quietly make U+0000 the expected
    // character, so the index must be whole before it is used.
    ASSERT_EQ(index.size(), 128);
    QByteArray all;
    QString expected;
    for (int b = 0; b < 0x100; ++b) {
        all += char(b);
        // The index starts at byte 80: that byte is pointer 0, FF is pointer 127. Bytes below 80
        // are ASCII and not in it.
        expected += QChar(b < 0x80 ? uint(b) : index.value(uint(b - 0x80)));
    }
    EXPECT_EQ(units(Decoders::windows1252(all)), units(expected));
    // The same bytes again, now twenty places further on and behind a run of ASCII.
    EXPECT_EQ(units(Decoders::windows1252(QByteArray(20, 'x') + all)),
              units(QString(20, u'x') + expected));
}

// The errors in which the converters the program used before read pages otherwise than a
// browser: each case is what the standard's decoder gives.
TEST(DecodersTest, ErrorsReadAsBrowsersReadThem)
{
    const auto hex = [](const char *digits) {
        return QByteArray::fromHex(digits);
    };
    struct Case
    {
        const char *name;
        Decode decode;
        QByteArray bytes;
        QString text;
    };
    // Decoders::utf16 takes the byte order as an extra argument, true for big-endian; the two
    // wrappers give it the shape that the table's decode field needs.
    const auto utf16le = [](QByteArrayView b, bool &c) {
        return Decoders::utf16(b, false, c);
    };
    const auto utf16be = [](QByteArrayView b, bool &c) {
        return Decoders::utf16(b, true, c);
    };
    // The expected text fixes how many errors there are as well as where. E6 97 E6 97 is two, one
    // for each cut character, but ED A0 80 is three, since A0 may not follow ED and so no byte
    // joins another. The user-defined area has ten lead bytes of 188 characters, so F9 FC is the
    // last of 1880: E000 + 1879 is E757.
    const Case cases[] = {
        {"Shift_JIS: ASCII after an unassigned pair",
         Decoders::shiftJis,
         hex("8241"),
         QStringLiteral("\uFFFDA")},
        {"Shift_JIS: LF after a lead byte",
         Decoders::shiftJis,
         hex("810a"),
         QStringLiteral("\uFFFD\n")},
        {"Shift_JIS: a lead byte at the end",
         Decoders::shiftJis,
         hex("6181"),
         QStringLiteral("a\uFFFD")},
        {"Shift_JIS: a bad byte is U+FFFD, not U+001A",
         Decoders::shiftJis,
         hex("a0fdfeff"),
         QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"Shift_JIS: controls are themselves",
         Decoders::shiftJis,
         hex("1a1c7f80"),
         QStringLiteral("\x1a\x1c\x7f\u0080")},
        {"Shift_JIS: user-defined area",
         Decoders::shiftJis,
         hex("f040f9fc"),
         QStringLiteral("\uE000\uE757")},
        {"CP932 file text: Windows' single bytes",
         Decoders::cp932,
         hex("a0fdfeff8241"),
         QStringLiteral("\uF8F0\uF8F1\uF8F2\uF8F3\uFFFDA")},
        {"EUC-JP: C1 bytes are errors",
         Decoders::eucJp,
         hex("808d90a0"),
         QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"EUC-JP: one bad pair is one error",
         Decoders::eucJp,
         hex("a1ff"),
         QStringLiteral("\uFFFD")},
        {"EUC-JP: ASCII after a lead", Decoders::eucJp, hex("a441"), QStringLiteral("\uFFFDA")},
        {"EUC-JP: 8E E0 to E2 are no kana",
         Decoders::eucJp,
         hex("8ee08ee18ee2"),
         QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {"EUC-JP: 8F F3 A1 to B7 are no characters",
         Decoders::eucJp,
         hex("8ff3a18ff3b7"),
         QStringLiteral("\uFFFD\uFFFD")},
        {"EUC-JP: a pair cut off at the end",
         Decoders::eucJp,
         hex("61a4"),
         QStringLiteral("a\uFFFD")},
        {"EUC-JP: a triple cut off at the end",
         Decoders::eucJp,
         hex("8fb0"),
         QStringLiteral("\uFFFD")},
        {"ISO-2022-JP: LF inside a two-byte run",
         Decoders::iso2022Jp,
         "\x1B$BF|\nF|\x1B(B",
         QStringLiteral("日\uFFFD日")},
        {"ISO-2022-JP: CR LF cutting a pair",
         Decoders::iso2022Jp,
         "\x1B$BF|K\r\n\x1B(B",
         QStringLiteral("日\uFFFD\uFFFD")},
        {"ISO-2022-JP: an unknown escape",
         Decoders::iso2022Jp,
         "a\x1B(Hb",
         QStringLiteral("a\uFFFD(Hb")},
        {"ISO-2022-JP: ESC $ ( D is no escape",
         Decoders::iso2022Jp,
         "\x1B$(D",
         QStringLiteral("\uFFFD$(D")},
        {"ISO-2022-JP: two escapes in a row",
         Decoders::iso2022Jp,
         "\x1B(J\x1B(Ba",
         QStringLiteral("\uFFFDa")},
        {"ISO-2022-JP: Roman and katakana",
         Decoders::iso2022Jp,
         "\x1B(J\\~\x1B(I12\x1B(B\\",
         QStringLiteral("\u00A5\u203Eｱｲ\\")},
        {"ISO-2022-JP: an escape cut off",
         Decoders::iso2022Jp,
         "a\x1B$",
         QStringLiteral("a\uFFFD$")},
        {"ISO-2022-JP: a pair cut off", Decoders::iso2022Jp, "\x1B$BF", QStringLiteral("\uFFFD")},
        {"ISO-2022-JP: eight-bit byte", Decoders::iso2022Jp, "a\xB1", QStringLiteral("a\uFFFD")},
        {"UTF-8: a cut sequence is one error",
         Decoders::utf8,
         hex("e697e697"),
         QStringLiteral("\uFFFD\uFFFD")},
        {"UTF-8: cut at the end", Decoders::utf8, hex("61f09f98"), QStringLiteral("a\uFFFD")},
        {"UTF-8: a surrogate is three errors",
         Decoders::utf8,
         hex("eda080"),
         QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {"UTF-16LE: a lone high surrogate", utf16le, hex("00d86100"), QStringLiteral("\uFFFDa")},
        {"UTF-16LE: a lone low surrogate", utf16le, hex("00dc6100"), QStringLiteral("\uFFFDa")},
        {"UTF-16LE: a pair", utf16le, hex("3dd800de"), QStringLiteral("😀")},
        {"UTF-16LE: an odd byte at the end", utf16le, hex("610062"), QStringLiteral("a\uFFFD")},
        {"UTF-16BE: a high surrogate and an odd byte",
         utf16be,
         hex("0061d83d00"),
         QStringLiteral("a\uFFFD")},
        {"UTF-16BE: a high surrogate before a high one",
         utf16be,
         hex("d83dd83dde00"),
         QStringLiteral("\uFFFD😀")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so a decoder that leaves the flag untouched fails in the cases with an
        // error.
        bool clean = true;
        const QString text = c.decode(c.bytes, clean);
        EXPECT_EQ(units(text), units(c.text)) << shown(c.bytes);
        // No case has U+FFFD as a real character in its input, so its presence in the expected
        // text stands for an error.
        EXPECT_EQ(clean, !c.text.contains(QChar(0xFFFD)));
    }
}

} // namespace
