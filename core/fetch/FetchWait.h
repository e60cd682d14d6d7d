// SPDX-License-Identifier: MIT
#pragma once

// How the caller of a fetch waits for its page. The core's own wait simply blocks; the windows
// give Inet a wait that keeps them live (LiveFetchWait, in the widgets layer), and that is also
// where the program's end reaches a fetch.
struct FetchJob;

class FetchWait
{
public:
    virtual ~FetchWait() = default;
    // Called before a transfer is asked for; throws ProgramEnding when none may start any more.
    virtual void beforeStart() {}
    // Returns once the job is done. May throw ProgramEnding, after telling the job to stop.
    virtual void waitFor(FetchJob &job);
};
