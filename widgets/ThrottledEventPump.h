// SPDX-License-Identifier: MIT
#pragma once

#include "base/EventPump.h"

#include <QElapsedTimer>

class ProgramEnd;

// The real pump. Letting events through costs far more than one step of the conversion, so it
// does so only when about 10 ms have passed since it last did: the window stays live and a large
// page still converts in linear time. Throws ProgramEnding once the program is ending.
class ThrottledEventPump : public EventPump
{
public:
    explicit ThrottledEventPump(const ProgramEnd &end, int intervalMs = 10);
    void DoEvents() override;
    void DoEventsFor(qint64 iterations) override;

private:
    void processNow();

    const ProgramEnd &m_end;
    QElapsedTimer m_sinceLast;
    int m_intervalMs;
    qint64 m_callsSinceCheck = 0;
};
