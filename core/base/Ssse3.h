// SPDX-License-Identifier: MIT
#pragma once

// Code that packs units with SSSE3's byte shuffle is built on x86-64 with GCC or Clang: there
// MORVANE_SSSE3 is 1, a function marked MORVANE_TARGET_SSSE3 may use the instructions, and
// Ssse3::available() says whether the processor has them, which must hold before such a function
// runs. Anywhere else MORVANE_SSSE3 is 0 and only the portable code is built.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVANE_SSSE3 1
#include <tmmintrin.h>
#define MORVANE_TARGET_SSSE3 __attribute__((target("ssse3")))

namespace Ssse3 {
// Looked up once.
inline bool available()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
} // namespace Ssse3
#else
#define MORVANE_SSSE3 0
#endif
