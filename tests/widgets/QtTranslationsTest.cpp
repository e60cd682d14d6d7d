// SPDX-License-Identifier: MIT
// Qt's own texts in the real boxes and file dialogs: Japanese with Qt's translation installed,
// Qt's English where the translation file is missing. Each test removes the translator it
// installed, so the next test sees Qt's own texts again.
#include "widgets/QtTranslations.h"
#include "base/ProgramEnd.h"
#include "support/ModalHelper.h"
#include "widgets/CommonDialog.h"
#include "widgets/FileDialogs.h"
#include "widgets/QtMessageUi.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What a person reads on the stock dialogs.
struct Texts
{
    QString yes, no;                              // a Yes/No box
    QString inputOk, inputCancel;                 // the add prompt
    QString lookIn, fileName, save, open, cancel; // the file dialogs
    QString replace;                              // saving over an existing file, after its name
    QString notFound;                             // opening a missing file, after its name
};

class QtTranslationsTest : public testing::Test
{
protected:
    void TearDown() override { m_translator.reset(); }

    // Reads every text off the real windows, each found by its role.
    Texts read()
    {
        Texts t;
        answerUntilGone<QMessageBox>([&](QMessageBox *box) {
            t.yes = box->button(QMessageBox::Yes)->text();
            t.no = box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
        });
        m_ui.MsgBox(
            QStringLiteral("強行しますか?"), QStringLiteral("DownLoadError"), MsgButtons::YesNo);

        answerUntilGone<QInputDialog>([&](QInputDialog *dialog) {
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            t.inputOk = buttons->button(QDialogButtonBox::Ok)->text();
            t.inputCancel = buttons->button(QDialogButtonBox::Cancel)->text();
            dialog->reject();
        });
        m_ui.InputBox(QStringLiteral("URLを指定してください"), QStringLiteral("リスト追加"));

        const QString existing = m_dir.filePath(QStringLiteral("list.mvl"));
        QFile file(existing);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Saving over an existing file asks first; the answer No goes back to the dialog.
        t.save = askWithPrompt(t, true, existing, QMessageBox::No, t.replace);
        t.open = askWithPrompt(
            t, false, m_dir.filePath(QStringLiteral("none.mvl")), QMessageBox::Ok, t.notFound);
        return t;
    }

    // Opens a file dialog, reads its labels into t, types the name and accepts; the question
    // that the dialog asks then is answered and its text kept in prompt, and the dialog is
    // cancelled. Gives the accept button's text.
    QString askWithPrompt(Texts &t,
                          bool save,
                          const QString &name,
                          QMessageBox::StandardButton answer,
                          QString &prompt)
    {
        QString accept;
        answerNextModal<QMessageBox>([&prompt, answer](QMessageBox *box) {
            prompt = box->text();
            box->button(answer)->click();
        });
        auto typed = std::make_shared<bool>(false);
        answerUntilGone<QFileDialog>([&, typed](QFileDialog *dialog) {
            if (*typed) {
                dialog->reject();
                return;
            }
            *typed = true;
            t.lookIn = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text();
            t.fileName = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            for (QAbstractButton *button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    accept = button->text();
            }
            t.cancel = buttons->button(QDialogButtonBox::Cancel)->text();
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog *>(dialog)->accept(); // protected in QFileDialog
        });
        EXPECT_EQ(m_files.choose(nullptr,
                                 FileDialogRequest{QStringLiteral("スプリクトファイル"),
                                                   CommonDialog::nameFilters(QStringLiteral(
                                                       "MorvaneＬｉｓｔFile(*.mvl)|*.mvl")),
                                                   save}),
                  std::nullopt);
        return accept;
    }

    ProgramEnd m_end;
    QtMessageUi m_ui{m_end};
    QtFileDialogs m_files{m_end};
    QTemporaryDir m_dir;
    std::unique_ptr<QTranslator> m_translator;
};

TEST_F(QtTranslationsTest, TheStockDialogsSpeakJapanese)
{
    m_translator.reset(QtTranslations::installJapanese(*qApp));
    ASSERT_NE(m_translator, nullptr) << "Qt's Japanese translation (qtbase_ja.qm) is not installed";
    // A second call keeps the one translator.
    EXPECT_EQ(QtTranslations::installJapanese(*qApp), m_translator.get());

    const Texts t = read();
    EXPECT_EQ(t.yes, QStringLiteral("はい(&Y)"));
    EXPECT_EQ(t.no, QStringLiteral("いいえ(&N)"));
    EXPECT_EQ(t.inputOk, QStringLiteral("OK"));
    EXPECT_EQ(t.inputCancel, QStringLiteral("キャンセル"));
    EXPECT_EQ(t.lookIn, QStringLiteral("アドレス:"));
    EXPECT_EQ(t.fileName, QStringLiteral("ファイル名(&N):"));
    EXPECT_EQ(t.save, QStringLiteral("保存(&S)"));
    EXPECT_EQ(t.open, QStringLiteral("開く(&O)"));
    EXPECT_EQ(t.cancel, QStringLiteral("キャンセル"));
    EXPECT_EQ(t.replace, QStringLiteral("list.mvl は既に存在します。\n置き換えますか?"));
    EXPECT_TRUE(t.notFound.startsWith(QStringLiteral("none.mvl\nファイルが見つかりません。")))
        << t.notFound.toStdString();
}

// Without the translation file nothing is installed and Qt's English texts stay.
TEST_F(QtTranslationsTest, AMissingTranslationLeavesTheEnglishTexts)
{
    const QTemporaryDir empty;
    EXPECT_EQ(QtTranslations::installJapanese(*qApp, empty.path()), nullptr);
    EXPECT_EQ(qApp->findChild<QTranslator *>(), nullptr);

    const Texts t = read();
    EXPECT_EQ(t.yes, QStringLiteral("&Yes"));
    EXPECT_EQ(t.no, QStringLiteral("&No"));
    EXPECT_EQ(t.inputCancel, QStringLiteral("Cancel"));
    EXPECT_EQ(t.lookIn, QStringLiteral("Look in:"));
    EXPECT_EQ(t.save, QStringLiteral("&Save"));
    EXPECT_EQ(t.replace, QStringLiteral("list.mvl already exists.\nDo you want to replace it?"));
}

} // namespace
