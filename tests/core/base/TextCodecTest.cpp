// SPDX-License-Identifier: MIT
#include "base/TextCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include "CodecData.h"

#include <random>

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

std::string shown(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

struct RoundTrip
{
    const char *name;
    QString text;
    QByteArray bytes;
};

// The CP932 mappings that differ from plain Shift_JIS are the ones list files and output files
// depend on: the wave dash, the backslash and NEC's circled numbers.
TEST(TextCodecTest, Cp932RoundTripsJapaneseText)
{
    const TextCodec codec(TextCodec::kDefaultName);
    ASSERT_TRUE(codec.isValid());
    const RoundTrip cases[] = {
        {"kanji and kana",
         QStringLiteral("日本語のテキスト"),
         hex("93fa967b8cea82cc8365834c83588367")},
        {"wave dash", QStringLiteral("～"), hex("8160")},
        {"backslash stays a backslash", QStringLiteral("C:\\dir\\a.txt"), "C:\\dir\\a.txt"},
        {"tilde stays a tilde", QStringLiteral("~user"), "~user"},
        {"NEC special characters", QStringLiteral("①②Ⅰ㈱"), hex("874087418754878a")},
        {"IBM extension kanji", QStringLiteral("髙﨑"), hex("fbfcfab1")},
        {"half-width katakana", QStringLiteral("ｱｲｳ"), hex("b1b2b3")},
        {"line breaks and tabs", QStringLiteral("a\r\nb\tc\n"), "a\r\nb\tc\n"},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codec.encode(c.text), c.bytes) << shown(codec.encode(c.text));
        EXPECT_EQ(codec.decode(c.bytes), c.text);
    }
}

// A character that neither Windows' table nor its best fit holds is "?" in the file, exactly one
// per character.
TEST(TextCodecTest, Cp932WritesQuestionMarkForMissingCharacters)
{
    const TextCodec codec(TextCodec::kDefaultName);
    const RoundTrip cases[] = {
        {"euro sign", QStringLiteral("a€b"), "a?b"},
        {"private use character", QStringLiteral("\uF86F2024"), "?2024"},
        {"emoji is one character", QStringLiteral("x😀y"), "x?y"},
        {"several in a row", QStringLiteral("€\uF86F😀"), "???"},
        {"next to Japanese", QStringLiteral("値€"), hex("926c") + "?"},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codec.encode(c.text), c.bytes) << shown(codec.encode(c.text));
    }
}

// Long texts are converted in pieces; a missing character at a piece's edge, or a surrogate
// pair across one, must come out the same as in a short text.
TEST(TextCodecTest, Cp932MissingCharactersInLongTextAtEveryPosition)
{
    const TextCodec codec(TextCodec::kDefaultName);
    for (const qsizetype at : {0, 1, 254, 255, 256, 257, 511, 600}) {
        SCOPED_TRACE(at);
        QString text;
        QByteArray expected;
        for (qsizetype i = 0; i < 700; ++i) {
            if (i == at) {
                text += QStringLiteral("😀"); // two UTF-16 units
                expected += '?';
                ++i;
            } else if (i == at + 40) {
                text += QStringLiteral("€");
                expected += '?';
            } else if (i % 3 == 0) {
                text += QStringLiteral("語");
                expected += hex("8cea");
            } else {
                text += QLatin1Char(char('a' + i % 26));
                expected += char('a' + i % 26);
            }
        }
        const QByteArray encoded = codec.encode(text);
        EXPECT_EQ(encoded, expected);
        EXPECT_EQ(encoded.count('?'), 2);
    }
}

TEST(TextCodecTest, Utf8CodecRoundTripsEverything)
{
    const TextCodec codec("UTF-8");
    ASSERT_TRUE(codec.isValid());
    const QString text = QStringLiteral("日本語 € © 😀 ～ \\ \r\n\t");
    const QByteArray bytes = text.toUtf8();
    EXPECT_EQ(codec.encode(text), bytes);
    EXPECT_EQ(codec.decode(bytes), text);
}

// The letters, line breaks and tabs of a text, in order: what a bad byte must never take away.
QString lettersAndBreaks(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if ((c >= u'a' && c <= u'z') || c == u'\r' || c == u'\n' || c == u'\t')
            kept += c;
    }
    return kept;
}

TEST(TextCodecTest, DecodingBadBytesKeepsTheRest)
{
    struct Case
    {
        const char *codec;
        QByteArray bytes;
        const char *what;
    };
    const Case cases[] = {
        {"windows-31j", hex("61ff62"), "a byte no character starts with"},
        {"windows-31j", hex("61854062"), "an unassigned double-byte code"},
        {"windows-31j", hex("61810a62"), "a lead byte followed by LF"},
        {"windows-31j", hex("61810d8109620d0a"), "lead bytes followed by CR and TAB"},
        {"UTF-8", hex("61c32862"), "a lead byte followed by ASCII"},
        {"UTF-8", hex("61eda08062"), "an encoded surrogate"},
        {"UTF-8", hex("61e3810a62"), "a sequence cut short by LF"},
        {"EUC-JP", hex("61a4ff62"), "a bad trail byte"},
        {"EUC-JP", hex("61a409620d"), "a lead byte followed by TAB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + ", " + c.what + ": " + shown(c.bytes));
        const TextCodec codec(c.codec);
        ASSERT_TRUE(codec.isValid());
        const QString text = codec.decode(c.bytes);
        const QString expected = lettersAndBreaks(QString::fromLatin1(c.bytes));
        EXPECT_EQ(lettersAndBreaks(text), expected);
        // The bad bytes leave a mark rather than vanish.
        EXPECT_GT(text.size(), expected.size());
    }
}

TEST(TextCodecTest, NamesThatAreNoEncodingGiveAnInvalidCodec)
{
    EXPECT_FALSE(TextCodec("").isValid());
    EXPECT_FALSE(TextCodec("no-such-encoding").isValid());
    EXPECT_TRUE(TextCodec("EUC-JP").isValid());
    // The tests run with MORVANE_CODEPAGE empty: the default applies.
    EXPECT_EQ(TextCodec::fileText().name(), QByteArray(TextCodec::kDefaultName));
}

// Character by character, each through a converter of its own, "?" where it has no bytes: the
// plain reading of what encoding a text means in a code page without shift states.
QByteArray encodedCharByChar(const QByteArray &codec, const QString &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len
            = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                               : 1;
        QStringEncoder one(codec.constData(), QStringConverter::Flag::Stateless);
        const QByteArray bytes = one.encode(QStringView(text).sliced(i, len));
        out += one.hasError() ? QByteArray("?") : bytes;
        i += len;
    }
    return out;
}

// Character by character, from Windows' table for code page 932 (best fit included) and the four
// JIS X 0208 forms; "?" for the rest.
QByteArray cp932CharByChar(const QMap<uint, uint> &table, const QString &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint c = text[i].unicode();
        const uint added = c == 0x301C   ? 0x8160
                           : c == 0x2212 ? 0x817C
                           : c == 0x2016 ? 0x8161
                           : c == 0x2014 ? 0x815C
                                         : 0;
        const uint bytes = added != 0 ? added : table.value(c, 0xFFFF);
        if (bytes == 0xFFFF) {
            out += '?';
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            continue;
        }
        if (bytes > 0xFF)
            out += char(bytes >> 8);
        out += char(bytes & 0xFF);
    }
    return out;
}

// Long ASCII stretches are copied past the converter, blocks of eight units at a time, and the
// code pages' characters are looked up one by one; the bytes must not show it, wherever the
// stretches and blocks begin and end and whatever stands next to them: Japanese, characters the
// code page lacks, surrogate pairs and halves of one, C0 controls, DEL, units just above ASCII
// or whose low byte is ASCII, best-fit characters.
TEST(TextCodecTest, MixedTextsEncodeAsCharacterByCharacter)
{
    const QString pieces[] = {QStringLiteral("a"),
                              QStringLiteral(" "),
                              QStringLiteral("\r\n"),
                              QStringLiteral("\t~\\\x7f\x01"),
                              QStringLiteral("\x1a\x1c") + QString(40, u'\x1c'),
                              QString(64, u'x'),
                              QString(31, u'y'),
                              QString(7, u'w'),
                              QStringLiteral("\u0080\u00a5\u0100\u0141\u2161"),
                              QStringLiteral("\u301c\u2212\u00a9\uf8f0"),
                              QString(32, u'z'),
                              QStringLiteral("日本語"),
                              QStringLiteral("～①"),
                              QStringLiteral("é"),
                              QStringLiteral("😀"),
                              QString(QChar(0xD83D)),
                              QString(QChar(0xDE00)),
                              QStringLiteral("\u3000")};
    const QMap<uint, uint> cp932 = CodecData::bestFit932();
    std::mt19937 random(20261220);
    for (const char *codec : {"windows-31j", "UTF-8", "EUC-JP", "windows-1252", "Shift_JIS"}) {
        // Code page 932 (which Shift_JIS names) is written from Windows' table, the others by
        // Qt's converters.
        const bool isCp932 = QByteArray(codec) == "windows-31j" || QByteArray(codec) == "Shift_JIS";
        SCOPED_TRACE(codec);
        const TextCodec textCodec(codec);
        ASSERT_TRUE(textCodec.isValid());
        for (int round = 0; round < 300; ++round) {
            QString text;
            const int count = int(random() % 16);
            for (int p = 0; p < count; ++p)
                text += pieces[random() % std::size(pieces)];
            const QByteArray encoded = textCodec.encode(text);
            const QByteArray oneByOne
                = isCp932 ? cp932CharByChar(cp932, text) : encodedCharByChar(codec, text);
            ASSERT_EQ(shown(encoded), shown(oneByOne)) << text.toStdString();
            if (isCp932)
                continue;
            // Where the code page holds every character, the converter given the whole text
            // agrees, so character by character is no different from the text at once.
            QStringEncoder whole(codec, QStringConverter::Flag::Stateless);
            const QByteArray atOnce = whole.encode(text);
            if (!whole.hasError()) {
                ASSERT_EQ(shown(encoded), shown(atOnce)) << text.toStdString();
            }
        }
    }
}

// Every character that becomes "?" is counted once, a surrogate pair as one character and a
// lone surrogate as one; a "?" of the text itself is not. The count is the same the second time
// a character comes (CP932 keeps the bytes of the characters it has seen) and in every way a
// codec takes: the table of CP932, UTF-8 and windows-1252 with their ASCII runs, ISO-2022-JP
// whole.
TEST(TextCodecTest, CountsTheCharactersThatBecomeQuestionMarks)
{
    QString longText;
    for (int i = 0; i < 700; ++i)
        longText += i == 255   ? QStringLiteral("😀")
                    : i == 300 ? QStringLiteral("€")
                               : QStringLiteral("語a");
    struct Case
    {
        const char *name;
        QString text;
        qint64 cp932, utf8, windows1252, iso2022jp;
    };
    const Case cases[] = {
        {"a question mark of the text", QStringLiteral("why? 日本"), 0, 0, 2, 0},
        {"missing in CP932 (© is c in Windows' best fit)", QStringLiteral("a€b©c"), 1, 0, 0, 2},
        {"the same character again", QStringLiteral("€€€"), 3, 0, 0, 3},
        {"a pair is one character", QStringLiteral("x😀y"), 1, 0, 1, 1},
        {"lone high surrogate",
         QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
         1,
         1,
         1,
         1},
        {"lone low surrogate at the end", QStringLiteral("日") + QChar(0xDC00), 1, 1, 2, 1},
        {"high surrogate at the end", QStringLiteral("ab") + QChar(0xDBFF), 1, 1, 1, 1},
        {"Japanese only", QStringLiteral("日本語～①ｱ"), 0, 0, 6, 1},
        {"long text across pieces", longText, 2, 0, 699, 2},
    };
    for (const char *name : {"windows-31j", "UTF-8", "windows-1252", "ISO-2022-JP"}) {
        const TextCodec codec(name);
        ASSERT_TRUE(codec.isValid()) << name;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            const qint64 expected = QByteArray(name) == "windows-31j"    ? c.cp932
                                    : QByteArray(name) == "UTF-8"        ? c.utf8
                                    : QByteArray(name) == "windows-1252" ? c.windows1252
                                                                         : c.iso2022jp;
            for (int round = 0; round < 2; ++round) {
                qint64 replaced = 5; // added to, never reset
                const QByteArray bytes = codec.encode(c.text, replaced);
                EXPECT_EQ(replaced, 5 + expected);
                EXPECT_EQ(bytes.count('?'), c.text.count(u'?') + expected);
            }
        }
    }
}

// A file written by hand in UTF-8 reads as UTF-8; one in CP932 as CP932. Where the same bytes
// are both, CP932's half-width katakana win (a list this program saved must read back as it
// was saved), and UTF-8 wins for everything else (Japanese in UTF-8 is three bytes a character,
// which CP932 would read as a jumble of kanji and half-width katakana).
TEST(TextCodecTest, DecodesFileTextAsUtf8OrTheCodePage)
{
    const TextCodec cp932(TextCodec::kDefaultName);
    const TextCodec utf8("UTF-8");
    const QString title = QStringLiteral("日本語のタイトル・テスト");
    struct Case
    {
        const char *name;
        const TextCodec &codec;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"UTF-8 with a byte-order mark", cp932, "\xEF\xBB\xBF" + title.toUtf8(), title},
        {"UTF-8 without one", cp932, title.toUtf8() + "\r\n", title + QStringLiteral("\r\n")},
        {"ASCII after a byte-order mark",
         cp932,
         "\xEF\xBB\xBF\"a\"\r\n",
         QStringLiteral("\"a\"\r\n")},
        {"bad bytes after a byte-order mark",
         cp932,
         "\xEF\xBB\xBF"
         "a\xFF",
         QStringLiteral("a\uFFFD")},
        {"CP932", cp932, cp932.encode(title), title},
        {"ASCII", cp932, "plain\r\n", QStringLiteral("plain\r\n")},
        {"UTF-8 日本 is also clean CP932", cp932, hex("e697a5e69cac"), QStringLiteral("日本")},
        {"CP932 ﾃｽﾄｱ is also valid UTF-8", cp932, hex("c3bdc4b1"), QStringLiteral("ﾃｽﾄｱ")},
        {"UTF-8 café reads as CP932 cafﾃｩ", cp932, "caf\xC3\xA9", QStringLiteral("cafﾃｩ")},
        {"UTF-8 é next to 日本",
         cp932,
         "\xC3\xA9" + QStringLiteral("日本").toUtf8(),
         QStringLiteral("é日本")},
        {"UTF-8 codec, CP932 bytes", utf8, hex("93fa"), QStringLiteral("\uFFFD\uFFFD")},
        {"UTF-8 codec, a byte-order mark", utf8, "\xEF\xBB\xBFx", QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.codec.decodeFileText(c.bytes), c.text);
    }
}

} // namespace
