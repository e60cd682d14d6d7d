// SPDX-License-Identifier: MIT
// Fuzzes the reader's text modes, PageText::fullText and PageText::articleText, on any bytes
// read as UTF-8 (invalid sequences become U+FFFD, as the page decoder leaves them): neither may
// crash, hang or throw, and what both write holds the line breaks the interface promises only.
#include "Printable.h"
#include "text/PageText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &page)
{
    std::fprintf(stderr,
                 "\nPageText fuzzer: %s\n  page (%lld): %s\n",
                 what,
                 static_cast<long long>(page.size()),
                 printableText(page).constData());
    std::fflush(stderr);
    std::abort();
}

// Lines parted by CR LF, no other CR or LF, no line break at either end.
void checkLines(const QString &text, const char *mode, const QString &page)
{
    if (text.startsWith(u'\r') || text.endsWith(u'\n'))
        fail(mode, page);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((text[i] == u'\r') != (i + 1 < text.size() && text[i + 1] == u'\n'))
            fail(mode, page);
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            fail(mode, page);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        checkLines(PageText::fullText(page), "full text: a stray line break", page);
        checkLines(PageText::articleText(page), "article text: a stray line break", page);
    } catch (...) {
        fail("a text mode threw", page);
    }
    return 0;
}
