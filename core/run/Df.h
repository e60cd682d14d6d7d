// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class EventPump;

// Df: the conversion of one downloaded page's HTML into plain text.
namespace Df {

// The iterations told to the pump at once: well under a millisecond of work, so often enough
// for the window to stay live, and seldom enough for the pump to cost next to nothing.
inline constexpr qint64 kIterationsPerReport = 65536;

// Six passes, each over the result of the one before:
//   1. every stretch from "<" to the next ">" becomes one CR (a "<" with no ">" after it:
//      the stretch runs to the end of the page text);
//   2. every LF that does not follow a CR is removed (an LF at position 1 stays);
//   3. every CR not followed by an LF is removed (a CR in the last position only once another
//      CR has gone);
//   4. every TAB is removed, except one at position 1;
//   5. CR LF CR LF becomes CR LF, again and again (the last four characters only after an
//      earlier removal);
//   6. two blanks become one, again and again (only pairs that start up to the fourth-last
//      position of the pass's starting length, moved there by earlier removals).
// Each pass fixes its end bound from the length it starts with. Passes 2, 3, 5 and 6 make as
// many iterations as the position-by-position scan would (the positions from the first to the
// bound, plus one per removal made at a position within the bound) and tell the pump of them
// with pump.DoEventsFor(), in batches of kIterationsPerReport as the work goes on (the last batch
// of a pass may be smaller). The work itself is linear in the page length and works on blocks of
// units where the processor allows it. The page text is not changed.
// Throws OverflowError for a page longer than a 32-bit signed length, and whatever the pump throws.
QString HtmlToText(const QString &pageText, EventPump &pump);
// The same, in the page's own buffer when no other string shares it: the text is the same, and
// so are the pump's calls. The page is left empty (or, shared, as it was).
QString HtmlToText(QString &&pageText, EventPump &pump);

namespace detail {
// For tests and benchmarks: true makes the conversion use its one-unit-at-a-time code, which is
// what runs on processors without the block instructions, instead of the block code.
void usePortableScan(bool portable);
} // namespace detail

} // namespace Df
