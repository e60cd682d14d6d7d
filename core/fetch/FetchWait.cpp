// SPDX-License-Identifier: MIT
#include "FetchWait.h"

#include "FetchPool.h"

void FetchWait::waitFor(FetchJob &job)
{
    std::unique_lock lock(job.mutex);
    job.finished.wait(lock, [&job] { return job.done; });
}
