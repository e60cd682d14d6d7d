// SPDX-License-Identifier: MIT
#include "base/MessageLanguage.h"

#include <QByteArray>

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

bool englishFromEnvironment()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return !value.startsWith("ja");
    }
    return true;
}

} // namespace MessageLanguage
