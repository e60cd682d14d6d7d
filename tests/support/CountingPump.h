// SPDX-License-Identifier: MIT
#pragma once

#include "base/EventPump.h"

#include <algorithm>
#include <functional>

// Counts the iterations it is told of; optionally runs something on the n-th, the way a click
// handled during the conversion would. Iterations told at once count as that many calls: the
// n-th may fall inside a batch, and then `calls` reads n while onTrigger runs, and the rest of
// the batch is counted only once it returns.
class CountingPump : public EventPump
{
public:
    long long calls = 0;
    long long triggerAt = -1;
    std::function<void()> onTrigger;
    // Every DoEvents() or DoEventsFor() is one report; the largest batch shows how long the
    // conversion went without letting events through.
    long long reports = 0;
    long long largestReport = 0;

    void DoEvents() override
    {
        ++reports;
        largestReport = std::max(largestReport, 1LL);
        ++calls;
        if (calls == triggerAt && onTrigger)
            onTrigger();
    }

    void DoEventsFor(qint64 iterations) override
    {
        ++reports;
        largestReport = std::max(largestReport, static_cast<long long>(iterations));
        if (calls < triggerAt && calls + iterations >= triggerAt) {
            const long long rest = calls + iterations - triggerAt;
            calls = triggerAt;
            if (onTrigger)
                onTrigger();
            calls += rest;
        } else {
            calls += iterations;
        }
    }
};
