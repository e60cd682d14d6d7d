// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <atomic>

// The memory that the bodies of one Inet's fetches may hold together, whatever the number of
// workers: pages fetched ahead give way when it is spent, the page the caller waits for never
// does. Shared by the workers' write callbacks.
class BodyBudget
{
public:
    explicit BodyBudget(qint64 limitBytes)
        : m_limit(limitBytes)
    {}
    void setLimit(qint64 limitBytes) { m_limit.store(limitBytes); }

    // Takes `bytes`; false, taking nothing, when that would go past the limit and the page is
    // not `urgent`.
    bool take(qint64 bytes, bool urgent)
    {
        qint64 used = m_used.load();
        do {
            if (!urgent && used + bytes > m_limit.load())
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void giveBack(qint64 bytes) { m_used.fetch_sub(bytes); }
    qint64 used() const { return m_used.load(); }

private:
    std::atomic<qint64> m_limit;
    std::atomic<qint64> m_used{0};
};
