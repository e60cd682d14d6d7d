// SPDX-License-Identifier: MIT
#pragma once

// How the caller of a fetch waits for its page. The core's own wait simply blocks; the windows
// give Inet a wait that keeps them live (LiveFetchWait, in the widgets layer), and that is also
// where the program's end reaches a fetch.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct FetchJob;

// What a wait sees of the fetch it waits for: whether it is done, a call for when it is, and a
// way to stop its transfer. The worker that fetches the page marks it done; the ticket's own
// mutex guards that and the call.
class FetchTicket
{
public:
    // `abort` stops the transfer; it must outlive the ticket.
    explicit FetchTicket(std::atomic<bool> &abort)
        : m_abort(abort)
    {}
    FetchTicket(const FetchTicket &) = delete;
    FetchTicket &operator=(const FetchTicket &) = delete;

    bool isDone() const;
    // Blocks until the fetch is done.
    void waitUntilDone() const;
    // `wake` is called once the fetch is done, on the thread that finishes it and under the
    // ticket's mutex, so it is never called once forgetWake() has returned. False, keeping
    // nothing, when the fetch is done already.
    bool wakeWhenDone(std::function<void()> wake);
    void forgetWake();
    // The transfer stops; the fetch is done soon after.
    void stop() { m_abort.store(true); }

private:
    friend struct FetchJob;
    // Marks the fetch done and wakes its waiter.
    void finish();

    std::atomic<bool> &m_abort;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    bool m_done = false;
    std::function<void()> m_onDone;
};

class FetchWait
{
public:
    virtual ~FetchWait() = default;
    // Called before a transfer is asked for; throws ProgramEnding when none may start any more.
    virtual void beforeStart() {}
    // Returns once the fetch is done. May throw ProgramEnding, after stopping the fetch.
    virtual void waitFor(FetchTicket &fetch);
};
