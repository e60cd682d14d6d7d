#include "ReadAhead.h"

#include "DownLoadAll.h"
#include "Inet.h"

ReadAhead::ReadAhead(Inet &inet, const RunWindow &window, int jobs, int lastIndex)
    : m_inet(inet)
    , m_window(window)
    , m_jobs(jobs)
    , m_last(lastIndex)
{}

void ReadAhead::queueThrough(int index)
{
    while (m_jobs > 0 && m_queued <= m_last && m_queued <= index)
        m_inet.prefetch(m_window.urlAt(m_queued++));
}

void ReadAhead::beforeFetch(int index)
{
    queueThrough(index + m_jobs - 1);
    // The one more, fetched as soon as the page the run takes next has come in whole.
    if (m_jobs > 0 && m_queued == index + m_jobs && m_queued <= m_last)
        m_inet.prefetch(m_window.urlAt(m_queued++), true);
}

void ReadAhead::whileConverting(int index)
{
    // The next page is fetched while this one converts; not before the prompt is answered.
    queueThrough(index + m_jobs);
}
