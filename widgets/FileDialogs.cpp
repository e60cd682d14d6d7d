// SPDX-License-Identifier: MIT
#include "widgets/FileDialogs.h"

#include "base/ProgramEnd.h"

#include <QFileDialog>

QtFileDialogs::QtFileDialogs(ProgramEnd &end)
    : m_end(end)
{}

std::optional<QString> QtFileDialogs::choose(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The file-type box shows each description as the window gives it, once: the patterns in
    // parentheses at the end of each name filter select the files and are not shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    dialog.setDefaultSuffix(QString());
    QObject::connect(&m_end, &ProgramEnd::ending, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
