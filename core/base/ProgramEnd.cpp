// SPDX-License-Identifier: MIT
#include "base/ProgramEnd.h"

void ProgramEnd::request()
{
    if (m_requested.exchange(true))
        return;
    Q_EMIT ending();
}

void ProgramEnd::throwIfRequested() const
{
    if (requested())
        throw ProgramEnding{};
}
