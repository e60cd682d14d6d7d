// SPDX-License-Identifier: MIT
#include "widgets/CommonDialog.h"

#include "base/ProgramEnd.h"
#include "widgets/FileDialogs.h"

// Both public calls go through show, which turns Filter into name filters, asks m_dialogs for a
// path and stores it in FileName only when one was chosen.
CommonDialog::CommonDialog(ProgramEnd &end, FileDialogs &dialogs)
    : m_end(end)
    , m_dialogs(dialogs)
{}

QStringList CommonDialog::nameFilters(const QString &filter)
{
    QStringList filters;
    const QStringList parts = filter.split(u'|');
    // Takes the parts in pairs and drops a last one without a partner: "A|*.a;*.b|C" gives only "A
    // (*.a *.b)", and an empty filter gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    return filters;
}

bool CommonDialog::ShowOpen(QWidget *parent)
{
    return show(parent, false);
}

bool CommonDialog::ShowSave(QWidget *parent)
{
    return show(parent, true);
}

bool CommonDialog::show(QWidget *parent, bool save)
{
    m_end.throwIfRequested();
    const std::optional<QString> chosen
        = m_dialogs.choose(parent, FileDialogRequest{DialogTitle, nameFilters(Filter), save});
    // Comes before the look at chosen: a dialog closed by the program's end also gives no path,
    // and would otherwise pass for the user's cancel.
    m_end.throwIfRequested();
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}
