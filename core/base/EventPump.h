// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// "Process pending window events" from inside a running command. The conversion calls it once
// per iteration of four of its passes, or tells it of a slice of iterations at once; tests count
// the iterations.
class EventPump
{
public:
    virtual ~EventPump() = default;
    virtual void DoEvents() = 0;
    // The same as `iterations` calls of DoEvents(), told at once (which is what this default
    // does). A pump that only counts overrides it to count them in one step.
    virtual void DoEventsFor(qint64 iterations);
};
