// SPDX-License-Identifier: MIT
#include "base/LineFeedSink.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Collected : public ByteSink
{
public:
    explicit Collected(QByteArray &bytes, bool &committed)
        : m_bytes(bytes)
        , m_committed(committed)
    {}
    void write(QByteArrayView bytes) override { m_bytes.append(bytes); }
    void commit() override { m_committed = true; }

private:
    QByteArray &m_bytes;
    bool &m_committed;
};

// The pieces written one after another, then committed: what reached the sink below.
QByteArray throughSink(const QList<QByteArray> &pieces, const QByteArray &cr, const QByteArray &lf)
{
    QByteArray bytes;
    bool committed = false;
    LineFeedSink sink(std::make_unique<Collected>(bytes, committed), cr, lf);
    for (const QByteArray &piece : pieces)
        sink.write(piece);
    sink.commit();
    EXPECT_TRUE(committed);
    return bytes;
}

TEST(LineFeedSink, EachCrLfBecomesLfWhereverThePiecesAreCut)
{
    const struct
    {
        const char *name;
        QList<QByteArray> pieces;
        QByteArray expected;
    } cases[] = {
        {"pairs in one piece", {"a\r\nb\r\n"}, "a\nb\n"},
        {"a pair cut between pieces", {"a\r", "\nb"}, "a\nb"},
        {"a CR at the very end", {"a\r"}, "a\r"},
        {"a CR before something else", {"a\r", "b"}, "a\rb"},
        {"CR CR LF", {"\r\r\n"}, "\r\n"},
        {"CR, then CR LF over three pieces", {"\r", "\r", "\n"}, "\r\n"},
        {"LF alone", {"\n\n"}, "\n\n"},
        {"empty pieces between", {"x\r", "", "\ny"}, "x\ny"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throughSink(c.pieces, "\r", "\n"), c.expected);
    }
}

// In UTF-16 only whole units count: the bytes of a CR LF across two other characters stay.
TEST(LineFeedSink, TakesWholeUnitsOfUtf16)
{
    const QByteArray cr("\r\0", 2);
    const QByteArray lf("\n\0", 2);
    // U+0D41 U+0A00 U+0041: "41 0D 00 0A 00 41" holds "0D 00 0A 00" at an odd offset.
    const QByteArray lookalike("\x41\x0D\x00\x0A\x00\x41", 6);
    const struct
    {
        const char *name;
        QList<QByteArray> pieces;
        QByteArray expected;
    } cases[] = {
        {"a pair", {QByteArray("a\0\r\0\n\0", 6)}, QByteArray("a\0\n\0", 4)},
        {"a unit cut between pieces",
         {QByteArray("a\0\r", 3), QByteArray("\0\n\0", 3)},
         QByteArray("a\0\n\0", 4)},
        {"a lookalike across units", {lookalike}, lookalike},
        {"a CR unit at the end", {QByteArray("a\0\r\0", 4)}, QByteArray("a\0\r\0", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throughSink(c.pieces, cr, lf), c.expected);
    }
}

} // namespace
