// SPDX-License-Identifier: MIT
#pragma once

// The end of the program. Closing the main window or choosing 終了 ends the program at once,
// also while a download run or a modal window is in progress. The application owns one
// ProgramEnd and hands it to everything that waits for a person or the network: the event pump,
// the wait for a fetch, message boxes, file dialogs and the windows. request() marks it and
// emits ending(), on which the windows hide and every waiting loop returns; from then on every
// place that processes events for a running command throws ProgramEnding when it regains
// control, so the command unwinds without doing anything more. Nothing of it outlives its owner.
#include "base/Errors.h"

#include <QObject>

#include <atomic>

class ProgramEnd : public QObject
{
    Q_OBJECT

public:
    // Once; a second request does nothing.
    void request();
    bool requested() const { return m_requested.load(); }
    // Throws ProgramEnding when the end has been requested.
    void throwIfRequested() const;

    // Runs an event handler. Handlers run from the event loop, and the only thing that may leave
    // one is ProgramEnding, which must stop there: the program is ending and has nothing more to
    // do.
    template<class Handler> static void runHandler(Handler &&handler)
    {
        try {
            handler();
        } catch (const ProgramEnding &) {
            // Ignored on purpose: the program is ending.
        }
    }

Q_SIGNALS:
    // Emitted once, by the first request().
    void ending();

private:
    std::atomic<bool> m_requested{false};
};
