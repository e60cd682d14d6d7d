// SPDX-License-Identifier: MIT
#include "base/MessageLanguage.h"

#include <atomic>

namespace {

std::atomic<bool> g_english{false};

} // namespace

namespace MessageLanguage {

void setEnglish(bool english)
{
    g_english.store(english);
}

bool english()
{
    return g_english.load();
}

} // namespace MessageLanguage
