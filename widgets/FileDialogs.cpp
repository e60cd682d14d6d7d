// SPDX-License-Identifier: MIT
#include "widgets/FileDialogs.h"

#include "base/ProgramEnd.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The detail view's size, type and date columns in Japanese, whatever the system's locale: Qt
// writes sizes and dates in the system's language and calls a folder "Folder". A file's type
// is its extension, as Windows names it ("MVL ファイル").
class JapaneseColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : sizeText(info.size());
        case 2:
            return typeText(info);
        default:
            return info.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        }
    }

    static QString sizeText(qint64 bytes)
    {
        // As Windows' detail view gives it: whole KB, rounded up.
        return QLocale(QLocale::Japanese, QLocale::Japan).toString((bytes + 1023) / 1024)
               + QStringLiteral(" KB");
    }

    static QString typeText(const QFileInfo &info)
    {
        if (info.isDir())
            return QStringLiteral("ファイル フォルダー");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("ファイル")
                                : suffix.toUpper() + QStringLiteral(" ファイル");
    }
};

// The detail view's columns as wide as what they show; the name takes what is left.
void fitColumns(QFileDialog &dialog)
{
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView *header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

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
    dialog.setProxyModel(new JapaneseColumns(&dialog));
    fitColumns(dialog);
    QObject::connect(&m_end, &ProgramEnd::ending, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
