#pragma once

// The end of the program. Closing the main window or choosing 終了 ends the program at once,
// also while a download run or a modal window is in progress: request() hides every window,
// tells every running event loop to return, and from then on every place that processes events
// for a running command (the event pump, the wait for a fetch, message boxes) throws
// ProgramEnding when it regains control, so the command unwinds without doing anything more.
#include "Errors.h"

namespace ProgramEnd {

void request();
bool requested();
// Throws ProgramEnding when the end has been requested.
void throwIfRequested();

// Runs an event handler. Handlers run from the event loop, and the only thing that may leave one
// is ProgramEnding, which must stop there: the program is ending and has nothing more to do.
template<class Handler> void runHandler(Handler &&handler)
{
    try {
        handler();
    } catch (const ProgramEnding &) {
    }
}

} // namespace ProgramEnd
