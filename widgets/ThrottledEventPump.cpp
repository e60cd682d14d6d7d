// SPDX-License-Identifier: MIT
#include "widgets/ThrottledEventPump.h"

#include "base/ProgramEnd.h"

#include <QCoreApplication>

namespace {
// Reading the clock costs about as much as a few hundred steps of the conversion; look at it
// only every so many iterations.
constexpr qint64 kCallsPerClockCheck = 1024;
} // namespace

ThrottledEventPump::ThrottledEventPump(const ProgramEnd &end, int intervalMs)
    : m_end(end)
    , m_intervalMs(intervalMs)
{
    m_sinceLast.start();
}

void ThrottledEventPump::DoEvents()
{
    DoEventsFor(1);
}

void ThrottledEventPump::DoEventsFor(qint64 iterations)
{
    if (iterations <= 0)
        return;
    m_callsSinceCheck += iterations;
    if (m_callsSinceCheck < kCallsPerClockCheck)
        return;
    m_callsSinceCheck = 0;
    if (m_sinceLast.elapsed() >= m_intervalMs)
        processNow();
}

void ThrottledEventPump::processNow()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sinceLast.restart();
    m_end.throwIfRequested();
}
