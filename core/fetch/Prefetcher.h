// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Fetching ahead, as the run's read-ahead asks for it: Inet's, or a test's stand-in that notes
// what it is asked.
class Prefetcher
{
public:
    virtual ~Prefetcher() = default;
    // Queues a page that the caller will ask for later by the same URL text.
    // afterOldestComesInWhole: the page is fetched only once the oldest page queued ahead and not
    // taken yet (the one the caller takes next) has come in whole, an answer with a body;
    // otherwise it is fetched when asked for.
    virtual void prefetch(const QString &url, bool afterOldestComesInWhole = false) = 0;
    // The oldest page queued ahead for that text and not taken is not wanted any more (its item
    // no longer reads so): its transfer stops, and the pages queued to follow it are fetched
    // when asked for.
    virtual void dropPrefetched(const QString &url) = 0;
    // The caller has gone past the pages that did not come in whole: the pages queued ahead
    // that were not fetched for that reason are queued again, as plain pages fetched ahead, so
    // that a run of failures keeps as many pages under way as one of good pages.
    virtual void requeueDropped() = 0;
};
