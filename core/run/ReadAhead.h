// SPDX-License-Identifier: MIT
#pragma once

// Which pages of a run are fetched ahead, and when. With jobs N and a depth D (N unless the run
// asks for more) the pages up to D items ahead of the one being dealt with are queued, N of them
// under way at once, plus one more that is queued only once the page the run takes next has
// come in whole: the workers go on without waiting for the run, and after a page that failed
// nothing more than what is already queued is asked for before the prompt is answered (with
// one job and no more depth, nothing at all); once the run goes on past it, what waited for it is
// queued again, so a run of failures keeps as many pages under way as a run of good ones. With jobs
// 0 nothing is fetched ahead. An item that no longer reads as it did when its page was queued has
// that page dropped at its turn (a slow transfer of it stops), and is fetched as it reads now.
#include <QString>

#include <deque>
#include <utility>

class Prefetcher;
class RunWindow;

class ReadAhead
{
public:
    // `depth` 0: as many as the jobs.
    ReadAhead(Prefetcher &fetcher, const RunWindow &window, int jobs, int lastIndex, int depth = 0);

    // For a run that starts at item `index` (a resumed one): nothing before it is fetched.
    void startAt(int index) { m_queued = index; }
    // Before the run fetches item `index`.
    void beforeFetch(int index);
    // Once item `index` has come in and the run goes on to convert it.
    void whileConverting(int index);

private:
    void queueThrough(int index);
    void queue(int index, bool afterOldestComesInWhole);

    Prefetcher &m_fetcher;
    const RunWindow &m_window;
    int m_jobs;
    int m_depth;
    int m_last;
    // The first item not yet queued.
    int m_queued = 0;
    int m_reached = -1; // the furthest page beforeFetch() has been told of
    // The items queued and not yet reached, with the text each was fetched for.
    std::deque<std::pair<int, QString>> m_pending;
};
