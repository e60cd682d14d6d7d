// SPDX-License-Identifier: MIT
#include "base/MaskedUrl.h"

namespace {

// Whether the text before "://" is a scheme: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(QStringView text)
{
    if (text.isEmpty() || !text.front().isLetter() || text.front().unicode() > 0x7F)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
                           || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
        if (!ascii)
            return false;
    }
    return true;
}

} // namespace

QString maskedUrl(const QString &url)
{
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0 || !isScheme(QStringView(url).left(schemeEnd)))
        return url;
    // The authority runs to the first "/", "?" or "#" ("\" too, which browsers take for "/");
    // its user part to its last "@", its password from the user part's first ":".
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < url.size()) {
        const QChar c = url.at(end);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\')
            break;
        ++end;
    }
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    if (at < start)
        return url;
    const qsizetype colon = url.indexOf(u':', start);
    if (colon < 0 || colon >= at || colon + 1 == at)
        return url;
    return url.left(colon + 1) + QStringLiteral("***") + url.mid(at);
}
