// SPDX-License-Identifier: MIT
#pragma once

// Pages whose text a script writes, and the documents the engine holds once they have settled.
#include <QByteArray>
#include <QString>

// The body a script writes after `delayMs`; the words are joined by the script, so the page's
// own source never holds the text that the rendered page shows.
inline QByteArray scriptWrittenPage(int n, int delayMs = 200)
{
    return QStringLiteral("<!DOCTYPE html><html><head><title>p%1</title></head><body>"
                          "<p>skeleton</p><script>setTimeout(() => { document.body.textContent = "
                          "['rendered', 'text', %1].join(' '); }, %2);</script></body></html>")
        .arg(n)
        .arg(delayMs)
        .toUtf8();
}

// The document of that page as the engine serializes it once the script has run.
inline QString renderedPage(int n)
{
    return QStringLiteral("<!DOCTYPE html><html><head><title>p%1</title></head><body>rendered "
                          "text %1</body></html>")
        .arg(n);
}
