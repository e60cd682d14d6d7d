// SPDX-License-Identifier: MIT
#include "base/EventPump.h"

// Makes the calls one by one; zero or negative `iterations` makes none.
void EventPump::DoEventsFor(qint64 iterations)
{
    for (qint64 n = 0; n < iterations; ++n)
        DoEvents();
}
