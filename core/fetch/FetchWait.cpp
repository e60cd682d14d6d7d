// SPDX-License-Identifier: MIT
#include "fetch/FetchWait.h"

#include <utility>

bool FetchTicket::isDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

void FetchTicket::waitUntilDone() const
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
}

bool FetchTicket::wakeWhenDone(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    if (m_done)
        return false;
    m_onDone = std::move(wake);
    return true;
}

void FetchTicket::forgetWake()
{
    std::lock_guard lock(m_mutex);
    m_onDone = nullptr;
}

void FetchTicket::finish()
{
    {
        // The wake-up runs under the lock: a waiter that stops waiting forgets it under the same
        // lock, so it is never called for a waiter that has gone.
        std::lock_guard lock(m_mutex);
        m_done = true;
        if (m_onDone)
            m_onDone();
        m_onDone = nullptr;
    }
    m_finished.notify_all();
}

void FetchWait::waitFor(FetchTicket &fetch)
{
    fetch.waitUntilDone();
}
