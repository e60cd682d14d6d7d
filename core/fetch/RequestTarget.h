// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The path and query of a URL as they go into the request line: as the URL writes them, with
// only what cannot stand there percent-encoded. robots.txt rules are brought to the same form,
// so a rule and a path compare byte for byte.
namespace RequestTarget {

// The bytes with each one that a request line cannot hold percent-encoded in upper-case hex:
// controls, space, DEL, every byte past ASCII (the UTF-8 of a character), `"<>\^`{|}`, and a "%"
// that begins no escape. Escapes already there stay as they are written, so encoding twice
// changes nothing.
QByteArray encoded(QByteArrayView bytes);

// The path with its "." and ".." segments taken out as a browser takes them out (RFC 3986,
// 5.2.4; "%2e" is a dot there too): "/a/./b/../c" is "/a/c", and ".." at the top stays at the
// top. Empty segments are kept: "//folder/x" and "/a//b" name resources of their own.
QByteArray withoutDotSegments(QByteArrayView path);

// Escapes in upper-case hex ("%e6" is "%E6"); everything else as it is.
QByteArray withUpperCaseEscapes(QByteArrayView bytes);

} // namespace RequestTarget
