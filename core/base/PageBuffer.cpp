// SPDX-License-Identifier: MIT
#include "base/PageBuffer.h"

#include "base/HugePages.h"

PageBuffer::PageBuffer(qsizetype capacity)
    : m_capacity(capacity)
{
    // Units up to bytesOffset(), and for the bytes after it.
    m_block = QString(bytesOffset(capacity) / 2 + (capacity + 1) / 2, Qt::Uninitialized);
    adviseHugePages(m_block.data(), size_t(m_block.size()) * sizeof(char16_t));
}
