// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/FileDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Stands in for the person at a file dialog: each dialog takes the next scripted answer (a path,
// or a cancel) and records what it was asked to show. A dialog with no answer left is cancelled
// and fails the test.
class ScriptedFileDialogs : public FileDialogs
{
public:
    struct Seen
    {
        QString title;
        QStringList nameFilters;
        bool save = false;
        QWidget *parent = nullptr;
    };

    void choose(const QString &path) { m_answers.append(path); }
    void cancel() { m_answers.append(std::nullopt); }
    // Runs while the next dialog is open, before it answers (the program ending, say).
    void whileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

    std::optional<QString> choose(QWidget *parent, const FileDialogRequest &request) override;

    QList<Seen> seen;

private:
    QList<std::optional<QString>> m_answers;
    std::function<void()> m_whileOpen;
};
