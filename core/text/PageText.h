// SPDX-License-Identifier: MIT
#pragma once

// The page's text as a reader sees it, beside the six passes of Df: the page is parsed as a
// browser parses it, and its text written line by line. Lines are separated by CR LF, with no
// line break before the first or after the last; the empty text for a page with no text.
// Ruby is written as "｜base《reading》". Safe to call from several threads at once.
#include <QString>

namespace PageText {

// Every word a reader would see, in reading order: no script, style, head, comments or hidden
// fields; blocks on lines of their own, white space collapsed as a browser does, pre kept.
QString fullText(const QString &html);

// The article alone, as a reader view shows it: its headline (the article's own heading, else
// the page's title) and its body, without navigation, sidebars, comments, forms or footers.
QString articleText(const QString &html);

} // namespace PageText
