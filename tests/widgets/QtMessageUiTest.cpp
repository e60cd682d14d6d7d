// SPDX-License-Identifier: MIT
// The real message boxes behind MessageUi: which ways of answering a box count, the program's
// end closing a box, and a box wide enough for its title. Every box is answered through
// answerUntilGone, so no test can hang on a box that ignored its answer.
#include "widgets/QtMessageUi.h"
#include "base/Errors.h"
#include "base/ProgramEnd.h"
#include "support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The ways a person may try to leave a box without pressing one of its buttons.
struct Dismissal
{
    const char *name;
    std::function<void(QDialog *)> apply;
};

void pressEsc(QDialog *box)
{
    // Where a person's key goes: the focused button, which leaves Esc to its window.
    QWidget *target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, Qt::Key_Escape);
}

const Dismissal kDismissals[] = {
    {"Esc", pressEsc},
    // What a window manager's close box sends, and what the window menu's Close does.
    {"window system close request",
     [](QDialog *box) {
         box->windowHandle()->close();
     }},
    {"close()",
     [](QDialog *box) {
         box->close();
     }},
};

class QtMessageUiTest : public testing::Test
{
protected:
    ProgramEnd m_end;
    QtMessageUi m_ui{m_end};
};

// Esc and the close box do nothing on a Yes/No box: it stays until Yes or No is pressed, and the
// button pressed is the answer. The window manager is told it has no close box (nor minimize or
// maximize ones); an OK box keeps its close box.
TEST_F(QtMessageUiTest, AYesNoBoxIsAnsweredByItsButtonsAlone)
{
    for (const MsgResult pressed : {MsgResult::Yes, MsgResult::No}) {
        for (const Dismissal &d : kDismissals) {
            SCOPED_TRACE(std::string(d.name)
                         + (pressed == MsgResult::Yes ? ", then Yes" : ", then No"));
            bool openAfterDismissal = false;
            answerUntilGone<QMessageBox>([&](QMessageBox *box) {
                const Qt::WindowFlags flags = box->windowFlags();
                EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
                EXPECT_TRUE(flags & Qt::WindowTitleHint);
                EXPECT_FALSE(flags
                             & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                                | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
                d.apply(box);
                QApplication::processEvents();
                openAfterDismissal = box->isVisible();
                box->button(pressed == MsgResult::Yes ? QMessageBox::Yes : QMessageBox::No)
                    ->click();
            });
            const MsgResult answer = m_ui.MsgBox(QStringLiteral("強行しますか?"),
                                                 QStringLiteral("DownLoadError"),
                                                 MsgButtons::YesNo);
            EXPECT_TRUE(openAfterDismissal);
            EXPECT_EQ(answer, pressed);
        }
    }
}

// An OK box has one answer, which Esc and the close box give as well as OK does.
TEST_F(QtMessageUiTest, AnOkBoxTakesEscAndTheCloseBoxForOk)
{
    for (const Dismissal &d : kDismissals) {
        SCOPED_TRACE(d.name);
        answerUntilGone<QMessageBox>([&](QMessageBox *box) {
            EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
            d.apply(box);
        });
        EXPECT_EQ(
            m_ui.MsgBox(QStringLiteral("完了しました"), QStringLiteral("DownLoad"), MsgButtons::Ok),
            MsgResult::Ok);
    }
}

// The program's end closes a Yes/No box all the same, and the call unwinds.
TEST_F(QtMessageUiTest, TheProgramsEndClosesAYesNoBox)
{
    answerUntilGone<QMessageBox>([this](QMessageBox *) { m_end.request(); });
    EXPECT_THROW(m_ui.MsgBox(QStringLiteral("強行しますか?"),
                             QStringLiteral("DownLoadError"),
                             MsgButtons::YesNo),
                 ProgramEnding);
}

// Each of the program's boxes is wide enough for its title, in the title bar's font and in bold
// as many window managers draw it, beside the frame's icon and three buttons at least as wide as
// the title's text is high; it stays centred over its window.
TEST_F(QtMessageUiTest, EveryBoxIsWideEnoughForItsTitle)
{
    QWidget window;
    window.setGeometry(100, 100, 627, 293);
    window.show();
    QtMessageUi ui(m_end, &window);
    struct Box
    {
        QString text;
        QString title;
        MsgButtons buttons;
        bool input = false;
    };
    const Box boxes[] = {
        {QStringLiteral("VESK'S Morvane\r  Version 3.10"),
         QStringLiteral("バージョン情報"),
         MsgButtons::Ok},
        {QStringLiteral("完了しました"), QStringLiteral("DownLoad"), MsgButtons::Ok},
        {QStringLiteral("キャンセルされました"), QStringLiteral("DownLoad"), MsgButtons::Ok},
        {QStringLiteral("Non File"), QStringLiteral("Down Load"), MsgButtons::Ok},
        {QStringLiteral(
             "URLが正しくないか、インターネットに接続されていない可能性があります。\r\nhttp://"
             "a/\r\n強行しますか?"),
         QStringLiteral("DownLoadError"),
         MsgButtons::YesNo},
        {QStringLiteral("URLを指定してください"),
         QStringLiteral("リスト追加"),
         MsgButtons::Ok,
         true},
    };
    QFont titleFont = QApplication::font("QTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    for (const Box &b : boxes) {
        SCOPED_TRACE(b.text.toStdString());
        QRect shown;
        answerUntilGone<QDialog>([&](QDialog *box) {
            shown = box->geometry();
            if (auto *message = qobject_cast<QMessageBox *>(box))
                message->buttons().first()->click();
            else
                box->reject();
        });
        if (b.input)
            ui.InputBox(b.text, b.title);
        else
            ui.MsgBox(b.text, b.title, b.buttons);
        EXPECT_GE(shown.width(), metrics.horizontalAdvance(b.title) + 4 * metrics.height());
        if (!b.input) {
            EXPECT_NEAR(shown.center().x(), window.geometry().center().x(), 2);
        }
    }
}

// A long URL without a place to break wraps inside the box instead of running past its edge,
// and Ctrl+C copies it as given.
TEST_F(QtMessageUiTest, ALongUrlWrapsInsideTheBox)
{
    QWidget window;
    window.setGeometry(100, 100, 627, 293);
    window.show();
    QtMessageUi ui(m_end, &window);
    const QString url = QStringLiteral("http://example.com/") + QString(300, u'a')
                        + QStringLiteral("?q=") + QString(100, u'b');
    const QString text
        = QStringLiteral("URLが正しくないか、インターネットに接続されていない可能性があります。"
                         "\r\n")
          + url + QStringLiteral("\r\n強行しますか?");
    bool checked = false;
    answerUntilGone<QMessageBox>([&](QMessageBox *box) {
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_LE(needed.height(), label->height());
        EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
        QTest::keySequence(box, QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QtMessageUi::displayText(text).remove(QChar(0x200B)));
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(url));
        checked = true;
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(ui.MsgBox(text, QStringLiteral("DownLoadError"), MsgButtons::YesNo), MsgResult::Yes);
    EXPECT_TRUE(checked);
    // Short texts are shown as they are.
    EXPECT_EQ(QtMessageUi::displayText(QStringLiteral("http://a/\r\n強行しますか?")),
              QStringLiteral("http://a/\n強行しますか?"));
}

} // namespace

namespace {

// The 追加 prompt's field shows a URL of sixty characters whole.
TEST_F(QtMessageUiTest, TheInputFieldIsWideEnoughForAUrl)
{
    const QString url
        = QStringLiteral("https://www.example.co.jp/news/2027/01/02/article-12345.html");
    int shown = 0;
    int needed = 0;
    answerUntilGone<QInputDialog>([&](QInputDialog *dialog) {
        auto *field = dialog->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        shown = field->contentsRect().width();
        needed = field->fontMetrics().horizontalAdvance(url);
        dialog->reject();
    });
    m_ui.InputBox(QStringLiteral("URLを指定してください"), QStringLiteral("リスト追加"));
    EXPECT_GE(shown, needed);
}

} // namespace
