#include "Df.h"

#include "Errors.h"
#include "EventPump.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';
constexpr char16_t kBlank = u' ';

// Positions run up to one past the page length in a 32-bit signed counter.
constexpr qsizetype kMaxPageLength = INT32_MAX - 1;

// Pass 1: every stretch from "<" up to and including the next ">" becomes one CR. The "<"
// itself is never compared with ">", so "<>" is a stretch too; an unclosed "<" takes the rest
// of the page. The result is never longer than the page, so it fits the buffer given.
qsizetype replaceTags(QStringView page, QChar *out)
{
    // Text between tags is copied in runs: indexOf finds the next "<" or ">" with vector
    // instructions, faster than a loop comparing one character at a time.
    const qsizetype length = page.size();
    qsizetype written = 0;
    qsizetype i = 0;
    while (i < length) {
        const qsizetype open = page.indexOf(u'<', i);
        const qsizetype runEnd = open < 0 ? length : open;
        std::copy(page.data() + i, page.data() + runEnd, out + written);
        written += runEnd - i;
        if (open < 0)
            break;
        out[written++] = QChar(kCr);
        const qsizetype close = page.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        i = close + 1;
    }
    return written;
}

// Passes 2 to 6 scan position by position: at position i a rule may remove characters at or
// after i, and then i is looked at again; positions before i never change any more. So a pass
// streams through the buffer in place: everything before `written` is final, the text still to
// be looked at starts at `read`, and since `written` never passes `read`, writing never clobbers
// anything still to be read. Position i (1-based) is written + 1 as long as there is text left;
// after that the scan still runs up to its bound, finding nothing, because the bound was fixed
// from the length the pass started with. Each such step is one call of the pump (in the passes
// that have one), exactly as many as the plain remove-and-look-again scan makes.
//
// `rule` looks at the text from `read` on (and at the final text before it) and returns how
// many characters to drop there. Dropping them from `read` instead of further along is the same
// wherever the dropped characters equal the kept ones (CR LF CR LF, two blanks).
template<typename Rule>
qsizetype runPass(
    QChar *text, qsizetype length, qsizetype firstPos, qsizetype bound, EventPump *pump, Rule rule)
{
    qsizetype written = std::min(firstPos - 1, length);
    qsizetype read = written;
    for (qsizetype i = firstPos; i <= bound;) {
        if (const qsizetype drop = rule(text, written, read, length); drop > 0) {
            read += drop;
        } else {
            if (read < length)
                text[written++] = text[read++];
            ++i;
        }
        if (pump)
            pump->DoEvents();
    }
    while (read < length)
        text[written++] = text[read++];
    return written;
}

} // namespace

namespace Df {

QString HtmlToText(const QString &pageText, EventPump &pump)
{
    const qsizetype pageLength = pageText.size();
    if (pageLength > kMaxPageLength)
        throw OverflowError("page text too long");
    if (pageLength == 0)
        return QString();

    // Every pass only shortens the text, so one buffer the size of the page serves all six.
    QString result(pageLength, Qt::Uninitialized);
    QChar *text = result.data();
    qsizetype length = replaceTags(pageText, text);

    // Pass 2: an LF not after a CR goes. Position 1 is never looked at, so there is always a
    // final character before the one looked at.
    length = runPass(text,
                     length,
                     2,
                     length,
                     &pump,
                     [](const QChar *t, qsizetype w, qsizetype r, qsizetype len) -> qsizetype {
                         return r < len && t[r] == kLf && t[w - 1] != kCr;
                     });

    // Pass 3: a CR not followed by an LF goes; at the very end nothing follows it.
    length = runPass(text,
                     length,
                     1,
                     length - 1,
                     &pump,
                     [](const QChar *t, qsizetype, qsizetype r, qsizetype len) -> qsizetype {
                         return r < len && t[r] == kCr && !(r + 1 < len && t[r + 1] == kLf);
                     });

    // Pass 4: TABs go, except one at position 1. This pass lets no events through.
    length = runPass(text,
                     length,
                     2,
                     length,
                     nullptr,
                     [](const QChar *t, qsizetype, qsizetype r, qsizetype len) -> qsizetype {
                         return r < len && t[r] == kTab;
                     });

    // Pass 5: CR LF CR LF loses one CR LF, and the same place is looked at again.
    length = runPass(text,
                     length,
                     1,
                     length - 4,
                     &pump,
                     [](const QChar *t, qsizetype, qsizetype r, qsizetype len) -> qsizetype {
                         const bool blankLine = r + 3 < len && t[r] == kCr && t[r + 1] == kLf
                                                && t[r + 2] == kCr && t[r + 3] == kLf;
                         return blankLine ? 2 : 0;
                     });

    // Pass 6: two blanks become one, and the same place is looked at again.
    length = runPass(text,
                     length,
                     1,
                     length - 4,
                     &pump,
                     [](const QChar *t, qsizetype, qsizetype r, qsizetype len) -> qsizetype {
                         return r + 1 < len && t[r] == kBlank && t[r + 1] == kBlank;
                     });

    result.resize(length);
    // The tags alone often make up half a page; do not hand back the unused rest of the buffer.
    result.squeeze();
    return result;
}

} // namespace Df
