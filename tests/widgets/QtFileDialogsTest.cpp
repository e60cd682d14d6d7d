// SPDX-License-Identifier: MIT
// The real file dialog behind FileDialogs: what it shows, a choice told apart from a cancel, and
// the program's end closing it. Every answer is repeated until the dialog has gone, within a
// bound, so no test can hang on a dialog that ignored it.
#include "base/ProgramEnd.h"
#include "support/ModalHelper.h"
#include "widgets/CommonDialog.h"
#include "widgets/FileDialogs.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
