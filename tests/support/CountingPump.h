#pragma once

#include "EventPump.h"

#include <functional>

// Counts the calls; optionally runs something on the n-th call, the way a click handled during
// the conversion would.
class CountingPump : public EventPump
{
public:
    long long calls = 0;
    long long triggerAt = -1;
    std::function<void()> onTrigger;

    void DoEvents() override
    {
        ++calls;
        if (calls == triggerAt && onTrigger)
            onTrigger();
    }
};
