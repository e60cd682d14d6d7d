// SPDX-License-Identifier: MIT
#pragma once

#include "support/NoProxy.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/resource.h>

// What every fault test sets up before it fetches: no proxy (whatever this machine's environment
// names, the tests talk to 127.0.0.1 only), and the peak memory of the process and its children.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_FAULTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_FAULTS_SANITIZED 1
#endif
#endif

// A sanitizer's shadow memory (and AddressSanitizer's quarantine) make peak sizes meaningless.
constexpr bool kMemoryIsMeasurable =
#ifdef MORVANE_FAULTS_SANITIZED
    false;
#else
    true;
#endif

// What a run may take above the same run without the hostile page, besides one page body at the
// size cap: the page's text and its conversion, and room for a busy machine.
constexpr qint64 kMemoryAllowanceBytes = qint64(48) * 1024 * 1024;

// The peak resident size, in bytes, of this process (RUSAGE_SELF) or of the largest child it has
// waited for (RUSAGE_CHILDREN).
inline qint64 peakResidentBytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}
