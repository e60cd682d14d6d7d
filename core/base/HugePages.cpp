// SPDX-License-Identifier: MIT
#include "base/HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void adviseHugePages(void *data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    if (size < 2 * kHugePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    // Only advice: where the kernel has no huge pages, or none are allowed, nothing changes.
    if (end > begin)
        (void)::madvise(static_cast<char *>(data) + (begin - start), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
