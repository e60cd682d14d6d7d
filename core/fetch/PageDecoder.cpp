// SPDX-License-Identifier: MIT
#include "fetch/PageDecoder.h"

#include "base/Decoders.h"
#include "base/PageBuffer.h"
#include "fetch/EncodingLabels.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

using namespace PageDecoder::detail;

namespace {

using Flag = QStringConverter::Flag;

Decoded decodeOnce(const char *encoding, QByteArrayView bytes)
{
    // Stateless: the body is complete, so a sequence cut off at its end is an error too, not
    // something to wait for. ConvertInitialBom: a byte-order mark was already taken off, so one
    // more is text.
    QStringDecoder decoder(encoding, Flag::Stateless | Flag::ConvertInitialBom);
    Decoded out;
    out.text = decoder.decode(bytes);
    out.clean = !decoder.hasError();
    return out;
}

// Whether the page can be read in the encoding a label named: not the replacement encoding, and
// not one whose converter this system lacks (the standard's table names a few that some
// converter libraries do not have).
bool canDecode(const QByteArray &encoding)
{
    if (encoding.isEmpty() || encoding == kReplacement)
        return false;
    return encoding == kXUserDefined || QStringDecoder(encoding.constData()).isValid();
}

bool hasByteAbove7F(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
}

// The escape sequences that switch ISO-2022-JP between ASCII, JIS X 0201 and JIS X 0208/0212.
bool hasIso2022JpEscape(QByteArrayView bytes)
{
    static constexpr std::array<std::string_view, 6> kEscapes{"$@", "$B", "(B", "(J", "(I", "$(D"};
    for (qsizetype pos = bytes.indexOf('\x1b'); pos >= 0; pos = bytes.indexOf('\x1b', pos + 1)) {
        const QByteArrayView rest = bytes.sliced(pos + 1);
        for (std::string_view escape : kEscapes) {
            if (rest.startsWith(QByteArrayView(escape.data(), qsizetype(escape.size()))))
                return true;
        }
    }
    return false;
}

// EUC-JP text never has these bytes (they are C1 controls, which the converter would pass
// through without complaint); Shift_JIS text has them all the time, as lead bytes.
bool hasNonEucJpByte(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const uchar b = uchar(c);
        return (b >= 0x80 && b <= 0x8d) || (b >= 0x90 && b <= 0xa0);
    });
}

struct Guess
{
    const char *encoding;
    QString text;
};

// A page that no byte-order mark, header or declaration labels.
Guess guess(QByteArrayView bytes)
{
    // ISO-2022-JP is seven-bit and so is also valid UTF-8: its escapes must be looked for
    // before the UTF-8 test, or every such page would come out with the escapes as text.
    if (!hasByteAbove7F(bytes) && hasIso2022JpEscape(bytes))
        return {kIso2022Jp, PageDecoder::detail::decodeAs(kIso2022Jp, bytes).text};

    if (std::optional<QString> utf8 = Decoders::validUtf8(bytes))
        return {kUtf8, std::move(*utf8)};

    if (!hasNonEucJpByte(bytes)) {
        Decoded eucJp = PageDecoder::detail::decodeAs(kEucJp, bytes);
        if (eucJp.clean)
            return {kEucJp, std::move(eucJp.text)};
    }
    // Clean or not, windows-31j is the last word: most unlabelled Japanese pages are in it.
    return {kWindows31j, PageDecoder::detail::decodeAs(kWindows31j, bytes).text};
}

} // namespace

namespace PageDecoder::detail {

Decoded decodeAs(const char *encoding, QByteArrayView bytes)
{
    if (std::strcmp(encoding, kXUserDefined) == 0) {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            text[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(0xF780 + b - 0x80));
        }
        return Decoded{std::move(text), true};
    }
    // The standard's own decoders for the encodings that Japanese pages come in, and for the
    // one most unlabelled Western pages are read as; Qt's converters (ICU) for the others.
    Decoded out;
    if (std::strcmp(encoding, kUtf8) == 0)
        out.text = Decoders::utf8(bytes, out.clean);
    else if (std::strcmp(encoding, kWindows31j) == 0)
        out.text = Decoders::shiftJis(bytes, out.clean);
    else if (std::strcmp(encoding, kEucJp) == 0)
        out.text = Decoders::eucJp(bytes, out.clean);
    else if (std::strcmp(encoding, kIso2022Jp) == 0)
        out.text = Decoders::iso2022Jp(bytes, out.clean);
    else if (std::strcmp(encoding, kUtf16Le) == 0 || std::strcmp(encoding, kUtf16Be) == 0)
        out.text = Decoders::utf16(bytes, std::strcmp(encoding, kUtf16Be) == 0, out.clean);
    else if (std::strcmp(encoding, kWindows1252) == 0)
        out = Decoded{Decoders::windows1252(bytes), true};
    else
        out = decodeOnce(encoding, bytes);
    return out;
}

} // namespace PageDecoder::detail

namespace PageDecoder {

QByteArray encodingForLabel(QByteArrayView label)
{
    return labelEncoding(label);
}

namespace {

// The encoding a byte-order mark, the header or the prescan names for the page, and how many
// bytes at its start are the mark; nothing when none of them names one it can be read in.
struct Named
{
    QByteArray encoding;
    qsizetype markBytes = 0;
};
std::optional<Named> namedEncoding(QByteArrayView bytes, const QByteArray &contentType)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Named{kUtf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return Named{kUtf16Le, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return Named{kUtf16Be, 2};

    const QByteArray fromHeader = encodingForLabel(headerCharset(contentType));
    if (canDecode(fromHeader))
        return Named{fromHeader, 0};

    const QByteArray fromMeta = metaEncoding(bytes.first(std::min(bytes.size(), kPrescanBytes)));
    if (canDecode(fromMeta))
        return Named{fromMeta, 0};
    return std::nullopt;
}

// A page that names no encoding, read as the guess says.
QString guessed(QByteArrayView bytes)
{
    return guess(bytes).text;
}

} // namespace

std::optional<QByteArray> unlabelledEncoding(const QByteArray &body)
{
    const QByteArrayView bytes(body);
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")
        || bytes.startsWith("\xFE\xFF"))
        return std::nullopt;
    if (canDecode(metaEncoding(bytes.first(std::min(bytes.size(), kPrescanBytes)))))
        return std::nullopt;
    // Seven-bit text reads the same in every encoding that can be guessed, but ISO-2022-JP.
    if (!hasByteAbove7F(bytes) && !hasIso2022JpEscape(bytes))
        return std::nullopt;
    return QByteArray(guess(bytes).encoding);
}

QString decode(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return {};
    const QByteArrayView bytes(body);
    if (const std::optional<Named> named = namedEncoding(bytes, contentType))
        return decodeAs(named->encoding.constData(), bytes.sliced(named->markBytes)).text;
    return guessed(bytes);
}

QString decode(PageBuffer &&page, const QByteArray &contentType)
{
    if (page.bytes().isEmpty())
        return {};
    const std::optional<Named> named = namedEncoding(page.bytes(), contentType);
    if (!named)
        return guessed(page.bytes());
    page.dropFront(named->markBytes);
    bool clean = true;
    if (std::optional<QString> text = Decoders::inPlace(named->encoding.constData(), page, clean))
        return std::move(*text);
    return decodeAs(named->encoding.constData(), page.bytes()).text;
}

} // namespace PageDecoder
