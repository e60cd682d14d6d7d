// SPDX-License-Identifier: MIT
// Fuzzes the page decoder. The first byte says how the rest is split:
//   0x00-0x7F: it is the length of the Content-Type value that follows; the rest is the body;
//   0x80-0xFF: the Content-Type is "text/html; charset=<label>" with a label from kLabels
//              ((byte - 0x80) % its size); everything after the first byte is the body.
// Checked: nothing crashes; the CR, LF and TAB of the body come out as they went in, in order,
// wherever it is clear how the body holds them (after a byte-order mark; with a charset from
// kLabels; with no charset in the header, as bytes); a plain ASCII body comes out character for
// character where its CR, LF and TAB are; a label's case and quoting do not matter; the
// decoders' block code and their one-character code give the same text, and so does decoding
// over the block the bytes were read into.

#include "Printable.h"
#include "base/Decoders.h"
#include "base/PageBuffer.h"
#include "fetch/PageDecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum class Unit { Byte, Utf16Le, Utf16Be };

struct Label
{
    const char *name;
    Unit unit; // how a CR, LF or TAB looks in the body
};

// Labels of the page decoder's own table and a few that only the converters know. In all of
// those that read bytes, a CR, LF or TAB byte is never part of a longer sequence.
constexpr std::array kLabels{
    Label{"utf-8", Unit::Byte},
    Label{"shift_jis", Unit::Byte},
    Label{"x-sjis", Unit::Byte},
    Label{"windows-31j", Unit::Byte},
    Label{"euc-jp", Unit::Byte},
    Label{"iso-2022-jp", Unit::Byte},
    Label{"iso-8859-1", Unit::Byte},
    Label{"us-ascii", Unit::Byte},
    Label{"gbk", Unit::Byte},
    Label{"euc-kr", Unit::Byte},
    Label{"big5", Unit::Byte},
    Label{"gb18030", Unit::Byte},
    Label{"koi8-r", Unit::Byte},
    Label{"windows-1251", Unit::Byte},
    Label{"utf-16le", Unit::Utf16Le},
    Label{"utf-16be", Unit::Utf16Be},
    Label{"utf-16", Unit::Utf16Le},
};

bool isLineOrTab(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == u'\t';
}

// The CR, LF and TAB of an encoded body, in order.
QString linesAndTabs(QByteArrayView body, Unit unit)
{
    QString out;
    if (unit == Unit::Byte) {
        for (char b : body) {
            if (isLineOrTab(uchar(b)))
                out += QChar(char16_t(uchar(b)));
        }
        return out;
    }
    for (qsizetype i = 0; i + 1 < body.size(); i += 2) {
        const uchar first = uchar(body[i]);
        const uchar second = uchar(body[i + 1]);
        const char16_t c
            = unit == Unit::Utf16Le ? char16_t(second << 8 | first) : char16_t(first << 8 | second);
        if (isLineOrTab(c))
            out += QChar(c);
    }
    return out;
}

// The CR, LF and TAB of a decoded text, in order.
QString linesAndTabs(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (isLineOrTab(c.unicode()))
            out += c;
    }
    return out;
}

QByteArray printableBytes(QByteArrayView bytes)
{
    QByteArray out;
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (b >= 0x20 && b < 0x7f && b != '\\')
            out += c;
        else
            out += QByteArray("\\x") + QByteArray::number(b, 16).rightJustified(2, '0');
    }
    return out;
}

[[noreturn]] void
fail(const char *what, const QByteArray &contentType, const QByteArray &body, const QString &text)
{
    std::fprintf(stderr,
                 "\npage decoder fuzzer: %s\n  Content-Type: %s\n  body: %s\n  text: %s\n",
                 what,
                 printableBytes(contentType).constData(),
                 printableBytes(body).constData(),
                 printableText(text).constData());
    std::fflush(stderr);
    std::abort();
}

bool startsWithByteOrderMark(const QByteArray &body, Unit *unit, qsizetype *length)
{
    if (body.startsWith("\xEF\xBB\xBF")) {
        *unit = Unit::Byte;
        *length = 3;
    } else if (body.startsWith("\xFF\xFE")) {
        *unit = Unit::Utf16Le;
        *length = 2;
    } else if (body.startsWith("\xFE\xFF")) {
        *unit = Unit::Utf16Be;
        *length = 2;
    } else {
        return false;
    }
    return true;
}

bool isPlainAscii(const QByteArray &body)
{
    for (char c : body) {
        const uchar b = uchar(c);
        if (!(isLineOrTab(b) || (b >= 0x20 && b < 0x7f)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const uchar first = uchar(input[0]);

    const Label *label = nullptr;
    QByteArray contentType;
    QByteArray body;
    if (first < 0x80) {
        const qsizetype length = std::min<qsizetype>(first, input.size() - 1);
        contentType = input.sliced(1, length);
        body = input.sliced(1 + length);
    } else {
        label = &kLabels[(first - 0x80) % kLabels.size()];
        contentType = QByteArray("text/html; charset=") + label->name;
        body = input.sliced(1);
    }

    const QString text = PageDecoder::decode(body, contentType);
    if (body.isEmpty() && !text.isEmpty())
        fail("an empty body gave text", contentType, body, text);
    // The decoders' block code (where the processor has it) reads as their one-character code.
    Decoders::detail::usePortableCode(true);
    const QString portable = PageDecoder::decode(body, contentType);
    Decoders::detail::usePortableCode(false);
    if (portable != text)
        fail("the block code and the one-character code differ", contentType, body, text);
    // Decoded over the block its bytes were read into, the page reads the same.
    PageBuffer page(body.size());
    if (!body.isEmpty())
        std::memcpy(page.data(), body.constData(), size_t(body.size()));
    page.setSize(body.size());
    if (PageDecoder::decode(std::move(page), contentType) != text)
        fail("decoded over its own block, the page reads otherwise", contentType, body, text);

    const QByteArray named = PageDecoder::encodingForLabel(contentType);
    // x-user-defined is read by the decoder itself.
    if (!named.isEmpty() && named != "x-user-defined"
        && !QStringDecoder(named.constData()).isValid())
        fail("a label names an encoding that no converter knows", contentType, body, text);

    Unit unit = Unit::Byte;
    qsizetype bomLength = 0;
    if (startsWithByteOrderMark(body, &unit, &bomLength)) {
        if (linesAndTabs(text) != linesAndTabs(QByteArrayView(body).sliced(bomLength), unit))
            fail("CR, LF or TAB changed (byte-order mark)", contentType, body, text);
        return 0;
    }

    // In ISO-2022-JP a CR, LF or TAB inside a run of two-byte or katakana characters is an
    // error, read as U+FFFD as the Encoding Standard reads it: such a body keeps its line ends
    // only outside those runs, so the check below does not hold for a body with an escape.
    const bool mayBeIso2022 = body.contains('\x1b');
    if (label) {
        const bool iso2022 = qstricmp(label->name, "iso-2022-jp") == 0 && mayBeIso2022;
        if (!iso2022 && linesAndTabs(text) != linesAndTabs(body, label->unit))
            fail("CR, LF or TAB changed (charset in the header)", contentType, body, text);
        // Parameter names and labels are case-insensitive, and a quoted value is the same value.
        const QByteArray spelledOtherwise
            = QByteArray("Text/HTML ;CHARSET=\"") + QByteArray(label->name).toUpper() + '"';
        if (PageDecoder::decode(body, spelledOtherwise) != text)
            fail("the label's spelling changed the text", spelledOtherwise, body, text);
        return 0;
    }

    if (contentType.toLower().contains("charset"))
        return 0;
    // A body that starts with "<?x" in UTF-16 is read as UTF-16, as browsers read it.
    if (body.startsWith(QByteArrayView("<\0?\0x\0", 6))
        || body.startsWith(QByteArrayView("\0<\0?\0x", 6)))
        return 0;
    // No charset in the header: the body is read in an encoding that reads bytes (a <meta> that
    // names UTF-16 means UTF-8), so its CR, LF and TAB bytes come out as they are.
    if (!mayBeIso2022 && linesAndTabs(text) != linesAndTabs(body, Unit::Byte))
        fail("CR, LF or TAB changed (no charset in the header)", contentType, body, text);
    // And a body of printable ASCII, CR, LF and TAB is read in an encoding that reads ASCII as
    // itself, whatever a <meta> in it names: one character per byte, the CR, LF and TAB where
    // they were.
    if (isPlainAscii(body)) {
        bool same = text.size() == body.size();
        for (qsizetype i = 0; same && i < body.size(); ++i) {
            if (isLineOrTab(uchar(body[i])) || isLineOrTab(text[i].unicode()))
                same = text[i] == QLatin1Char(body[i]);
        }
        if (!same)
            fail("CR, LF or TAB moved in a plain ASCII body", contentType, body, text);
    }
    return 0;
}
