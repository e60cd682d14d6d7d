// SPDX-License-Identifier: MIT
#include "windows/dialogs/FSet.h"
#include "base/Errors.h"
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "support/CountingPump.h"
#include "support/ModalHelper.h"
#include "support/ScriptedFileDialogs.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the settings window FSet through real modal openings and checks its layout, its focus order
// and when the text of its boxes reaches Settings. A test prepares the shared Settings and hands
// open() a lambda, which acts as the person while exec() blocks and must close the window before
// control returns. What the lambda saw is copied to locals and compared afterwards, next to the
// stored settings. Save dialogs are scripted through m_files, so an answer has to be queued before
// CmdOther is clicked. Layout and focus tests build FSet directly and skip exec().
class SettingsWindow : public ::testing::Test
{
protected:
    // The application-wide set-up has to be done before a test builds its first window. The
    // fixture is built anew for each test, so this runs repeatedly on the same QApplication.
    SettingsWindow() { StartUp::setUpApplication(*qApp); }

    // Runs after the test body has returned and its local windows are destroyed, so a window still
    // visible here has outlived its test. It is reported by class name but not closed.
    void TearDown() override
    {
        // The list also holds hidden top-level widgets, so visibility is checked and not mere
        // existence.
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "left open: " << w->metaObject()->className();
    }

    // Opens a new settings window modally over `parent`, as CmsSetting does, and lets `person`
    // act on it while it is open; `person` must close it. Returns what exec() returned.
    int open(const std::function<void(FSet *)> &person, QWidget *parent = nullptr)
    {
        // A new window for each call: a second open() in one test shows what Settings holds at
        // that moment, not text left in old widgets.
        FSet window(m_settings, m_end, m_files, parent);
        // This must come before exec(), which does not return until the window is closed.
        answerNextModal<FSet>(person);
        // A person who never closes the window must not hang the test.
        QTimer::singleShot(20000, &window, [&window] {
            // The window is the timer's context object, so a window destroyed in time takes the
            // pending timer with it and no failure is added later.
            ADD_FAILURE() << "the settings window was not closed";
            // -1 is neither Rejected (0) nor Accepted (1), so a forced close cannot pass for
            // either in a test that compares the result.
            window.done(-1);
        });
        return window.exec();
    }

    // Clicks 参照(&O); the person picks `path` in the save dialog it opens.
    void browse(FSet *window, const QString &path)
    {
        // The answer has to be queued first: click() runs the button's handler before it returns,
        // and callers read the box straight afterwards.
        m_files.choose(path);
        window->CmdOther->click();
    }
    // Clicks 参照(&O); the person cancels the save dialog.
    void browseAndCancel(FSet *window)
    {
        m_files.cancel();
        window->CmdOther->click();
    }

    ProgramEnd m_end;
    // Answers the save dialogs with what was queued and records each one in `seen`, in the order
    // they were opened.
    ScriptedFileDialogs m_files;
    // Shared by the windows of one test. As a fixture member it outlives the windows, which are
    // locals of the test or of open().
    Settings m_settings;
    QTemporaryDir m_dir;
};

TEST_F(SettingsWindow, OpensWithTheSettingsOfTheMoment)
{
    // Copies, because the window and its boxes no longer exist when open() returns.
    QString before[2];
    open([&](FSet *w) {
        before[0] = w->TWFile->text();
        before[1] = w->TFLine->text();
        w->close();
    });
    EXPECT_EQ(before[0], QString());
    EXPECT_EQ(before[1], QString());

    // After a list file was loaded at start-up, the boxes show its output path and title line.
    const QString list = m_dir.filePath(QStringLiteral("list.mvl"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four lines, each ended by CR LF: the quoted output path, the quoted title line, the number
    // of items and one quoted address. The comma in the title lies inside the quotes and must not
    // split it.
    file.write(TextCodec::fileText().encode(
        u"\"/data/週報.txt\"\r\n\"今週のまとめ, 第2版\"\r\n1\r\n\"http://example.org/\"\r\n"));
    // Closing flushes the text to disk before loadList() reads the same path.
    file.close();
    ScriptedMessageUi ui;
    CountingPump pump;
    FMain main(m_settings, m_end, &ui, &pump, &m_files);
    ASSERT_FALSE(StartUp::loadList(list, m_settings, main, TextCodec::fileText()));

    QString after[2];
    open(
        [&](FSet *w) {
            after[0] = w->TWFile->text();
            after[1] = w->TFLine->text();
            w->close();
        },
        &main);
    EXPECT_EQ(after[0], QStringLiteral("/data/週報.txt"));
    EXPECT_EQ(after[1], QStringLiteral("今週のまとめ, 第2版"));
}

TEST_F(SettingsWindow, CloseBoxKeepsTheOldSettingsAndReopeningShowsThem)
{
    m_settings.WFile = QStringLiteral("/old/out.txt");
    m_settings.FLine = QStringLiteral("古いタイトル");
    const int result = open([](FSet *w) {
        // The exact text this leaves in the box does not matter, only that it no longer equals
        // WFile.
        QTest::keyClicks(w->TWFile, QStringLiteral("/new/out.txt"));
        // insert() puts text at the cursor, so the old title has to go first for the box to hold
        // just the new one.
        w->TFLine->clear();
        w->TFLine->insert(QStringLiteral("新しいタイトル"));
        // Closing a visible QDialog rejects it, which is why exec() returns Rejected below.
        w->close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(m_settings.WFile, QStringLiteral("/old/out.txt"));
    EXPECT_EQ(m_settings.FLine, QStringLiteral("古いタイトル"));

    QString shown[2];
    open([&](FSet *w) {
        shown[0] = w->TWFile->text();
        shown[1] = w->TFLine->text();
        w->close();
    });
    EXPECT_EQ(shown[0], QStringLiteral("/old/out.txt"));
    EXPECT_EQ(shown[1], QStringLiteral("古いタイトル"));
}

// Neither button is default or cancel: Enter and Esc, wherever the focus is, press nothing and
// leave the window open with what was typed.
TEST_F(SettingsWindow, EnterAndEscPressNeitherButton)
{
    m_settings.WFile = QStringLiteral("old.txt");
    m_settings.FLine = QStringLiteral("old");
    bool stayedOpen = true;
    QString typed;
    open([&](FSet *w) {
        // Moves the cursor to the end without selecting, so the typed x is appended: "old.txt"
        // becomes "old.txtx".
        w->TWFile->end(false);
        QTest::keyClicks(w->TWFile, QStringLiteral("x"));
        // Both boxes and both buttons get all three keys, twelve presses in all. A plain QDialog
        // would reject on Esc, and a button that is default or autoDefault would be pressed by
        // Enter.
        for (QWidget *target : {static_cast<QWidget *>(w->TWFile),
                                static_cast<QWidget *>(w->TFLine),
                                static_cast<QWidget *>(w->CmdOk),
                                static_cast<QWidget *>(w->CmdOther)}) {
            target->setFocus();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                QTest::keyClick(target, key);
                // Accumulated, so that one press which closes the window is remembered whatever
                // the later presses do.
                stayedOpen = stayedOpen && w->isVisible();
            }
        }
        typed = w->TWFile->text();
        w->close();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(typed, QStringLiteral("old.txtx"));
    EXPECT_EQ(m_settings.WFile, QStringLiteral("old.txt"));
    EXPECT_EQ(m_settings.FLine, QStringLiteral("old"));
}

TEST_F(SettingsWindow, CloseButtonStoresBothBoxesAsTheyAre)
{
    // Blanks at both ends, a full-width space and quotes would reveal any trimming or escaping on
    // the way to Settings.
    struct Case
    {
        const char *name;
        QString wfile;
        QString fline;
    } cases[] = {
        {"typed values", QStringLiteral(" /out dir/週報 "), QStringLiteral("　タイトル\"引用\"")},
        {"empty boxes", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case. The old values are not empty, so the "empty boxes" case passes only
        // if empty text really overwrites them.
        m_settings.WFile = QStringLiteral("old.txt");
        m_settings.FLine = QStringLiteral("old");
        const int result = open([&](FSet *w) {
            w->TWFile->setText(c.wfile);
            w->TFLine->setText(c.fline);
            w->CmdOk->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(m_settings.WFile, c.wfile);
        EXPECT_EQ(m_settings.FLine, c.fline);
    }
}

// A picked file replaces what was typed, with the full path as the dialog gives it (no extension
// added), and reaches WFile only through 閉じる(&C).
TEST_F(SettingsWindow, PickedFileReachesWFileOnlyThroughTheCloseButton)
{
    struct Case
    {
        const char *name;
        QString picked;
        bool closeButton;
    } cases[] = {
        {"with extension, 閉じる", QStringLiteral("weekly.txt"), true},
        {"without extension, 閉じる", QStringLiteral("notes"), true},
        {"close box", QStringLiteral("weekly.txt"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have stored its picked path, so the starting value is set again.
        m_settings.WFile = QStringLiteral("old.txt");
        m_settings.FLine = QStringLiteral("title");
        const QString path = m_dir.filePath(c.picked);
        QString boxAfterPick;
        open([&](FSet *w) {
            // Differs from both the old setting and the picked path, so each possible source of
            // the final text can be told apart.
            w->TWFile->setText(QStringLiteral("typed.txt"));
            browse(w, path);
            // Read before the window closes, to separate what the pick does to the box from what
            // closing does to WFile.
            boxAfterPick = w->TWFile->text();
            if (c.closeButton)
                w->CmdOk->click();
            else
                w->close();
        });
        EXPECT_EQ(boxAfterPick, path);
        EXPECT_EQ(m_settings.WFile, c.closeButton ? path : QStringLiteral("old.txt"));
        EXPECT_EQ(m_settings.FLine, QStringLiteral("title"));
        EXPECT_FALSE(QFile::exists(path)); // the window writes nothing
    }
}

// The dialog keeps the name of its last choice; a cancel must not bring that name back into the
// box over what was typed since.
TEST_F(SettingsWindow, CancellingTheSaveDialogKeepsTheBox)
{
    const QString first = m_dir.filePath(QStringLiteral("first.txt"));
    QString afterPick, afterCancel;
    open([&](FSet *w) {
        browse(w, first);
        afterPick = w->TWFile->text();
        // Differs from the first pick, so a name brought back by the cancelled dialog would show.
        w->TWFile->setText(QStringLiteral("typed later.txt"));
        browseAndCancel(w);
        afterCancel = w->TWFile->text();
        w->CmdOk->click();
    });
    EXPECT_EQ(afterPick, first);
    EXPECT_EQ(afterCancel, QStringLiteral("typed later.txt"));
    EXPECT_EQ(m_settings.WFile, QStringLiteral("typed later.txt"));
}

TEST_F(SettingsWindow, SaveDialogIsTitledAndFilteredForTextFiles)
{
    // Kept only to compare addresses. The window is gone when open() returns, so this pointer must
    // not be dereferenced after that.
    FSet *opened = nullptr;
    m_settings.WFile = m_dir.filePath(QStringLiteral("current.txt"));
    open([&](FSet *w) {
        opened = w;
        browseAndCancel(w);
        w->close();
    });
    // An assertion that stops the test, because the next statement indexes the first entry.
    ASSERT_EQ(m_files.seen.size(), 1);
    const ScriptedFileDialogs::Seen &seen = m_files.seen[0];
    EXPECT_EQ(seen.title, QStringLiteral("書き込みファイル名"));
    EXPECT_EQ(seen.nameFilters, QStringList{QStringLiteral("Text File (*.txt) (*.txt)")});
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.parent, opened);
}

// The program ending while the save dialog is open closes the settings window at once; nothing
// is stored and nothing escapes the click.
TEST_F(SettingsWindow, ProgramEndingWhileBrowsingClosesTheWindow)
{
    m_settings.WFile = QStringLiteral("old.txt");
    bool closedByEnd = false;
    const int result = open([&](FSet *w) {
        w->TWFile->setText(QStringLiteral("typed.txt"));
        // The callback runs while the scripted dialog is open, so the end request arrives in the
        // middle of the click on CmdOther.
        m_files.whileOpen([this] { m_end.request(); });
        browseAndCancel(w);
        closedByEnd = !w->isVisible();
        // If the end did not close the window, it is closed here; the test then fails on
        // closedByEnd at once and does not wait for the 20 second timer.
        if (!closedByEnd)
            w->close();
    });
    EXPECT_TRUE(closedByEnd);
    EXPECT_NE(result, QDialog::Accepted);
    EXPECT_EQ(m_settings.WFile, QStringLiteral("old.txt"));
}

TEST_F(SettingsWindow, ControlsSitAtTheirDesignedPlacesAt96Dpi)
{
    FSet w(m_settings, m_end, m_files, nullptr);
    // The pixel numbers below hold only at 96 dpi, where one pixel is 15 twips: 7680 / 15 = 512
    // and 1620 / 15 = 108.
    ASSERT_EQ(w.logicalDpiX(), 96);
    ASSERT_EQ(w.logicalDpiY(), 96);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("設定"));
    EXPECT_EQ(w.size(), QSize(512, 108)); // 7680 x 1620 twips
    struct Expect
    {
        QWidget *control;
        QString caption;
        QRect pixels;
    };
    const Expect expected[] = {
        {w.Label1, QStringLiteral("書き込みファイル名"), {8, 8, 169, 17}},
        {w.TWFile, QString(), {16, 24, 321, 18}},
        // Designed 344, 24, 73 x 17: as large as its caption needs, on the same centre line.
        {w.CmdOther,
         QStringLiteral("参照(&O)"),
         {344,
          32 - std::max(17, w.CmdOther->sizeHint().height()) / 2,
          std::max(73, w.CmdOther->sizeHint().width()),
          std::max(17, w.CmdOther->sizeHint().height())}},
        {w.Label2, QStringLiteral("Tessel用\u3000ページタイトル"), {8, 48, 169, 17}},
        {w.TFLine, QString(), {16, 72, 321, 18}},
        {w.CmdOk, QStringLiteral("閉じる(&C)"), {408, 72, 97, 25}},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.control->objectName().toStdString());
        EXPECT_EQ(e.control->parentWidget(), &w);
        EXPECT_EQ(e.control->geometry(), e.pixels);
        // The cast selects the checks by control type; captions are compared for buttons and
        // labels but not for the line edits.
        if (auto *button = qobject_cast<QPushButton *>(e.control)) {
            EXPECT_EQ(button->text(), e.caption);
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        } else if (auto *label = qobject_cast<QLabel *>(e.control)) {
            EXPECT_EQ(label->text(), e.caption);
        } else if (auto *box = qobject_cast<QLineEdit *>(e.control)) {
            EXPECT_EQ(box->maxLength(), 32767); // Qt's largest: no limit of our own
        }
    }
    // The table checks only the controls it names, so the count catches an extra button.
    EXPECT_EQ(w.findChildren<QPushButton *>().size(), 2);
}

TEST_F(SettingsWindow, HasAFixedDialogBorderWithOnlyACloseBox)
{
    FMain main(m_settings, m_end, nullptr, nullptr, &m_files);
    FSet w(m_settings, m_end, m_files, &main);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Qt::WindowFlags flags = w.windowFlags();
    // The mask leaves only the window type, without the hint bits that are checked one by one
    // below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    // A window with an owner: a transient dialog, which the task bar leaves out.
    EXPECT_EQ(w.windowHandle()->transientParent(), main.windowHandle());
    // Equal minimum and maximum sizes are what keep the border from being dragged.
    EXPECT_EQ(w.minimumSize(), QSize(512, 108));
    EXPECT_EQ(w.maximumSize(), QSize(512, 108));
    EXPECT_FALSE(w.isSizeGripEnabled());
    w.close();
}

TEST_F(SettingsWindow, TabMovesThroughTheControlsInTheDesignedOrder)
{
    FSet w(m_settings, m_end, m_files, nullptr);
    w.show();
    // Without an active window, QApplication::focusWidget() would not name the control that has
    // the focus.
    makeActive(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.TWFile);
    // The first control is repeated at the end, so four Tab presses also prove that the order
    // closes into a circle.
    const QList<QWidget *> order{w.TWFile, w.CmdOk, w.CmdOther, w.TFLine, w.TWFile};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i])
            << "after " << order[i - 1]->objectName().toStdString();
    }
    // Focus is on the last entry, index 4, so the first step back must reach index 3, TFLine.
    for (int i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), order[i])
            << "back from " << order[i + 1]->objectName().toStdString();
    }
    EXPECT_EQ(w.Label1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.Label2->focusPolicy(), Qt::NoFocus);
    w.close();
}

// The settings reach list files: a change made in the window, then the main window's Save.
TEST_F(SettingsWindow, ListSavedAfterAChangeKeepsTheNewValues)
{
    ScriptedMessageUi ui;
    CountingPump pump;
    // Shares m_settings and m_files with the settings window, which is how the change made there
    // reaches the saved list.
    FMain main(m_settings, m_end, &ui, &pump, &m_files);
    main.appendUrl(QStringLiteral("http://example.org/a"));
    main.show();
    const QString picked = m_dir.filePath(QStringLiteral("週報"));
    open(
        [&](FSet *w) {
            browse(w, picked);
            w->TFLine->setText(QStringLiteral("今週のまとめ"));
            w->CmdOk->click();
        },
        &main);

    const QString list = m_dir.filePath(QStringLiteral("list.mvl"));
    m_files.choose(list);
    main.CmdSave_Click();
    main.hide(); // not close(): that would end the program

    // Entry 0 is the dialog opened by browse() and entry 1 the one opened by Save.
    ASSERT_EQ(m_files.seen.size(), 2);
    EXPECT_EQ(m_files.seen[1].title, QStringLiteral("スプリクトファイル"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "Save wrote no list file";
    // The whole file is compared: the picked path without an added extension, the new title, the
    // count 1 and the one item.
    EXPECT_EQ(TextCodec::fileText().decode(file.readAll()),
              QStringLiteral("\"") + picked
                  + QStringLiteral("\"\r\n\"今週のまとめ\"\r\n1\r\n\"http://example.org/a\"\r\n"));
}

} // namespace
