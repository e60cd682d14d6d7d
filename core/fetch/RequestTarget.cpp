// SPDX-License-Identifier: MIT
#include "fetch/RequestTarget.h"

#include <QList>

namespace {

// Rewrites the path and query of a URL byte by byte. The three public functions are independent of
// each other: they keep no state, leave their input alone and return a new array. One test decides
// what counts as an escape, so the function that encodes and the one that changes case agree on
// it. Dot segments are found by splitting at each "/" and nothing else, so a query has to be cut
// off before that call.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether an escape ("%2F") starts at `at`.
bool escapeAt(QByteArrayView bytes, qsizetype at)
{
    // The length is tested first, so a "%" or "%2" at the very end is no escape and nothing past
    // the view is read.
    return at + 2 < bytes.size() && bytes[at] == '%' && isHexDigit(bytes[at + 1])
           && isHexDigit(bytes[at + 2]);
}

char upperCaseHex(char c)
{
    return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c;
}

bool mustBeEncoded(uchar c)
{
    if (c <= 0x20 || c >= 0x7f)
        return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

bool sameLetters(QByteArrayView segment, const char *lowerCase)
{
    return segment.compare(QByteArrayView(lowerCase), Qt::CaseInsensitive) == 0;
}

bool isDot(QByteArrayView segment)
{
    return segment == "." || sameLetters(segment, "%2e");
}

bool isDotDot(QByteArrayView segment)
{
    return segment == ".." || sameLetters(segment, ".%2e") || sameLetters(segment, "%2e.")
           || sameLetters(segment, "%2e%2e");
}

} // namespace

namespace RequestTarget {

QByteArray encoded(QByteArrayView bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that for bytes past ASCII the shift below gives an index from 0 to 15 and
        // not a negative one.
        const auto c = uchar(bytes[i]);
        // "%zz" becomes "%25zz", while "%2f" passes through unchanged.
        if (mustBeEncoded(c) || (c == '%' && !escapeAt(bytes, i))) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += char(c);
        }
    }
    return out;
}

QByteArray withoutDotSegments(QByteArrayView path)
{
    if (!path.startsWith('/'))
        return QByteArray(path.data(), path.size());
    // The segments after the leading "/"; a dot segment at the end leaves the path ending in
    // "/", as "/a/." is "/a/".
    QList<QByteArrayView> kept;
    // Enough for all segments, since each "/" begins exactly one.
    kept.reserve(path.count('/'));
    qsizetype start = 1;
    for (;;) {
        const qsizetype slash = path.indexOf('/', start);
        const bool last = slash < 0;
        const QByteArrayView segment
            = last ? path.sliced(start) : path.sliced(start, slash - start);
        if (isDotDot(segment)) {
            if (!kept.isEmpty())
                kept.removeLast();
            // The empty segment writes the closing "/": "/a/b/.." drops "b" and gives "/a/".
            if (last)
                kept.append(QByteArrayView());
        } else if (isDot(segment)) {
            if (last)
                kept.append(QByteArrayView());
        } else {
            kept.append(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    QByteArray out;
    out.reserve(path.size());
    for (const QByteArrayView segment : std::as_const(kept)) {
        out += '/';
        out += segment;
    }
    return out.isEmpty() ? QByteArray("/") : out;
}

QByteArray withUpperCaseEscapes(QByteArrayView bytes)
{
    QByteArray out(bytes.data(), bytes.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (escapeAt(out, i)) {
            out[i + 1] = upperCaseHex(out[i + 1]);
            out[i + 2] = upperCaseHex(out[i + 2]);
            // With the loop's own step this passes the whole escape.
            i += 2;
        }
    }
    return out;
}

} // namespace RequestTarget
