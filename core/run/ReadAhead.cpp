// SPDX-License-Identifier: MIT
#include "run/ReadAhead.h"

#include "base/RunWindow.h"
#include "fetch/Prefetcher.h"

#include <algorithm>

ReadAhead::ReadAhead(
    Prefetcher &fetcher, const RunWindow &window, int jobs, int lastIndex, int depth)
    : m_fetcher(fetcher)
    , m_window(window)
    , m_jobs(jobs)
    , m_depth(jobs > 0 ? std::max(jobs, depth) : 0)
    , m_last(lastIndex)
{}

void ReadAhead::queue(int index, bool afterOldestComesInWhole)
{
    const QString url = m_window.urlAt(index);
    m_pending.emplace_back(index, url);
    m_fetcher.prefetch(url, afterOldestComesInWhole);
}

void ReadAhead::queueThrough(int index)
{
    while (m_jobs > 0 && m_queued <= m_last && m_queued <= index)
        queue(m_queued++, false);
}

void ReadAhead::beforeFetch(int index)
{
    while (!m_pending.empty() && m_pending.front().first <= index) {
        const auto [item, url] = m_pending.front();
        m_pending.pop_front();
        if (item == index && m_window.urlAt(index) != url)
            m_fetcher.dropPrefetched(url);
    }
    // Every page before this one has been dealt with, a failed one too (the prompt answered
    // Yes): the pages that waited for it go on, and a run of failures keeps its depth. Not when
    // the run fetches this page again after its prompt: queued first, a page after it that
    // stalls would hold the only worker while the run waits for this one.
    if (m_jobs > 0 && index > m_reached)
        m_fetcher.requeueDropped();
    m_reached = std::max(m_reached, index);
    queueThrough(index + m_depth - 1);
    // The one more, fetched as soon as the page the run takes next has come in whole.
    if (m_jobs > 0 && m_queued == index + m_depth && m_queued <= m_last)
        queue(m_queued++, true);
}

void ReadAhead::whileConverting(int index)
{
    // This page is in: the pages that waited for it and were dropped when it failed go on now.
    if (m_jobs > 0)
        m_fetcher.requeueDropped();
    // The next page is fetched while this one converts; not before the prompt is answered.
    queueThrough(index + m_depth);
}
