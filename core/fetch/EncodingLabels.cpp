// SPDX-License-Identifier: MIT
#include "fetch/EncodingLabels.h"

#include "fetch/AsciiBytes.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <string_view>

using namespace PageDecoder::detail;
using AsciiBytes::isSpace;
using AsciiBytes::lower;

namespace {

QByteArray lowered(QByteArrayView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), out.begin(), lower);
    return out;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

struct LabelEntry
{
    std::string_view label;
    const char *encoding;
};

// Every label of the WHATWG Encoding Standard, with the name of the converter that reads its
// encoding as browsers do (shift_jis is windows-31j, euc-kr is windows-949, big5 is
// Big5-HKSCS; iso-8859-8-i reads as iso-8859-8). kReplacement and kXUserDefined are no
// converter's names: the decoder handles them itself.
constexpr std::array kLabels{
    LabelEntry{"unicode-1-1-utf-8", kUtf8},
    LabelEntry{"unicode11utf8", kUtf8},
    LabelEntry{"unicode20utf8", kUtf8},
    LabelEntry{"utf-8", kUtf8},
    LabelEntry{"utf8", kUtf8},
    LabelEntry{"x-unicode20utf8", kUtf8},
    LabelEntry{"866", "ibm866"},
    LabelEntry{"cp866", "ibm866"},
    LabelEntry{"csibm866", "ibm866"},
    LabelEntry{"ibm866", "ibm866"},
    LabelEntry{"csisolatin2", "iso-8859-2"},
    LabelEntry{"iso-8859-2", "iso-8859-2"},
    LabelEntry{"iso-ir-101", "iso-8859-2"},
    LabelEntry{"iso8859-2", "iso-8859-2"},
    LabelEntry{"iso88592", "iso-8859-2"},
    LabelEntry{"iso_8859-2", "iso-8859-2"},
    LabelEntry{"iso_8859-2:1987", "iso-8859-2"},
    LabelEntry{"l2", "iso-8859-2"},
    LabelEntry{"latin2", "iso-8859-2"},
    LabelEntry{"csisolatin3", "iso-8859-3"},
    LabelEntry{"iso-8859-3", "iso-8859-3"},
    LabelEntry{"iso-ir-109", "iso-8859-3"},
    LabelEntry{"iso8859-3", "iso-8859-3"},
    LabelEntry{"iso88593", "iso-8859-3"},
    LabelEntry{"iso_8859-3", "iso-8859-3"},
    LabelEntry{"iso_8859-3:1988", "iso-8859-3"},
    LabelEntry{"l3", "iso-8859-3"},
    LabelEntry{"latin3", "iso-8859-3"},
    LabelEntry{"csisolatin4", "iso-8859-4"},
    LabelEntry{"iso-8859-4", "iso-8859-4"},
    LabelEntry{"iso-ir-110", "iso-8859-4"},
    LabelEntry{"iso8859-4", "iso-8859-4"},
    LabelEntry{"iso88594", "iso-8859-4"},
    LabelEntry{"iso_8859-4", "iso-8859-4"},
    LabelEntry{"iso_8859-4:1988", "iso-8859-4"},
    LabelEntry{"l4", "iso-8859-4"},
    LabelEntry{"latin4", "iso-8859-4"},
    LabelEntry{"csisolatincyrillic", "iso-8859-5"},
    LabelEntry{"cyrillic", "iso-8859-5"},
    LabelEntry{"iso-8859-5", "iso-8859-5"},
    LabelEntry{"iso-ir-144", "iso-8859-5"},
    LabelEntry{"iso8859-5", "iso-8859-5"},
    LabelEntry{"iso88595", "iso-8859-5"},
    LabelEntry{"iso_8859-5", "iso-8859-5"},
    LabelEntry{"iso_8859-5:1988", "iso-8859-5"},
    LabelEntry{"arabic", "iso-8859-6"},
    LabelEntry{"asmo-708", "iso-8859-6"},
    LabelEntry{"csiso88596e", "iso-8859-6"},
    LabelEntry{"csiso88596i", "iso-8859-6"},
    LabelEntry{"csisolatinarabic", "iso-8859-6"},
    LabelEntry{"ecma-114", "iso-8859-6"},
    LabelEntry{"iso-8859-6", "iso-8859-6"},
    LabelEntry{"iso-8859-6-e", "iso-8859-6"},
    LabelEntry{"iso-8859-6-i", "iso-8859-6"},
    LabelEntry{"iso-ir-127", "iso-8859-6"},
    LabelEntry{"iso8859-6", "iso-8859-6"},
    LabelEntry{"iso88596", "iso-8859-6"},
    LabelEntry{"iso_8859-6", "iso-8859-6"},
    LabelEntry{"iso_8859-6:1987", "iso-8859-6"},
    LabelEntry{"csisolatingreek", "iso-8859-7"},
    LabelEntry{"ecma-118", "iso-8859-7"},
    LabelEntry{"elot_928", "iso-8859-7"},
    LabelEntry{"greek", "iso-8859-7"},
    LabelEntry{"greek8", "iso-8859-7"},
    LabelEntry{"iso-8859-7", "iso-8859-7"},
    LabelEntry{"iso-ir-126", "iso-8859-7"},
    LabelEntry{"iso8859-7", "iso-8859-7"},
    LabelEntry{"iso88597", "iso-8859-7"},
    LabelEntry{"iso_8859-7", "iso-8859-7"},
    LabelEntry{"iso_8859-7:1987", "iso-8859-7"},
    LabelEntry{"sun_eu_greek", "iso-8859-7"},
    LabelEntry{"csiso88598e", "iso-8859-8"},
    LabelEntry{"csisolatinhebrew", "iso-8859-8"},
    LabelEntry{"hebrew", "iso-8859-8"},
    LabelEntry{"iso-8859-8", "iso-8859-8"},
    LabelEntry{"iso-8859-8-e", "iso-8859-8"},
    LabelEntry{"iso-ir-138", "iso-8859-8"},
    LabelEntry{"iso8859-8", "iso-8859-8"},
    LabelEntry{"iso88598", "iso-8859-8"},
    LabelEntry{"iso_8859-8", "iso-8859-8"},
    LabelEntry{"iso_8859-8:1988", "iso-8859-8"},
    LabelEntry{"visual", "iso-8859-8"},
    LabelEntry{"csiso88598i", "iso-8859-8"},
    LabelEntry{"iso-8859-8-i", "iso-8859-8"},
    LabelEntry{"logical", "iso-8859-8"},
    LabelEntry{"csisolatin6", "iso-8859-10"},
    LabelEntry{"iso-8859-10", "iso-8859-10"},
    LabelEntry{"iso-ir-157", "iso-8859-10"},
    LabelEntry{"iso8859-10", "iso-8859-10"},
    LabelEntry{"iso885910", "iso-8859-10"},
    LabelEntry{"l6", "iso-8859-10"},
    LabelEntry{"latin6", "iso-8859-10"},
    LabelEntry{"iso-8859-13", "iso-8859-13"},
    LabelEntry{"iso8859-13", "iso-8859-13"},
    LabelEntry{"iso885913", "iso-8859-13"},
    LabelEntry{"iso-8859-14", "iso-8859-14"},
    LabelEntry{"iso8859-14", "iso-8859-14"},
    LabelEntry{"iso885914", "iso-8859-14"},
    LabelEntry{"csisolatin9", "iso-8859-15"},
    LabelEntry{"iso-8859-15", "iso-8859-15"},
    LabelEntry{"iso8859-15", "iso-8859-15"},
    LabelEntry{"iso885915", "iso-8859-15"},
    LabelEntry{"iso_8859-15", "iso-8859-15"},
    LabelEntry{"l9", "iso-8859-15"},
    LabelEntry{"iso-8859-16", "iso-8859-16"},
    LabelEntry{"cskoi8r", "koi8-r"},
    LabelEntry{"koi", "koi8-r"},
    LabelEntry{"koi8", "koi8-r"},
    LabelEntry{"koi8-r", "koi8-r"},
    LabelEntry{"koi8_r", "koi8-r"},
    LabelEntry{"koi8-ru", "koi8-u"},
    LabelEntry{"koi8-u", "koi8-u"},
    LabelEntry{"csmacintosh", "macintosh"},
    LabelEntry{"mac", "macintosh"},
    LabelEntry{"macintosh", "macintosh"},
    LabelEntry{"x-mac-roman", "macintosh"},
    LabelEntry{"dos-874", "windows-874"},
    LabelEntry{"iso-8859-11", "windows-874"},
    LabelEntry{"iso8859-11", "windows-874"},
    LabelEntry{"iso885911", "windows-874"},
    LabelEntry{"tis-620", "windows-874"},
    LabelEntry{"windows-874", "windows-874"},
    LabelEntry{"cp1250", "windows-1250"},
    LabelEntry{"windows-1250", "windows-1250"},
    LabelEntry{"x-cp1250", "windows-1250"},
    LabelEntry{"cp1251", "windows-1251"},
    LabelEntry{"windows-1251", "windows-1251"},
    LabelEntry{"x-cp1251", "windows-1251"},
    LabelEntry{"ansi_x3.4-1968", kWindows1252},
    LabelEntry{"ascii", kWindows1252},
    LabelEntry{"cp1252", kWindows1252},
    LabelEntry{"cp819", kWindows1252},
    LabelEntry{"csisolatin1", kWindows1252},
    LabelEntry{"ibm819", kWindows1252},
    LabelEntry{"iso-8859-1", kWindows1252},
    LabelEntry{"iso-ir-100", kWindows1252},
    LabelEntry{"iso8859-1", kWindows1252},
    LabelEntry{"iso88591", kWindows1252},
    LabelEntry{"iso_8859-1", kWindows1252},
    LabelEntry{"iso_8859-1:1987", kWindows1252},
    LabelEntry{"l1", kWindows1252},
    LabelEntry{"latin1", kWindows1252},
    LabelEntry{"us-ascii", kWindows1252},
    LabelEntry{"windows-1252", kWindows1252},
    LabelEntry{"x-cp1252", kWindows1252},
    LabelEntry{"cp1253", "windows-1253"},
    LabelEntry{"windows-1253", "windows-1253"},
    LabelEntry{"x-cp1253", "windows-1253"},
    LabelEntry{"cp1254", "windows-1254"},
    LabelEntry{"csisolatin5", "windows-1254"},
    LabelEntry{"iso-8859-9", "windows-1254"},
    LabelEntry{"iso-ir-148", "windows-1254"},
    LabelEntry{"iso8859-9", "windows-1254"},
    LabelEntry{"iso88599", "windows-1254"},
    LabelEntry{"iso_8859-9", "windows-1254"},
    LabelEntry{"iso_8859-9:1989", "windows-1254"},
    LabelEntry{"l5", "windows-1254"},
    LabelEntry{"latin5", "windows-1254"},
    LabelEntry{"windows-1254", "windows-1254"},
    LabelEntry{"x-cp1254", "windows-1254"},
    LabelEntry{"cp1255", "windows-1255"},
    LabelEntry{"windows-1255", "windows-1255"},
    LabelEntry{"x-cp1255", "windows-1255"},
    LabelEntry{"cp1256", "windows-1256"},
    LabelEntry{"windows-1256", "windows-1256"},
    LabelEntry{"x-cp1256", "windows-1256"},
    LabelEntry{"cp1257", "windows-1257"},
    LabelEntry{"windows-1257", "windows-1257"},
    LabelEntry{"x-cp1257", "windows-1257"},
    LabelEntry{"cp1258", "windows-1258"},
    LabelEntry{"windows-1258", "windows-1258"},
    LabelEntry{"x-cp1258", "windows-1258"},
    LabelEntry{"x-mac-cyrillic", "x-mac-cyrillic"},
    LabelEntry{"x-mac-ukrainian", "x-mac-cyrillic"},
    LabelEntry{"chinese", "GBK"},
    LabelEntry{"csgb2312", "GBK"},
    LabelEntry{"csiso58gb231280", "GBK"},
    LabelEntry{"gb2312", "GBK"},
    LabelEntry{"gb_2312", "GBK"},
    LabelEntry{"gb_2312-80", "GBK"},
    LabelEntry{"gbk", "GBK"},
    LabelEntry{"iso-ir-58", "GBK"},
    LabelEntry{"x-gbk", "GBK"},
    LabelEntry{"gb18030", "gb18030"},
    LabelEntry{"big5", "Big5-HKSCS"},
    LabelEntry{"big5-hkscs", "Big5-HKSCS"},
    LabelEntry{"cn-big5", "Big5-HKSCS"},
    LabelEntry{"csbig5", "Big5-HKSCS"},
    LabelEntry{"x-x-big5", "Big5-HKSCS"},
    LabelEntry{"cseucpkdfmtjapanese", kEucJp},
    LabelEntry{"euc-jp", kEucJp},
    LabelEntry{"x-euc-jp", kEucJp},
    LabelEntry{"csiso2022jp", kIso2022Jp},
    LabelEntry{"iso-2022-jp", kIso2022Jp},
    LabelEntry{"csshiftjis", kWindows31j},
    LabelEntry{"ms932", kWindows31j},
    LabelEntry{"ms_kanji", kWindows31j},
    LabelEntry{"shift-jis", kWindows31j},
    LabelEntry{"shift_jis", kWindows31j},
    LabelEntry{"sjis", kWindows31j},
    LabelEntry{"windows-31j", kWindows31j},
    LabelEntry{"x-sjis", kWindows31j},
    LabelEntry{"cseuckr", "windows-949"},
    LabelEntry{"csksc56011987", "windows-949"},
    LabelEntry{"euc-kr", "windows-949"},
    LabelEntry{"iso-ir-149", "windows-949"},
    LabelEntry{"korean", "windows-949"},
    LabelEntry{"ks_c_5601-1987", "windows-949"},
    LabelEntry{"ks_c_5601-1989", "windows-949"},
    LabelEntry{"ksc5601", "windows-949"},
    LabelEntry{"ksc_5601", "windows-949"},
    LabelEntry{"windows-949", "windows-949"},
    LabelEntry{"csiso2022kr", kReplacement},
    LabelEntry{"hz-gb-2312", kReplacement},
    LabelEntry{"iso-2022-cn", kReplacement},
    LabelEntry{"iso-2022-cn-ext", kReplacement},
    LabelEntry{"iso-2022-kr", kReplacement},
    LabelEntry{"replacement", kReplacement},
    LabelEntry{"unicodefffe", kUtf16Be},
    LabelEntry{"utf-16be", kUtf16Be},
    LabelEntry{"csunicode", kUtf16Le},
    LabelEntry{"iso-10646-ucs-2", kUtf16Le},
    LabelEntry{"ucs-2", kUtf16Le},
    LabelEntry{"unicode", kUtf16Le},
    LabelEntry{"unicodefeff", kUtf16Le},
    LabelEntry{"utf-16", kUtf16Le},
    LabelEntry{"utf-16le", kUtf16Le},
    LabelEntry{"x-user-defined", kXUserDefined},
};

// Names for CP932 that pages and users give and that the standard does not list; the header
// and the command line take them, a <meta> does not.
constexpr std::array<std::string_view, 2> kMoreCp932Labels{"cp932", "x-ms-cp932"};

// Names our converters know that a page must not use outside the table: UTF-7 can hide markup
// in what looks like plain ASCII, and "locale" would mean this machine's own encoding.
constexpr std::array<std::string_view, 6> kRefusedLabels{
    "utf-7",
    "utf7",
    "unicode-1-1-utf-7",
    "csunicode11utf7",
    "locale",
    "system",
};

// A label outside the table is used only when its converter reads printable ASCII, TAB, CR and
// LF as themselves: UTF-7, UTF-32, EBCDIC and the like would turn an ASCII page into nonsense,
// and browsers do not honour them either.
bool readsAsciiAsItself(const char *encoding)
{
    static const QByteArray probe = [] {
        QByteArray bytes("\t\r\n+AGEA-~{");
        for (char c = 0x20; c < 0x7f; ++c)
            bytes += c;
        return bytes;
    }();
    const Decoded decoded = decodeAs(encoding, probe);
    return decoded.clean && decoded.text == QLatin1StringView(probe);
}

// The value of a Content-Type parameter that starts at pos, just past its "=": a quoted string
// (a backslash quotes the next character) or the text up to the next ";", without the spaces
// around it. pos is left at the ";" that ends the parameter, or at the end.
QByteArray parameterValue(QByteArrayView contentType, qsizetype &pos)
{
    while (pos < contentType.size() && isSpace(contentType[pos]))
        ++pos;
    if (pos >= contentType.size() || contentType[pos] != '"') {
        const qsizetype valueStart = pos;
        while (pos < contentType.size() && contentType[pos] != ';')
            ++pos;
        return trimmed(contentType.sliced(valueStart, pos - valueStart)).toByteArray();
    }
    QByteArray value;
    ++pos;
    while (pos < contentType.size() && contentType[pos] != '"') {
        if (contentType[pos] == '\\' && pos + 1 < contentType.size())
            ++pos;
        value += contentType[pos++];
    }
    if (pos < contentType.size())
        ++pos; // past the closing quote
    while (pos < contentType.size() && contentType[pos] != ';')
        ++pos;
    return value;
}

} // namespace

namespace PageDecoder::detail {

// "Get an encoding": the label without the ASCII whitespace around it, in any case, as one of
// the standard's labels; empty (failure) for anything else.
QByteArray standardEncoding(QByteArrayView label)
{
    const QByteArray key = lowered(trimmed(label));
    for (const LabelEntry &entry : kLabels) {
        if (entry.label == std::string_view(key.constData(), size_t(key.size())))
            return entry.encoding;
    }
    return {};
}

bool isUtf16(const QByteArray &encoding)
{
    return encoding == kUtf16Le || encoding == kUtf16Be;
}

QByteArray headerCharset(QByteArrayView contentType)
{
    qsizetype pos = contentType.indexOf(';');
    while (pos >= 0 && pos < contentType.size()) {
        ++pos; // past ';'
        while (pos < contentType.size() && isSpace(contentType[pos]))
            ++pos;
        const qsizetype nameStart = pos;
        while (pos < contentType.size() && contentType[pos] != '=' && contentType[pos] != ';')
            ++pos;
        const QByteArray name = lowered(trimmed(contentType.sliced(nameStart, pos - nameStart)));
        QByteArray value;
        if (pos < contentType.size() && contentType[pos] == '=')
            value = parameterValue(contentType, ++pos);
        if (name == "charset")
            return value;
        if (pos >= contentType.size())
            break;
    }
    return {};
}

QByteArray labelEncoding(QByteArrayView label)
{
    const QByteArray known = standardEncoding(label);
    // The replacement encoding would turn the whole page into one U+FFFD; the page is read as if
    // it named none.
    if (known == kReplacement)
        return {};
    // A few encodings of the standard may lack a converter here (iso-8859-16 in some builds).
    if (!known.isEmpty())
        return known == kXUserDefined || QStringDecoder(known.constData()).isValid() ? known
                                                                                     : QByteArray();
    QByteArray key = lowered(trimmed(label));
    if (key.isEmpty() || key.size() > 64)
        return {};
    for (std::string_view name : kMoreCp932Labels) {
        if (name == std::string_view(key.constData(), size_t(key.size())))
            return kWindows31j;
    }
    for (std::string_view refused : kRefusedLabels) {
        if (refused == std::string_view(key.constData(), size_t(key.size())))
            return {};
    }
    // The name goes to the converter as a C string: a label with a NUL or a control character
    // in it is no encoding's name.
    if (std::any_of(
            key.begin(), key.end(), [](char c) { return uchar(c) <= 0x20 || uchar(c) >= 0x7f; }))
        return {};
    const QStringDecoder decoder(key.constData());
    if (!decoder.isValid() || !readsAsciiAsItself(key.constData()))
        return {};
    // Encodings that shift between character sets with escapes or markers can take a CR, LF or
    // TAB into a character, and the page's own line breaks must reach the conversion. ISO-2022-JP
    // itself is decoded so that they cannot; its other variants, and UTF-7, HZ, SCSU and BOCU-1,
    // are no label here (a browser does not take them either).
    const QByteArray canonical = QByteArray(decoder.name() ? decoder.name() : "").toUpper();
    if (canonical.isEmpty() || canonical.contains("2022") || canonical.startsWith("UTF-7")
        || canonical.startsWith("HZ") || canonical == "SCSU" || canonical.startsWith("BOCU"))
        return {};
    return key;
}

} // namespace PageDecoder::detail
