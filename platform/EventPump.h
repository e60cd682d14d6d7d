#pragma once

#include <QElapsedTimer>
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

// The real pump. Letting events through costs far more than one step of the conversion, so it
// does so only when about 10 ms have passed since it last did: the window stays live and a large
// page still converts in linear time. Throws ProgramEnding once the program is ending.
class ThrottledEventPump : public EventPump
{
public:
    explicit ThrottledEventPump(int intervalMs = 10);
    void DoEvents() override;
    void DoEventsFor(qint64 iterations) override;

private:
    void processNow();

    QElapsedTimer m_sinceLast;
    int m_intervalMs;
    qint64 m_callsSinceCheck = 0;
};
