#include "EventPump.h"

#include "ProgramEnd.h"

#include <QCoreApplication>

namespace {
// Reading the clock costs about as much as a few hundred steps of the conversion; look at it
// only every so many calls.
constexpr unsigned kCallsPerClockCheck = 1024;
} // namespace

ThrottledEventPump::ThrottledEventPump(int intervalMs)
    : m_intervalMs(intervalMs)
{
    m_sinceLast.start();
}

void ThrottledEventPump::DoEvents()
{
    if (++m_callsSinceCheck < kCallsPerClockCheck)
        return;
    m_callsSinceCheck = 0;
    if (m_sinceLast.elapsed() >= m_intervalMs)
        processNow();
}

void ThrottledEventPump::processNow()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sinceLast.restart();
    ProgramEnd::throwIfRequested();
}
