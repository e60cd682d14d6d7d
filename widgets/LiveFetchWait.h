// SPDX-License-Identifier: MIT
#pragma once

// The wait for a fetch that keeps the windows live: while the transfer runs on its worker, the
// UI thread goes on processing events, so the windows repaint and closing the main window still
// ends the program at once. User input (keys, clicks, wheel, touch, shortcuts) is held back and
// delivered once the page is in, in its order, before the wait returns, so a click made meanwhile
// takes effect then, inside the run; only the menus take their input at once, so that 終了 ends
// the program during a fetch too. Off the UI thread it blocks, as the core's wait does.
#include "fetch/FetchWait.h"

class ProgramEnd;

class LiveFetchWait : public FetchWait
{
public:
    explicit LiveFetchWait(const ProgramEnd &end);
    void beforeStart() override;
    // Throws ProgramEnding, after stopping the fetch, when the program ends meanwhile.
    void waitFor(FetchTicket &fetch) override;

private:
    const ProgramEnd &m_end;
};
