// SPDX-License-Identifier: MIT
#include "base/Cp932Writer.h"
#include "base/TextCodec.h"

#include "CodecData.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

std::string shown(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

QByteArray bytesOf(uint value)
{
    QByteArray out;
    if (value > 0xFF)
        out += char(value >> 8);
    out += char(value & 0xFF);
    return out;
}

// What the program writes for a character: Windows' table, best fit included, then the JIS
// X 0208 forms of the four that UTF-8 pages carry; "?" (and counted) for the rest.
QMap<uint, uint> expectedTable()
{
    QMap<uint, uint> table = CodecData::bestFit932();
    for (const auto &[codePoint, bytes] : {std::pair{0x301Cu, 0x8160u},
                                           {0x2212u, 0x817Cu},
                                           {0x2016u, 0x8161u},
                                           {0x2014u, 0x815Cu}}) {
        EXPECT_FALSE(table.contains(codePoint));
        table.insert(codePoint, bytes);
    }
    return table;
}

// The writer's block code, and its portable steps alone (what runs on processors without the
// block instructions).
class Cp932Writing : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { Cp932Writer::detail::usePortableCode(GetParam()); }
    void TearDown() override { Cp932Writer::detail::usePortableCode(false); }
};

INSTANTIATE_TEST_SUITE_P(Code,
                         Cp932Writing,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Portable" : "Blocks");
                         });

// Every character of the basic plane, one at a time and all in one text (where the ASCII
// blocks and the runs of Japanese meet every other character), and every one beyond it.
TEST_P(Cp932Writing, WritesEveryCharacterAsWindowsDoes)
{
    const QMap<uint, uint> table = expectedTable();
    for (const char *name : {TextCodec::kDefaultName, "Shift_JIS", "CP932"}) {
        SCOPED_TRACE(name);
        const TextCodec codec(name);
        QString all;
        QByteArray expectedAll;
        qint64 expectedMissing = 0;
        int failures = 0;
        for (uint c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString text = QString(QChar(char16_t(c)));
            const QByteArray expected = table.contains(c) ? bytesOf(table.value(c)) : "?";
            const qint64 missing = table.contains(c) ? 0 : 1;
            qint64 replaced = 0;
            const QByteArray got = codec.encode(text, replaced);
            if ((got != expected || replaced != missing) && failures++ < 10)
                ADD_FAILURE() << "U+" << QString::number(c, 16).toStdString() << ": " << shown(got)
                              << " (" << replaced << " replaced), expected " << shown(expected);
            all += text;
            expectedAll += expected;
            expectedMissing += missing;
        }
        qint64 replaced = 0;
        EXPECT_EQ(codec.encode(all, replaced), expectedAll);
        EXPECT_EQ(replaced, expectedMissing);

        QString beyond;
        for (char32_t c = 0x10000; c <= 0x10FFFF; ++c)
            beyond += QString::fromUcs4(&c, 1);
        replaced = 0;
        EXPECT_EQ(codec.encode(beyond, replaced), QByteArray(0x100000, '?'));
        EXPECT_EQ(replaced, 0x100000);
    }
}

// Runs of characters of two bytes of every length up to 40, with one character of another kind
// written over each position and put before each: whatever the run's blocks of four meet, the
// bytes are those of each character on its own.
TEST_P(Cp932Writing, RunsOfJapaneseMeetEveryOtherKindAnywhere)
{
    const QMap<uint, uint> table = expectedTable();
    const TextCodec codec(TextCodec::kDefaultName);
    const QString japanese = QStringLiteral("日本語のテキストを書く東京都内図書館一覧〜−‖—①髙");
    const QString others[] = {
        QStringLiteral("a"),
        QStringLiteral("\r"),
        QStringLiteral("ｱ"),          // one byte above 7F
        QStringLiteral("\uF8F0"),     // one byte, A0
        QStringLiteral("¥"),          // best fit to ASCII
        QStringLiteral("€"),          // none: "?"
        QStringLiteral("\uFFFF"),     // none: "?"
        QStringLiteral("\U0001F600"), // a surrogate pair: one "?"
        QString(QChar(0xDC00)),       // a lone surrogate
    };
    const auto expectedOf = [&](const QString &text, qint64 &missing) {
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const uint c = text.at(i).unicode();
            if (table.contains(c)) {
                out += bytesOf(table.value(c));
                continue;
            }
            if (text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate())
                ++i;
            out += '?';
            ++missing;
        }
        return out;
    };
    int failures = 0;
    for (qsizetype length = 0; length <= 40 && failures < 10; ++length) {
        const QString run = japanese.repeated(2).left(length);
        for (qsizetype at = 0; at <= length; ++at) {
            for (const QString &other : others) {
                QString over = run;
                over.replace(at, other.size(), other);
                QString before = run;
                before.insert(at, other);
                for (const QString &text : {over, before}) {
                    qint64 expectedMissing = 0;
                    const QByteArray expected = expectedOf(text, expectedMissing);
                    qint64 replaced = 0;
                    const QByteArray got = codec.encode(text, replaced);
                    if ((got != expected || replaced != expectedMissing) && failures++ < 10)
                        ADD_FAILURE() << text.toStdString() << ": " << shown(got) << " ("
                                      << replaced << " replaced), expected " << shown(expected);
                }
            }
        }
    }
}

// What Japanese users expect of UTF-8 pages, what Windows' best fit writes, and the characters
// the converter used before got wrong.
TEST(Cp932WriterTest, WritesTheCharactersPagesCarry)
{
    const TextCodec codec(TextCodec::kDefaultName);
    const struct
    {
        const char *name;
        QString text;
        QByteArray bytes;
        qint64 replaced;
    } cases[] = {
        {"wave dash, minus, double bar, em dash",
         QStringLiteral("10時〜12時 −5 ‖ —"),
         QByteArray::fromHex("31308e9e816031328e9e20817c3520816120815c"),
         0},
        {"cent, pound, not", QStringLiteral("¢£¬"), QByteArray::fromHex("8191819281ca"), 0},
        {"best fit: yen, e acute, copyright", QStringLiteral("¥é©"), "\\ec", 0},
        {"controls are themselves", QStringLiteral("\x1a\x1c\x7f\u0080"), "\x1a\x1c\x7f\x80", 0},
        {"Windows' private single bytes",
         QStringLiteral("\uF8F0\uF8F1\uF8F2\uF8F3"),
         QByteArray::fromHex("a0fdfeff"),
         0},
        {"U+F86F has no bytes", QStringLiteral("\uF86F"), "?", 1},
        {"euro sign and emoji", QStringLiteral("a€b😀"), "a?b?", 2},
        {"a question mark of the text", QStringLiteral("?"), "?", 0},
        {"lone surrogates", QString(QChar(0xDC00)) + QChar(0xD800) + QStringLiteral("a"), "??a", 2},
        {"high surrogate at the end",
         QStringLiteral("語") + QChar(0xDBFF),
         QByteArray::fromHex("8cea3f"),
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 replaced = 0;
        EXPECT_EQ(shown(codec.encode(c.text, replaced)), shown(c.bytes));
        EXPECT_EQ(replaced, c.replaced);
    }
}

// The bytes written over the text's own buffer are those written into a buffer of their own:
// ASCII runs of every length up to past two blocks of 32, next to Japanese, half-width
// katakana, "?" and surrogate pairs, so that every block length meets every kind of unit.
TEST_P(Cp932Writing, WritesOverTheTextAsIntoABufferOfItsOwn)
{
    const QString others[] = {
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("ｱｲｳ"),
        QStringLiteral("€½"),
        QStringLiteral("😀語😀"),
        QString(QChar(0xD800)) + QStringLiteral("あ"),
    };
    for (const char *name : {TextCodec::kDefaultName, "UTF-8"}) {
        SCOPED_TRACE(name);
        const TextCodec codec(name);
        for (const QString &other : others) {
            for (int ascii = 0; ascii <= 70; ++ascii) {
                const QString run = QString(ascii, u'a');
                for (const QString &text :
                     {run + other, other + run, other + run + other + run + other}) {
                    qint64 expectedReplaced = 0;
                    const QByteArray expected = codec.encode(text, expectedReplaced);
                    QString buffer = text;
                    QByteArray spare;
                    qint64 replaced = 0;
                    const QByteArrayView got = codec.encodeOver(buffer, spare, replaced);
                    ASSERT_EQ(shown(got.toByteArray()), shown(expected))
                        << text.toStdString() << " (" << ascii << " ASCII)";
                    ASSERT_EQ(replaced, expectedReplaced);
                }
            }
        }
    }
}

// Reading CP932 back: what the writer wrote from a character Windows' table holds both ways
// reads as that character again, controls included.
TEST(Cp932WriterTest, FileTextReadsBackAsWritten)
{
    const TextCodec codec(TextCodec::kDefaultName);
    const QString text = QStringLiteral("\x1a\x1c\x7f\u0080\uF8F0\uF8F3日本語～①髙ｱ\r\n\t\\~");
    EXPECT_EQ(codec.decode(codec.encode(text)), text);
}

} // namespace
