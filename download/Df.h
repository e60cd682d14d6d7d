#pragma once

#include <QString>

class EventPump;

// Df: the conversion of one downloaded page's HTML into plain text.
namespace Df {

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
// Each pass fixes its end bound from the length it starts with. pump.DoEvents() is called once
// per iteration of passes 2, 3, 5 and 6, as the position-by-position scan would have it, while
// the work itself is linear in the page length. The page text is not changed.
// Throws OverflowError for a page longer than a 32-bit signed length, and whatever the pump throws.
QString HtmlToText(const QString &pageText, EventPump &pump);

} // namespace Df
