// SPDX-License-Identifier: MIT
// The real file dialog behind FileDialogs: what it shows, a choice told apart from a cancel, and
// the program's end closing it. Every answer is repeated until the dialog has gone, within a
// bound, so no test can hang on a dialog that ignored it.
#include "base/ProgramEnd.h"
#include "support/ModalHelper.h"
#include "widgets/CommonDialog.h"
#include "widgets/FileDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class QtFileDialogsTest : public testing::Test
{
protected:
    std::optional<QString> ask(bool save, std::function<void(QFileDialog *)> answer)
    {
        answerUntilGone<QFileDialog>(std::move(answer));
        return m_dialogs.choose(nullptr,
                                FileDialogRequest{QStringLiteral("スプリクトファイル"),
                                                  CommonDialog::nameFilters(QStringLiteral(
                                                      "MorvaneＬｉｓｔFile(*.mvl)|*.mvl")),
                                                  save});
    }
    static std::function<void(QFileDialog *)> pick(const QString &path)
    {
        // The whole path typed into the name box, as a person may: the dialog takes it as it
        // stands, whichever folder it is still reading.
        return [path](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            static_cast<QDialog *>(dialog)->accept(); // protected in QFileDialog
        };
    }

    QTemporaryDir m_dir;
    ProgramEnd m_end;
    QtFileDialogs m_dialogs{m_end};
};

TEST_F(QtFileDialogsTest, ShowsTheTitleAndNoDefaults)
{
    struct Seen
    {
        QString title;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QFileDialog::FileMode fileMode = QFileDialog::Directory;
        QString defaultSuffix = QStringLiteral("?");
        QString startName = QStringLiteral("?");
    };
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        Seen seen;
        const std::optional<QString> chosen = ask(save, [&seen](QFileDialog *dialog) {
            seen.title = dialog->windowTitle();
            seen.mode = dialog->acceptMode();
            seen.fileMode = dialog->fileMode();
            seen.defaultSuffix = dialog->defaultSuffix();
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                seen.startName = name->text();
            dialog->reject();
        });
        EXPECT_EQ(chosen, std::nullopt);
        EXPECT_EQ(seen.title, QStringLiteral("スプリクトファイル"));
        EXPECT_EQ(seen.mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(seen.fileMode, save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        EXPECT_EQ(seen.defaultSuffix, QString());
        EXPECT_EQ(seen.startName, QString());
    }
}

// The file-type box shows each filter's description as the window gives it, once, and the
// folder's files are chosen by its pattern.
TEST_F(QtFileDialogsTest, ShowsTheFiltersDescriptionOnceAndSelectsByItsPattern)
{
    struct Case
    {
        QString filter;
        QString shown;
        QString pattern;
    };
    const Case cases[] = {
        {QStringLiteral("MorvaneＬｉｓｔFile(*.mvl)|*.mvl"),
         QStringLiteral("MorvaneＬｉｓｔFile(*.mvl)"),
         QStringLiteral("*.mvl")},
        {QStringLiteral("Text File (*.txt)|*.txt"),
         QStringLiteral("Text File (*.txt)"),
         QStringLiteral("*.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        QStringList shown;
        QStringList patterns;
        answerUntilGone<QFileDialog>([&](QFileDialog *dialog) {
            if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count(); ++i)
                    shown << types->itemText(i);
            }
            if (auto *model = dialog->findChild<QFileSystemModel *>())
                patterns = model->nameFilters();
            dialog->reject();
        });
        m_dialogs.choose(nullptr,
                         FileDialogRequest{QStringLiteral("書き込みファイル名"),
                                           CommonDialog::nameFilters(c.filter),
                                           true});
        EXPECT_EQ(shown, QStringList{c.shown});
        EXPECT_EQ(patterns, QStringList{c.pattern});
    }
}

// A choice gives the full path as chosen, a name without an extension staying without one; a
// cancel gives nothing.
TEST_F(QtFileDialogsTest, AChoiceGivesThePathACancelNothing)
{
    const QString newName = m_dir.filePath(QStringLiteral("週報 リスト"));
    EXPECT_EQ(ask(true, pick(newName)), newName);

    const QString existing = m_dir.filePath(QStringLiteral("list.mvl"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(ask(false, pick(existing)), existing);

    EXPECT_EQ(ask(false, [](QFileDialog *dialog) { dialog->reject(); }), std::nullopt);
}

// The program ending while the dialog is open closes it as cancelled.
TEST_F(QtFileDialogsTest, TheProgramsEndClosesTheDialog)
{
    EXPECT_EQ(ask(true, [this](QFileDialog *) { m_end.request(); }), std::nullopt);
}

} // namespace

namespace {

// The detail view names sizes, types and dates in Japanese whatever the system's locale, and its
// columns are as wide as what they show.
TEST_F(QtFileDialogsTest, TheDetailViewSpeaksJapaneseAndCutsNoColumn)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(m_dir.filePath(QStringLiteral("長い名前のリストファイル.mvl")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1500, 'x'));
    file.close();

    QMap<QString, QStringList> rows;
    QList<QPair<int, int>> widths; // each column's width and what its contents need
    ask(false, [&](QFileDialog *dialog) {
        dialog->setDirectory(m_dir.path());
        auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        dialog->setViewMode(QFileDialog::Detail);
        QAbstractItemModel *model = details->model();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) == 2; }, 5000));
        QApplication::processEvents();
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells.append(model->index(row, column, details->rootIndex()).data().toString());
            rows.insert(cells.first(), cells);
        }
        for (int column = 1; column < 4; ++column) {
            int needed = 0;
            for (int row = 0; row < model->rowCount(details->rootIndex()); ++row)
                needed = std::max(
                    needed,
                    details->fontMetrics().horizontalAdvance(
                        model->index(row, column, details->rootIndex()).data().toString()));
            widths.append({details->columnWidth(column), needed});
        }
        dialog->reject();
    });

    ASSERT_EQ(rows.size(), 2);
    const QStringList folder = rows.value(QStringLiteral("sub"));
    const QStringList list = rows.value(QStringLiteral("長い名前のリストファイル.mvl"));
    ASSERT_EQ(folder.size(), 4);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(folder.at(1), QString());
    EXPECT_EQ(folder.at(2), QStringLiteral("ファイル フォルダー"));
    EXPECT_EQ(list.at(1), QStringLiteral("2 KB"));
    EXPECT_EQ(list.at(2), QStringLiteral("MVL ファイル"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$"))
                    .match(list.at(3))
                    .hasMatch())
        << list.at(3).toStdString();
    for (const auto &[width, needed] : widths)
        EXPECT_GE(width, needed);
}

} // namespace
