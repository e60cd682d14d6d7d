// SPDX-License-Identifier: MIT
#include "text/PageText.h"

namespace PageText {

QString fullText(const QString &html)
{
    return html;
}

QString articleText(const QString &html)
{
    return html;
}

} // namespace PageText
