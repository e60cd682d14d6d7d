#pragma once

#include <QElapsedTimer>

// "Process pending window events" from inside a running command. The conversion calls it once
// per iteration of four of its passes; tests count the calls.
class EventPump
{
public:
    virtual ~EventPump() = default;
    virtual void DoEvents() = 0;
};

// The real pump. Letting events through costs far more than one step of the conversion, so it
// does so only when about 10 ms have passed since it last did: the window stays live and a large
// page still converts in linear time. Throws ProgramEnding once the program is ending.
class ThrottledEventPump : public EventPump
{
public:
    explicit ThrottledEventPump(int intervalMs = 10);
    void DoEvents() override;

private:
    void processNow();

    QElapsedTimer m_sinceLast;
    int m_intervalMs;
    unsigned m_callsSinceCheck = 0;
};
