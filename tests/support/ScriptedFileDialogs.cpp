// SPDX-License-Identifier: MIT
#include "support/ScriptedFileDialogs.h"

#include <gtest/gtest.h>

// Records the request, runs any pending hook, then hands out the oldest scripted answer.
std::optional<QString> ScriptedFileDialogs::choose(QWidget *parent,
                                                   const FileDialogRequest &request)
{
    seen.append({request.title, request.nameFilters, request.save, parent});
    // Emptied before the call, so the hook runs for one dialog and may set another.
    if (m_whileOpen)
        std::exchange(m_whileOpen, nullptr)();
    if (m_answers.isEmpty()) {
        ADD_FAILURE() << "a file dialog came with no answer scripted: "
                      << request.title.toStdString();
        return std::nullopt;
    }
    return m_answers.takeFirst();
}
