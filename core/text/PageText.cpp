// SPDX-License-Identifier: MIT
#include "text/PageText.h"

#include "text/ArticleFinder.h"
#include "text/HtmlDocument.h"
#include "text/TextLines.h"

namespace PageText {

// Parses the page into a local tree, then has its text written, by TextLines for the whole body or
// by ArticleFinder for the article.
QString fullText(const QString &html)
{
    const HtmlDocument document(html);
    xmlNode *body = document.body();
    if (!body)
        return {};
    TextLines lines;
    lines.add(body);
    return lines.text();
}

QString articleText(const QString &html)
{
    // A named local, since ArticleFinder keeps a reference to it.
    const HtmlDocument document(html);
    return ArticleFinder(document).text();
}

} // namespace PageText
