// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// A large buffer that is written from start to end faults its memory in 4 KiB at a time, and on
// a page of ten megabytes that costs more than the writing itself. Asking for huge pages lets the
// kernel fault in 2 MiB at a time where it has them to give. Only the whole huge pages inside
// the buffer are asked for, so buffers under 4 MiB are left alone; the advice changes no byte.
void adviseHugePages(void *data, std::size_t size);
