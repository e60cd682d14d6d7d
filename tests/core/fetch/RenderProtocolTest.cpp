// SPDX-License-Identifier: MIT
// The frames between the run and its rendering helper: what one side writes the other reads back,
// however the bytes are cut on the way, and a broken wire is refused rather than misread.
#include "fetch/RenderProtocol.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

using RenderProtocol::Kind;
using RenderProtocol::Message;
using RenderProtocol::Reader;

// Feeds the wire in slices of `piece` bytes, which must be above zero or the loop never advances;
// mid() shortens the last slice to what is left. One slice may finish no frame or several, so
// next() is called until it gives nothing.
std::vector<Message> readAll(Reader &reader, const QByteArray &bytes, qsizetype piece)
{
    std::vector<Message> messages;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.mid(at, piece));
        while (std::optional<Message> message = reader.next())
            messages.push_back(*message);
    }
    return messages;
}

TEST(RenderProtocol, FramesComeBackWholeHoweverTheyAreCut)
{
    // QStringLiteral takes its length from the array, so the NUL in the middle stays in the text
    // and in its UTF-8 bytes. A payload cut at the first zero byte would fail the comparison
    // below.
    const QByteArray html = QStringLiteral("<p>本文\0終わり</p>").toUtf8();
    const QByteArray wire = RenderProtocol::hello()
                            + RenderProtocol::render(7, 300000, quint64(64) << 20, "http://a/b?c")
                            + RenderProtocol::answer(7, true, html)
                            + RenderProtocol::answer(0xFFFFFFFF, false, "ignored")
                            + RenderProtocol::answer(8, true, QByteArray())
                            + RenderProtocol::cancel(9) + RenderProtocol::rendererGone(10);
    // A slice of 1 splits each multi-byte number and each payload, 3 falls across field edges, and
    // wire.size() hands over all seven frames in one feed.
    for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(64), wire.size()}) {
        // The reader carries a half-received frame from feed to feed, so each slicing starts with
        // a fresh one. Its 1 MiB bound applies to incoming frames; the 64 MiB inside the render
        // frame is only a number being carried.
        Reader reader(1 << 20);
        const std::vector<Message> m = readAll(reader, wire, piece);
        // Stops the test here on a wrong count, because the lines below index m without checking.
        ASSERT_EQ(m.size(), 7u) << piece;
        EXPECT_FALSE(reader.broken());
        EXPECT_EQ(m[0].kind, Kind::Hello);
        EXPECT_EQ(m[0].text, RenderProtocol::kHelloText);
        EXPECT_EQ(m[1].kind, Kind::Render);
        EXPECT_EQ(m[1].id, 7u);
        EXPECT_EQ(m[1].deadlineMs, 300000u);
        EXPECT_EQ(m[1].maxHtmlBytes, quint64(64) << 20);
        EXPECT_EQ(m[1].url, "http://a/b?c");
        EXPECT_EQ(m[2].kind, Kind::Answer);
        EXPECT_TRUE(m[2].rendered);
        EXPECT_EQ(m[2].text, html);
        EXPECT_EQ(m[3].id, 0xFFFFFFFFu);
        EXPECT_FALSE(m[3].rendered);
        EXPECT_EQ(m[3].text, QByteArray()); // a failed page carries nothing
        EXPECT_TRUE(m[4].rendered);
        EXPECT_EQ(m[4].text, QByteArray());
        EXPECT_EQ(m[5].kind, Kind::Cancel);
        EXPECT_EQ(m[5].id, 9u);
        // rendererGone() has no kind of its own: it arrives as a failed answer with an extra flag.
        // The ordinary failure in m[3] must leave that flag unset.
        EXPECT_EQ(m[6].kind, Kind::Answer);
        EXPECT_EQ(m[6].id, 10u);
        EXPECT_FALSE(m[6].rendered);
        EXPECT_TRUE(m[6].rendererGone);
        EXPECT_FALSE(m[3].rendererGone);
    }
}

TEST(RenderProtocol, BrokenWireIsRefusedAndStaysBroken)
{
    // The explicit sizes keep the NUL bytes, at which a plain C string would end. The first four
    // bytes count what follows them: 5 covers the kind and a four-byte id, so 4 is one byte short
    // of a head, and 7 leaves a render just two bytes for its numbers.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"longer than the bound", RenderProtocol::answer(1, true, QByteArray(100, 'x'))},
        {"shorter than its head", QByteArray("\0\0\0\4A\0\0\0", 8)},
        {"unknown kind", QByteArray("\0\0\0\5Z\0\0\0\1", 9)},
        {"render without its numbers", QByteArray("\0\0\0\7R\0\0\0\1\0\0", 11)},
        {"answer without its status", QByteArray("\0\0\0\5A\0\0\0\1", 9)},
        {"answer with another status", QByteArray("\0\0\0\6A\0\0\0\1\3", 10)},
    };
    for (const auto &c : cases) {
        // With a bound of 64, the 100-byte payload of the first case is too long although its
        // frame is well formed.
        Reader reader(64);
        // The valid cancel frame behind the bad one is bait: a reader that skipped ahead to the
        // next frame would return it from one of the two next() calls.
        reader.feed(c.bytes + RenderProtocol::cancel(2));
        EXPECT_FALSE(reader.next().has_value()) << c.name;
        EXPECT_TRUE(reader.broken()) << c.name;
        // Nothing after a broken frame is read as a frame.
        EXPECT_FALSE(reader.next().has_value()) << c.name;
    }
}

} // namespace
