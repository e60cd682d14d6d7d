#include "EncodingLabels.h"

#include "PageDecoder.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <string_view>

using namespace PageDecoder::detail;

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

QByteArray lowered(QByteArrayView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), out.begin(), asciiLower);
    return out;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isAsciiSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isAsciiSpace(text.back()))
        text.chop(1);
    return text;
}

// Whether text[pos...] starts with the lower-case ASCII word, ignoring case.
bool startsWithNoCase(QByteArrayView text, qsizetype pos, std::string_view word)
{
    if (pos < 0 || text.size() - pos < qsizetype(word.size()))
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (asciiLower(text[pos + qsizetype(i)]) != word[i])
            return false;
    }
    return true;
}

struct LabelEntry
{
    std::string_view label;
    const char *encoding;
};

// The WHATWG labels of the encodings Japanese pages use, plus the East Asian labels whose plain
// converter would read less than a browser does (gb2312 means GBK, euc-kr means windows-949).
constexpr std::array kLabels{
    LabelEntry{"utf-8", kUtf8},
    LabelEntry{"utf8", kUtf8},
    LabelEntry{"unicode-1-1-utf-8", kUtf8},
    LabelEntry{"unicode11utf8", kUtf8},
    LabelEntry{"unicode20utf8", kUtf8},
    LabelEntry{"x-unicode20utf8", kUtf8},
    LabelEntry{"shift_jis", kWindows31j},
    LabelEntry{"shift-jis", kWindows31j},
    LabelEntry{"sjis", kWindows31j},
    LabelEntry{"x-sjis", kWindows31j},
    LabelEntry{"ms_kanji", kWindows31j},
    LabelEntry{"ms932", kWindows31j},
    LabelEntry{"windows-31j", kWindows31j},
    LabelEntry{"cp932", kWindows31j},
    LabelEntry{"csshiftjis", kWindows31j},
    LabelEntry{"x-ms-cp932", kWindows31j},
    LabelEntry{"euc-jp", kEucJp},
    LabelEntry{"x-euc-jp", kEucJp},
    LabelEntry{"cseucpkdfmtjapanese", kEucJp},
    LabelEntry{"iso-2022-jp", kIso2022Jp},
    LabelEntry{"csiso2022jp", kIso2022Jp},
    LabelEntry{"iso-8859-1", kWindows1252},
    LabelEntry{"iso8859-1", kWindows1252},
    LabelEntry{"iso88591", kWindows1252},
    LabelEntry{"iso_8859-1", kWindows1252},
    LabelEntry{"iso_8859-1:1987", kWindows1252},
    LabelEntry{"latin1", kWindows1252},
    LabelEntry{"l1", kWindows1252},
    LabelEntry{"ascii", kWindows1252},
    LabelEntry{"us-ascii", kWindows1252},
    LabelEntry{"ansi_x3.4-1968", kWindows1252},
    LabelEntry{"cp1252", kWindows1252},
    LabelEntry{"windows-1252", kWindows1252},
    LabelEntry{"cp819", kWindows1252},
    LabelEntry{"ibm819", kWindows1252},
    LabelEntry{"csisolatin1", kWindows1252},
    LabelEntry{"iso-ir-100", kWindows1252},
    LabelEntry{"x-cp1252", kWindows1252},
    LabelEntry{"utf-16", kUtf16Le},
    LabelEntry{"utf-16le", kUtf16Le},
    LabelEntry{"ucs-2", kUtf16Le},
    LabelEntry{"unicode", kUtf16Le},
    LabelEntry{"csunicode", kUtf16Le},
    LabelEntry{"iso-10646-ucs-2", kUtf16Le},
    LabelEntry{"unicodefeff", kUtf16Le},
    LabelEntry{"utf-16be", kUtf16Be},
    LabelEntry{"unicodefffe", kUtf16Be},
    LabelEntry{"gb2312", "GBK"},
    LabelEntry{"gbk", "GBK"},
    LabelEntry{"x-gbk", "GBK"},
    LabelEntry{"chinese", "GBK"},
    LabelEntry{"csgb2312", "GBK"},
    LabelEntry{"iso-ir-58", "GBK"},
    LabelEntry{"gb_2312", "GBK"},
    LabelEntry{"gb_2312-80", "GBK"},
    LabelEntry{"euc-kr", "windows-949"},
    LabelEntry{"cseuckr", "windows-949"},
    LabelEntry{"korean", "windows-949"},
    LabelEntry{"ks_c_5601-1987", "windows-949"},
    LabelEntry{"ks_c_5601-1989", "windows-949"},
    LabelEntry{"ksc5601", "windows-949"},
    LabelEntry{"ksc_5601", "windows-949"},
    LabelEntry{"windows-949", "windows-949"},
};

// Labels of encodings that browsers refuse to decode, since text in them can hide markup in what
// looks like plain ASCII, and names our converters know that a page must not use: "locale"
// would mean this machine's own encoding.
constexpr std::array<std::string_view, 12> kRefusedLabels{
    "csiso2022kr",
    "hz-gb-2312",
    "iso-2022-cn",
    "iso-2022-cn-ext",
    "iso-2022-kr",
    "replacement",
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

// The charset in the content attribute of <meta http-equiv="Content-Type">, as browsers find it:
// the first "charset" followed by "=", then a quoted or bare value.
QByteArray charsetInMetaContent(QByteArrayView content)
{
    const QByteArray lower = lowered(content);
    qsizetype pos = 0;
    while (true) {
        const qsizetype found = lower.indexOf("charset", pos);
        if (found < 0)
            return {};
        pos = found + 7;
        while (pos < content.size() && isAsciiSpace(content[pos]))
            ++pos;
        if (pos >= content.size())
            return {};
        if (content[pos] != '=')
            continue;
        ++pos;
        while (pos < content.size() && isAsciiSpace(content[pos]))
            ++pos;
        if (pos >= content.size())
            return {};
        const char quote = content[pos];
        if (quote == '"' || quote == '\'') {
            const qsizetype close = content.indexOf(quote, pos + 1);
            if (close < 0)
                return {};
            return content.sliced(pos + 1, close - pos - 1).toByteArray();
        }
        const qsizetype start = pos;
        while (pos < content.size() && !isAsciiSpace(content[pos]) && content[pos] != ';')
            ++pos;
        return content.sliced(start, pos - start).toByteArray();
    }
}

// A simplified form of the prescan that browsers run over the start of a page: comments are
// skipped, other tags are stepped over attribute by attribute (so a ">" inside a quoted value
// does not end them), and the first <meta> that names an encoding we know wins.
class MetaPrescan
{
public:
    explicit MetaPrescan(QByteArrayView head)
        : m_text(head)
    {}

    QByteArray encoding()
    {
        while (m_pos < m_text.size()) {
            if (startsWithNoCase(m_text, m_pos, "<!--")) {
                // "<!-->" closes at once, as in browsers.
                const qsizetype close = m_text.indexOf("-->", m_pos + 2);
                if (close < 0)
                    return {};
                m_pos = close + 3;
            } else if (startsWithNoCase(m_text, m_pos, "<meta") && m_pos + 5 < m_text.size()
                       && (isAsciiSpace(m_text[m_pos + 5]) || m_text[m_pos + 5] == '/')) {
                m_pos += 6;
                const QByteArray found = metaEncoding();
                if (!found.isEmpty())
                    return found;
            } else if (m_text[m_pos] == '<' && m_pos + 1 < m_text.size()
                       && (isAsciiLetter(m_text[m_pos + 1])
                           || (m_text[m_pos + 1] == '/' && m_pos + 2 < m_text.size()
                               && isAsciiLetter(m_text[m_pos + 2])))) {
                while (m_pos < m_text.size() && !isAsciiSpace(m_text[m_pos])
                       && m_text[m_pos] != '>')
                    ++m_pos;
                Attribute ignored;
                while (nextAttribute(ignored)) {
                }
            } else if (startsWithNoCase(m_text, m_pos, "<!")
                       || startsWithNoCase(m_text, m_pos, "</")
                       || startsWithNoCase(m_text, m_pos, "<?")) {
                const qsizetype close = m_text.indexOf('>', m_pos + 2);
                if (close < 0)
                    return {};
                m_pos = close + 1;
            } else {
                ++m_pos;
            }
        }
        return {};
    }

private:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };

    // The attributes of the <meta> whose name ends just before m_pos; the encoding they name,
    // or empty.
    QByteArray metaEncoding()
    {
        QList<QByteArray> seen;
        bool gotPragma = false;
        enum class NeedPragma { Unknown, Yes, No } needPragma = NeedPragma::Unknown;
        QByteArray charset;
        Attribute attribute;
        while (nextAttribute(attribute)) {
            if (seen.contains(attribute.name))
                continue;
            seen.append(attribute.name);
            if (attribute.name == "http-equiv") {
                if (attribute.value == "content-type")
                    gotPragma = true;
            } else if (attribute.name == "content") {
                if (charset.isEmpty()) {
                    const QByteArray fromContent = charsetInMetaContent(attribute.value);
                    if (!fromContent.isEmpty()) {
                        charset = fromContent;
                        needPragma = NeedPragma::Yes;
                    }
                }
            } else if (attribute.name == "charset") {
                charset = attribute.value;
                needPragma = NeedPragma::No;
            }
        }
        if (needPragma == NeedPragma::Unknown || (needPragma == NeedPragma::Yes && !gotPragma))
            return {};
        QByteArray encoding = PageDecoder::encodingForLabel(charset);
        // A page whose markup could be read as ASCII is not UTF-16, whatever it says.
        if (encoding == kUtf16Le || encoding == kUtf16Be)
            encoding = kUtf8;
        return encoding;
    }

    // Reads one attribute at m_pos; false at the end of the tag (or of the text).
    bool nextAttribute(Attribute &attribute)
    {
        attribute = {};
        while (m_pos < m_text.size() && (isAsciiSpace(m_text[m_pos]) || m_text[m_pos] == '/'))
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        if (m_text[m_pos] == '>') {
            ++m_pos;
            return false;
        }
        // The name: up to "=", a space, "/" or ">"; a leading "=" belongs to it.
        do {
            attribute.name += asciiLower(m_text[m_pos++]);
        } while (m_pos < m_text.size() && m_text[m_pos] != '=' && !isAsciiSpace(m_text[m_pos])
                 && m_text[m_pos] != '/' && m_text[m_pos] != '>');
        while (m_pos < m_text.size() && isAsciiSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '=')
            return true; // no value
        ++m_pos;
        while (m_pos < m_text.size() && isAsciiSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return true;
        const char quote = m_text[m_pos];
        if (quote == '"' || quote == '\'') {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != quote)
                attribute.value += asciiLower(m_text[m_pos++]);
            if (m_pos < m_text.size())
                ++m_pos;
            return true;
        }
        while (m_pos < m_text.size() && !isAsciiSpace(m_text[m_pos]) && m_text[m_pos] != '>')
            attribute.value += asciiLower(m_text[m_pos++]);
        return true;
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

namespace PageDecoder::detail {

QByteArray headerCharset(QByteArrayView contentType)
{
    qsizetype pos = contentType.indexOf(';');
    while (pos >= 0 && pos < contentType.size()) {
        ++pos; // past ';'
        while (pos < contentType.size() && isAsciiSpace(contentType[pos]))
            ++pos;
        const qsizetype nameStart = pos;
        while (pos < contentType.size() && contentType[pos] != '=' && contentType[pos] != ';')
            ++pos;
        const QByteArray name = lowered(trimmed(contentType.sliced(nameStart, pos - nameStart)));
        QByteArray value;
        if (pos < contentType.size() && contentType[pos] == '=') {
            ++pos;
            while (pos < contentType.size() && isAsciiSpace(contentType[pos]))
                ++pos;
            if (pos < contentType.size() && contentType[pos] == '"') {
                // A quoted string; a backslash quotes the next character.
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
            } else {
                const qsizetype valueStart = pos;
                while (pos < contentType.size() && contentType[pos] != ';')
                    ++pos;
                value = trimmed(contentType.sliced(valueStart, pos - valueStart)).toByteArray();
            }
        }
        if (name == "charset")
            return value;
        if (pos >= contentType.size())
            break;
    }
    return {};
}

QByteArray metaEncoding(QByteArrayView head)
{
    return MetaPrescan(head).encoding();
}

} // namespace PageDecoder::detail

namespace PageDecoder {

QByteArray encodingForLabel(QByteArrayView label)
{
    const QByteArray key = lowered(trimmed(label));
    if (key.isEmpty() || key.size() > 64)
        return {};
    for (const LabelEntry &entry : kLabels) {
        if (entry.label == std::string_view(key.constData(), size_t(key.size())))
            return entry.encoding;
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

} // namespace PageDecoder
