// SPDX-License-Identifier: MIT
// The <meta> prescan: the encoding a page names near its top, read as browsers read it before
// they know the encoding (the WHATWG "prescan a byte stream to determine its encoding").
#include "fetch/EncodingLabels.h"

#include "fetch/AsciiBytes.h"

#include <QList>

#include <algorithm>
#include <optional>
#include <string_view>

using namespace PageDecoder::detail;
using AsciiBytes::isLetter;
using AsciiBytes::isSpace;
using AsciiBytes::lower;
using AsciiBytes::startsWithNoCase;

namespace {

// "Extracting a character encoding from a meta element", given a content value (already in
// lower case): the encoding its first "charset=" names, or empty for none or failure.
QByteArray encodingInMetaContent(QByteArrayView s)
{
    qsizetype pos = 0;
    while (true) {
        const qsizetype found = s.indexOf("charset", pos);
        if (found < 0)
            return {};
        pos = found + 7;
        while (pos < s.size() && isSpace(s[pos]))
            ++pos;
        if (pos >= s.size() || s[pos] != '=')
            continue; // the loop again, just before that character
        ++pos;
        while (pos < s.size() && isSpace(s[pos]))
            ++pos;
        if (pos >= s.size())
            return {};
        const char quote = s[pos];
        if (quote == '"' || quote == '\'') {
            const qsizetype close = s.indexOf(quote, pos + 1);
            if (close < 0)
                return {}; // an unmatched quote
            return standardEncoding(s.sliced(pos + 1, close - pos - 1));
        }
        qsizetype end = pos;
        while (end < s.size() && !isSpace(s[end]) && s[end] != ';')
            ++end;
        return standardEncoding(s.sliced(pos, end - pos));
    }
}

// "Get an XML encoding": the encoding an <?xml ... encoding="..."> at the very start names,
// or empty.
QByteArray xmlDeclarationEncoding(QByteArrayView b)
{
    if (!b.startsWith("<?xml"))
        return {};
    const qsizetype declarationEnd = b.indexOf('>');
    if (declarationEnd < 0)
        return {};
    const qsizetype word = b.first(declarationEnd).indexOf("encoding");
    if (word < 0)
        return {};
    qsizetype pos = word + 8;
    const auto skipControlsAndSpaces = [&] {
        while (pos < b.size() && uchar(b[pos]) <= 0x20)
            ++pos;
    };
    skipControlsAndSpaces();
    if (pos >= b.size() || b[pos] != '=')
        return {};
    ++pos;
    skipControlsAndSpaces();
    if (pos >= b.size() || (b[pos] != '"' && b[pos] != '\''))
        return {};
    const char quote = b[pos++];
    const qsizetype end = b.indexOf(quote, pos);
    if (end < 0)
        return {};
    const QByteArrayView potential = b.sliced(pos, end - pos);
    if (std::any_of(potential.begin(), potential.end(), [](char c) { return uchar(c) <= 0x20; }))
        return {};
    const QByteArray encoding = standardEncoding(potential);
    return isUtf16(encoding) ? QByteArray(kUtf8) : encoding;
}

// "Prescan a byte stream to determine its encoding", step by step, over the bytes it is given
// (the decoder gives the first 1,024). Running out of bytes anywhere, the inner steps included,
// ends it; only an XML declaration can then still name the encoding.
class MetaPrescan
{
public:
    explicit MetaPrescan(QByteArrayView bytes)
        : m_b(bytes)
    {}

    QByteArray encoding()
    {
        const std::optional<QByteArray> found = scan();
        return found ? *found : xmlDeclarationEncoding(m_b);
    }

private:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
    };
    enum class Got { Attribute, None, OutOfBytes };

    bool startsWith(std::string_view bytes) const
    {
        return m_b.sliced(m_pos).startsWith(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    bool isSpaceOrSlash(qsizetype at) const
    {
        return at < m_b.size() && (isSpace(m_b[at]) || m_b[at] == '/');
    }

    // nullopt: out of bytes.
    std::optional<QByteArray> scan()
    {
        if (startsWith(std::string_view("<\0?\0x\0", 6)))
            return QByteArray(kUtf16Le);
        if (startsWith(std::string_view("\0<\0?\0x", 6)))
            return QByteArray(kUtf16Be);
        for (; m_pos < m_b.size(); ++m_pos) { // each turn ends with "next byte"
            if (startsWith("<!--")) {
                // The ">" of the first "-->" after "<!", whose dashes may be those of "<!--".
                const qsizetype close = m_b.indexOf("-->", m_pos + 2);
                if (close < 0)
                    return std::nullopt;
                m_pos = close + 2;
            } else if (startsWithNoCase(m_b, m_pos, "<meta") && isSpaceOrSlash(m_pos + 5)) {
                m_pos += 5;
                std::optional<QByteArray> found = meta();
                if (!found)
                    return std::nullopt;
                if (!found->isEmpty())
                    return found;
            } else if (m_b[m_pos] == '<' && m_pos + 1 < m_b.size()
                       && (isLetter(m_b[m_pos + 1])
                           || (m_b[m_pos + 1] == '/' && m_pos + 2 < m_b.size()
                               && isLetter(m_b[m_pos + 2])))) {
                while (m_pos < m_b.size() && !isSpace(m_b[m_pos]) && m_b[m_pos] != '>')
                    ++m_pos;
                if (m_pos >= m_b.size())
                    return std::nullopt;
                Attribute ignored;
                Got got;
                while ((got = attribute(ignored)) == Got::Attribute) {
                }
                if (got == Got::OutOfBytes)
                    return std::nullopt;
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype close = m_b.indexOf('>', m_pos + 1);
                if (close < 0)
                    return std::nullopt;
                m_pos = close;
            }
        }
        return std::nullopt;
    }

    // The steps for a <meta> whose name ends at m_pos: the encoding it names, empty when it
    // names none (the scan goes on with the next byte), nullopt when the bytes ran out.
    std::optional<QByteArray> meta()
    {
        QList<QByteArray> attributeList;
        bool gotPragma = false;
        enum class NeedPragma { Null, True, False } needPragma = NeedPragma::Null;
        enum class Charset { Null, Failure, Encoding } charsetState = Charset::Null;
        QByteArray charset;
        Attribute a;
        while (true) {
            const Got got = attribute(a);
            if (got == Got::OutOfBytes)
                return std::nullopt;
            if (got == Got::None)
                break;
            if (attributeList.contains(a.name))
                continue;
            attributeList.append(a.name);
            if (a.name == "http-equiv") {
                if (a.value == "content-type")
                    gotPragma = true;
            } else if (a.name == "content") {
                const QByteArray found = encodingInMetaContent(a.value);
                if (!found.isEmpty() && charsetState == Charset::Null) {
                    charset = found;
                    charsetState = Charset::Encoding;
                    needPragma = NeedPragma::True;
                }
            } else if (a.name == "charset") {
                charset = standardEncoding(a.value);
                charsetState = charset.isEmpty() ? Charset::Failure : Charset::Encoding;
                needPragma = NeedPragma::False;
            }
        }
        if (needPragma == NeedPragma::Null || (needPragma == NeedPragma::True && !gotPragma)
            || charsetState != Charset::Encoding)
            return QByteArray();
        if (isUtf16(charset))
            return QByteArray(kUtf8);
        if (charset == kXUserDefined)
            return QByteArray(kWindows1252);
        return charset;
    }

    // "Get an attribute" at m_pos. None leaves m_pos at the ">" that ends the tag.
    Got attribute(Attribute &a)
    {
        a = {};
        while (isSpaceOrSlash(m_pos))
            ++m_pos;
        if (m_pos >= m_b.size())
            return Got::OutOfBytes;
        if (m_b[m_pos] == '>')
            return Got::None;
        // The name.
        while (true) {
            const char c = m_b[m_pos];
            if (c == '=' && !a.name.isEmpty()) {
                ++m_pos;
                return value(a);
            }
            if (isSpace(c))
                break;
            if (c == '/' || c == '>')
                return Got::Attribute;
            a.name += lower(c);
            if (++m_pos >= m_b.size())
                return Got::OutOfBytes;
        }
        // Spaces.
        while (m_pos < m_b.size() && isSpace(m_b[m_pos]))
            ++m_pos;
        if (m_pos >= m_b.size())
            return Got::OutOfBytes;
        if (m_b[m_pos] != '=')
            return Got::Attribute;
        ++m_pos;
        return value(a);
    }

    // The value of "get an attribute", just past its "=".
    Got value(Attribute &a)
    {
        while (m_pos < m_b.size() && isSpace(m_b[m_pos]))
            ++m_pos;
        if (m_pos >= m_b.size())
            return Got::OutOfBytes;
        const char first = m_b[m_pos];
        if (first == '"' || first == '\'') {
            while (true) {
                if (++m_pos >= m_b.size())
                    return Got::OutOfBytes;
                if (m_b[m_pos] == first) {
                    ++m_pos;
                    return Got::Attribute;
                }
                a.value += lower(m_b[m_pos]);
            }
        }
        if (first == '>')
            return Got::Attribute;
        // Unquoted: up to a space or ">", quotes and all.
        while (true) {
            a.value += lower(m_b[m_pos]);
            if (++m_pos >= m_b.size())
                return Got::OutOfBytes;
            const char c = m_b[m_pos];
            if (isSpace(c) || c == '>')
                return Got::Attribute;
        }
    }

    QByteArrayView m_b;
    qsizetype m_pos = 0;
};

} // namespace

namespace PageDecoder::detail {

QByteArray metaEncoding(QByteArrayView head)
{
    return MetaPrescan(head).encoding();
}

} // namespace PageDecoder::detail
