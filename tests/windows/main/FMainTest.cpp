// SPDX-License-Identifier: MIT
#include "windows/main/FMain.h"
#include "base/Errors.h"
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "lists/Settings.h"
#include "run/Df.h"
#include "support/CountingPump.h"
#include "support/FileBytes.h"
#include "support/LoopbackServer.h"
#include "support/ModalHelper.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedMessageUi.h"
#include "text/PageText.h"
#include "windows/main/StartUp.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the main window FMain: first its layout, menus, focus order and message boxes, then,
// through MainWindowRun, whole downloads from a loopback server into a temporary output file. A
// run test sets up pages, appends their addresses, starts the run and compares the boxes, the
// captions and the exact bytes written. The run blocks the test, so whatever must happen during it
// is arranged beforehand, with a timer or with a callback of the scripted boxes or the pump. An
// ended run shows itself as a ProgramEnding exception, with no box and no file.
class MainWindow : public ::testing::Test
{
protected:
    MainWindow() { StartUp::setUpApplication(*qApp); }
    ProgramEnd m_end;
    Settings m_settings;
    // Stands in for real message boxes and records each one in `shown`, so a test can count them
    // and read their text and buttons.
    ScriptedMessageUi m_ui;
    // Counts in `calls` how often the running work lets the window through, and can run a callback
    // at a chosen call.
    CountingPump m_pump;
};

TEST_F(MainWindow, ControlsSitAtTheirDesignedPlacesAt96Dpi)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    ASSERT_EQ(w.logicalDpiX(), 96);
    ASSERT_EQ(w.logicalDpiY(), 96);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane 3.1"));
    // The central widget is measured because the window itself is taller by its menu bar. At 15
    // twips to a pixel, 9405 / 15 = 627 and 4395 / 15 = 293.
    EXPECT_EQ(w.centralWidget()->size(), QSize(627, 293)); // 9405 x 4395 twips
    struct Expect
    {
        QWidget *control;
        QString caption;
        QRect pixels;
    };
    const Expect expected[] = {
        {w.UrlList, QString(), {8, 8, 473, 244}},
        {w.CmdNew, QStringLiteral("新規(&N)"), {488, 8, 129, 25}},
        {w.CmdAdd, QStringLiteral("追加(&A)"), {488, 32, 129, 25}},
        {w.CmdDel, QStringLiteral("削除(&D)"), {488, 56, 129, 25}},
        {w.CmdSave, QStringLiteral("保存(&S)"), {488, 80, 129, 25}},
        {w.CmdOpen, QStringLiteral("開く(&O)"), {488, 104, 129, 25}},
        {w.CmdBrowse, QStringLiteral("ブラウザーで追加"), {488, 128, 129, 25}},
        {w.CmsSetting, QStringLiteral("設定"), {488, 168, 129, 25}},
        {w.CmdStart, QStringLiteral("ダウンロード"), {488, 200, 129, 57}},
        {w.LblState, QStringLiteral("状態：待機"), {8, 264, 545, 17}},
    };
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.control->objectName().toStdString());
        EXPECT_EQ(e.control->geometry(), e.pixels);
        // The common base class is needed here, because CmdStart is a QToolButton while other
        // buttons are QPushButtons.
        if (auto *button = qobject_cast<QAbstractButton *>(e.control)) {
            EXPECT_EQ(button->text(), e.caption);
        }
        if (auto *label = qobject_cast<QLabel *>(e.control)) {
            EXPECT_EQ(label->text(), e.caption);
        }
    }
    EXPECT_FALSE(w.CmdStart->icon().isNull());
    EXPECT_EQ(w.CmdStart->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(w.UrlList->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(w.UrlList->isSortingEnabled());
    // Default and autoDefault exist only on QPushButton, so CmdStart is not part of this loop.
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
}

TEST_F(MainWindow, HasAFixedBorderWithMinimizeAndNoMaximize)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // The size is fixed by equal limits; the actual values are compared in the next two checks.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.size().width(), 627);
    // The designed height covers the client area only, so the menu bar's height, which depends on
    // the style and font, is added.
    EXPECT_EQ(w.size().height(), 293 + w.menuBar()->height());
}

TEST_F(MainWindow, MenusHoldEveryItemAndSeparatorInOrder)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    // Turns a menu into its title followed by one "text=objectName" entry per action, with "-" as
    // a separator's text. A single list comparison then covers order, captions, names and missing
    // or extra items.
    auto describe = [](QMenu *menu) {
        QStringList items{menu->title()};
        for (QAction *a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text()) + "=" + a->objectName();
        return items;
    };
    QStringList bar;
    for (QAction *a : w.menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar,
              (QStringList{QStringLiteral("ファイル(&F)"),
                           QStringLiteral("機能(&C)"),
                           QStringLiteral("ヘルプ(&H)")}));
    EXPECT_EQ(describe(w.MnFile),
              (QStringList{QStringLiteral("ファイル(&F)"),
                           QStringLiteral("新規(&C)=MnNew"),
                           QStringLiteral("追加(&N)=MnAdd"),
                           QStringLiteral("削除(&D)=MnDel"),
                           QStringLiteral("-=MnSpc"),
                           QStringLiteral("リストの保存(&S)=MnSave"),
                           QStringLiteral("リストを開く(&O)=MnOpen"),
                           QStringLiteral("-=MnSpc2"),
                           QStringLiteral("終了(&E)=MnEnd")}));
    EXPECT_EQ(describe(w.MnFnc),
              (QStringList{QStringLiteral("機能(&C)"),
                           QStringLiteral("ブラウザーから追加(&B)=MnBrowse"),
                           QStringLiteral("-=MnSpc3"),
                           QStringLiteral("ダウンロード(&D)=MnDownLoad"),
                           QStringLiteral("-=MnSpc5"),
                           QStringLiteral("テキストの取り出し方(&T)=MnText")}));
    EXPECT_EQ(describe(w.MnText),
              (QStringList{QStringLiteral("テキストの取り出し方(&T)"),
                           QStringLiteral("そのまま（タグを除くだけ）(&R)=MnTextRaw"),
                           QStringLiteral("ページの文字すべて(&F)=MnTextFull"),
                           QStringLiteral("本文だけ(&A)=MnTextArticle")}));
    // One choice of three, raw unless MORVANE_TEXT says otherwise.
    for (QAction *a : w.MnText->actions()) {
        EXPECT_TRUE(a->isCheckable());
        // True for exactly one action, so this checks both that raw is chosen and that the other
        // two are not.
        EXPECT_EQ(a->isChecked(), a == w.MnTextRaw);
        // Stops the test before the next line would dereference a null group.
        ASSERT_NE(a->actionGroup(), nullptr);
        EXPECT_TRUE(a->actionGroup()->isExclusive());
    }
    EXPECT_EQ(describe(w.MnHelp),
              (QStringList{QStringLiteral("ヘルプ(&H)"),
                           QStringLiteral("バージョン情報(&V)=MnVersion"),
                           QStringLiteral("-=MnSpc4"),
                           QStringLiteral("使い方(&H)=MnHowToUse")}));
    // MnText is left out because its items are checkable. The entry that opens it belongs to MnFnc
    // and is checked here like any other.
    for (QMenu *menu : {w.MnFile, w.MnFnc, w.MnHelp}) {
        for (QAction *a : menu->actions()) {
            EXPECT_TRUE(a->shortcut().isEmpty());
            EXPECT_FALSE(a->isCheckable());
            EXPECT_TRUE(a->isEnabled());
        }
    }
}

TEST_F(MainWindow, TabMovesThroughTheControlsInTheDesignedOrder)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.show();
    makeActive(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Fixes the starting point, so the test does not depend on which control gets the focus when
    // the window opens.
    w.UrlList->setFocus();
    // Not the order on screen: CmdNew is the topmost button but comes last. The list ends where it
    // began, so nine Tab presses prove a full circle.
    const QList<QWidget *> order{w.UrlList,
                                 w.CmdAdd,
                                 w.CmdDel,
                                 w.CmdSave,
                                 w.CmdOpen,
                                 w.CmsSetting,
                                 w.CmdStart,
                                 w.CmdBrowse,
                                 w.CmdNew,
                                 w.UrlList};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i])
            << "after " << order[i - 1]->objectName().toStdString();
    }
}

TEST_F(MainWindow, VersionBoxHasTwoLinesSplitByALoneCr)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.MnVersion->trigger();
    ASSERT_EQ(m_ui.shown.size(), 1);
    // The text is compared as handed to the message interface, with the bare CR still in it.
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("VESK'S Morvane\r  Version 3.10"));
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("バージョン情報"));
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::Ok);
}

// The browser window comes from a module loaded when it first opens; this test program has no
// module beside it (nor in an install's library folder), so the window cannot open: one box says
// why, naming where it was looked for, and the list and the program go on as they were.
TEST_F(MainWindow, BrowserWithoutItsModuleSaysWhyAndChangesNothing)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.appendUrl(QStringLiteral("http://example.invalid/a"));
    // The second opening shows that a failed load is tried and reported again, not remembered as
    // done.
    for (int opening = 0; opening < 2; ++opening) {
        w.CmdBrowse->click();
        // One more box for each click; the assertion also guards the index used next.
        ASSERT_EQ(m_ui.shown.size(), opening + 1);
        const QString text = m_ui.shown[opening].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("ブラウザーのウィンドウを開けません。\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("morvane-browser.so"))) << text.toStdString();
        EXPECT_EQ(m_ui.shown[opening].buttons, MsgButtons::Ok);
    }
    EXPECT_EQ(w.urlCount(), 1);
    EXPECT_FALSE(m_end.requested());
}

// The real box: no icon, the title, the text on two lines, OK only.
TEST_F(MainWindow, RealVersionBoxShowsTwoLines)
{
    Settings settings;
    FMain w(settings, m_end); // real message boxes
    w.show();
    QString shownText, shownTitle;
    int buttons = 0;
    // Starts as a value the test does not expect, so NoIcon must really have been read from the
    // box.
    QMessageBox::Icon icon = QMessageBox::Information;
    QTimer poll;
    // trigger() blocks in the box's own event loop, so the box can only be read and closed from a
    // timer running inside that loop.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer may fire before the box is up; the next tick tries again.
        if (!box)
            return;
        shownText = box->text();
        shownTitle = box->windowTitle();
        buttons = int(box->buttons().size());
        icon = box->icon();
        // The click ends the modal loop and lets trigger() return, so everything is read from the
        // box before it.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    w.MnVersion->trigger();
    // The bare CR of the text arrives in the real box as a line feed, which makes the second line.
    EXPECT_EQ(shownText, QStringLiteral("VESK'S Morvane\n  Version 3.10"));
    EXPECT_EQ(shownTitle, QStringLiteral("バージョン情報"));
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
}

// The window starts in the mode MORVANE_TEXT names, in any case and with blanks around it, and
// shows it in the start caption. A value that names no mode starts raw and is said in one box
// when the start-up asks; a good one asks nothing.
TEST_F(MainWindow, StartsInTheModeMorvaneTextNames)
{
    const struct
    {
        const char *value; // null: not set
        // A pointer to member, because the window whose action it selects is built anew for each
        // case.
        QAction *FMain::*checked;
        QString caption;
        const char *box; // what the start-up's box begins with; null: no box
    } cases[] = {
        {nullptr, &FMain::MnTextRaw, QStringLiteral("状態：待機"), nullptr},
        {"", &FMain::MnTextRaw, QStringLiteral("状態：待機"), nullptr},
        {"full", &FMain::MnTextFull, QStringLiteral("状態：待機（ページの文字すべて）"), nullptr},
        {" Article ", &FMain::MnTextArticle, QStringLiteral("状態：待機（本文だけ）"), nullptr},
        {"RAW", &FMain::MnTextRaw, QStringLiteral("状態：待機"), nullptr},
        {"reader",
         &FMain::MnTextRaw,
         QStringLiteral("状態：待機"),
         "環境変数 MORVANE_TEXT の「reader」は raw、full、article のどれでもないため、「そのまま」"
         "で変換します。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        // Must be in place before FMain is built, since the mode and caption are checked right
        // after construction. An empty optional means not set, which is a different case from the
        // empty string.
        const ScopedEnv variable("MORVANE_TEXT",
                                 c.value ? std::optional<QByteArray>(c.value) : std::nullopt);
        ScriptedMessageUi ui;
        FMain w(m_settings, m_end, &ui, &m_pump);
        EXPECT_TRUE((w.*c.checked)->isChecked());
        EXPECT_EQ(w.LblState->text(), c.caption);
        // The box is shown by this call and not by the constructor, so a test has to ask for it.
        w.showStartUpNotes();
        if (!c.box) {
            EXPECT_EQ(ui.shown.size(), 0);
            continue;
        }
        ASSERT_EQ(ui.shown.size(), 1);
        // Only the beginning is compared, which leaves room for the text to go on.
        EXPECT_TRUE(ui.shown[0].text.startsWith(QString::fromUtf8(c.box)))
            << ui.shown[0].text.toStdString();
        EXPECT_EQ(ui.shown[0].buttons, MsgButtons::Ok);
    }
}

// Adds a loopback server and a temporary output file to the window fixture, for tests that carry
// out real runs.
class MainWindowRun : public MainWindow
{
protected:
    // m_dir is already constructed when this body runs, so its path can be used. The file itself
    // does not exist yet, and tests of an ended run rely on that.
    MainWindowRun() { m_settings.WFile = m_dir.filePath(QStringLiteral("out.txt")); }
    // Reads the file afresh on each call and returns raw bytes, so line ends and the encoding are
    // compared too.
    QByteArray output() const { return readFileBytes(m_settings.WFile); }
    LoopbackServer m_server;
    QTemporaryDir m_dir;
};

TEST_F(MainWindowRun, ButtonAndMenuItemRunTheSameDownload)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    m_server.setPage("/p", "<h1>Head</h1>");
    w.appendUrl(m_server.url("/p"));
    m_settings.FLine = QStringLiteral("T");
    QStringList captionAtBox;
    // The caption has to be caught while the box is shown, as it is back to idle once the run
    // returns.
    m_ui.onShow = [&](const ScriptedMessageUi::Shown &) {
        captionAtBox << w.LblState->text();
    };

    w.CmdStart->click();
    w.MnDownLoad->trigger();

    // Two runs make two requests, so the second does not reuse the page of the first.
    EXPECT_EQ(m_server.requestCount("/p"), 2);
    ASSERT_EQ(m_ui.shown.size(), 2);
    EXPECT_EQ(m_ui.shown[1].text, QStringLiteral("完了しました"));
    EXPECT_EQ(captionAtBox[1], DownloadRunner::convertingCaption(m_server.url("/p")));
    // This idle caption has a half-width colon and a space, unlike the start caption with its
    // full-width colon.
    EXPECT_EQ(w.LblState->text(), QStringLiteral("状態: 待機"));
    // Holds one copy of the page after two runs: the second run replaced the file and did not
    // append to it.
    EXPECT_EQ(output(), "T\r\n\r\n--" + m_server.url("/p").toLatin1() + "--\r\nHead\r\n");
}

// The window's end box says how many characters of the output (CP932) became "?".
TEST_F(MainWindowRun, EndBoxCountsTheCharactersThatBecameQuestionMarks)
{
    // The count depends on which characters the output encoding lacks, so the test is valid only
    // with the default codec.
    ASSERT_EQ(TextCodec::fileText().name(), QByteArray(TextCodec::kDefaultName));
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    // The UTF-8 bytes are a euro sign and a one-half sign, followed by a real question mark. Only
    // the first two are replaced, so the box must say 2 although the output shows three question
    // marks.
    m_server.setPage("/p", "<p>\xE2\x82\xAC \xC2\xBD ?</p>", "text/html; charset=utf-8");
    w.appendUrl(m_server.url("/p"));
    m_settings.FLine = QStringLiteral("T");
    w.CmdStart->click();
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text,
              QStringLiteral("完了しました\r\n出力ファイルの文字コードで表せない文字 2 個を「?」"
                             "にしました"));
    EXPECT_EQ(output(), "T\r\n\r\n--" + m_server.url("/p").toLatin1() + "--\r\n? ? ?\r\n");
}

// The window fetches the next item while one converts, and still fetches every item as it reads
// at its turn: a page fetched ahead for a text the item no longer has is dropped (one still
// coming in stops), the item is fetched as it reads now, and fetching ahead goes on after it.
TEST_F(MainWindowRun, AnItemEditedAfterItsPageWasFetchedAheadIsFetchedAsItReadsNow)
{
    struct Case
    {
        const char *name;
        const char *item2;    // what item 2 reads when its page is fetched ahead
        const char *editedTo; // what it reads after that; null: kept
        QByteArray text2;     // the text item 2 gives
    };
    const Case cases[] = {
        {"kept", "/b", nullptr, "B"},
        {"edited", "/b", "/c", "C"},
        {"edited while its page is still coming in", "/slow", "/c", "C"},
    };
    m_server.setPage("/a", "<p>a</p>");
    m_server.setPage("/b", "<p>B</p>");
    m_server.setPage("/c", "<p>C</p>");
    m_server.setPage("/d", "<p>D</p>");
    LoopbackServer::Response slow;
    // Longer than the 4 second limit checked after the run, so a run that waited for this page
    // would fail.
    slow.delayMs = 5000;
    slow.body = "late";
    m_server.setRoute("/slow", slow);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString item2 = m_server.url(QLatin1String(c.item2));
        const QString edited = c.editedTo ? m_server.url(QLatin1String(c.editedTo)) : item2;
        // The server counts by path, so the address is reduced to its path first.
        const auto count = [&](const QString &url) {
            return m_server.requestCount(QUrl(url).path());
        };
        // The server lives through all cases and its counts add up, so each case compares
        // differences from here.
        const int before[] = {count(item2), count(edited), m_server.requestCount("/d")};
        ScriptedMessageUi ui;
        CountingPump pump;
        FMain w(m_settings, m_end, &ui, &pump);
        for (const QString &url : {m_server.url("/a"), item2, m_server.url("/d")})
            w.appendUrl(url);
        w.show();
        // While page a converts: once item 2's page has been asked for ahead, item 2 is edited.
        pump.triggerAt = 1;
        // Runs inside a pump call during the conversion, with CmdStart_Click() still on the stack.
        pump.onTrigger = [&] {
            QElapsedTimer clock;
            clock.start();
            // qWait() processes events, which lets the fetch ahead make progress. Without such a
            // fetch the loop gives up after 10 seconds, and the time check after the run fails.
            while (count(item2) == before[0] && clock.elapsed() < 10000)
                QTest::qWait(5);
            // In the "kept" case this writes the same text again, so setting an item without
            // changing it must not cost a second request.
            w.UrlList->item(1)->setText(edited);
        };

        QElapsedTimer clock;
        clock.start();
        w.CmdStart_Click();

        // Below the slow page's delay of 5 seconds, so the fetch that was no longer wanted cannot
        // have been waited for.
        EXPECT_LT(clock.elapsed(), 4000);
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].text, QStringLiteral("完了しました"));
        // One request in every case: a kept page is used as fetched ahead, and a dropped one is
        // not asked for again.
        EXPECT_EQ(count(item2) - before[0], 1);
        if (c.editedTo) {
            EXPECT_EQ(count(edited) - before[1], 1);
        }
        EXPECT_EQ(m_server.requestCount("/d") - before[2], 1);
        // FLine is empty here, so the file starts with an empty title line. The header of item 2
        // names the edited address.
        EXPECT_EQ(output(),
                  "\r\n\r\n--" + m_server.url("/a").toLatin1() + "--\r\na\r\n--" + edited.toLatin1()
                      + "--\r\n" + c.text2 + "\r\n--" + m_server.url("/d").toLatin1()
                      + "--\r\nD\r\n");
    }
}

// The mode chosen in 機能 > テキストの取り出し方 converts the next runs, and the idle caption,
// at the start and after a run, names any mode but raw; raw's captions are the plain ones.
TEST_F(MainWindowRun, TheTextModeChosenInTheMenuConvertsTheNextRuns)
{
    // Has navigation, an article, an entity and a script, so that the modes have different
    // material to keep or drop.
    const QString page = QStringLiteral(
        "<html><head><title>便り</title></head><body><nav>ホーム | 一覧</nav><article><h1>見出し"
        "</h1><p>本文 &amp; 続き</p><p>二つ目の段落</p></article><script>x = 1;</script>"
        "</body></html>");
    m_server.setPage("/p", page.toUtf8(), "text/html; charset=utf-8");
    m_settings.FLine = QStringLiteral("T");
    // A pump of its own, so that computing the expected raw text adds nothing to the calls counted
    // for the window.
    CountingPump raw;
    // The expected texts come from the conversion functions themselves. The test checks that the
    // menu selects the right one, not how it converts.
    const struct
    {
        const char *name;
        QAction *FMain::*item;
        QString note;
        QString text;
    } cases[] = {
        {"article",
         &FMain::MnTextArticle,
         QStringLiteral("（本文だけ）"),
         PageText::articleText(page)},
        {"full",
         &FMain::MnTextFull,
         QStringLiteral("（ページの文字すべて）"),
         PageText::fullText(page)},
        {"raw", &FMain::MnTextRaw, QString(), Df::HtmlToText(page, raw)},
    };
    // One window for all cases, so each mode is chosen after a run in the previous mode, and
    // returning to raw is covered too.
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.appendUrl(m_server.url("/p"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // c is a reference into the array, so comparing addresses identifies the first case.
        const bool first = &c == &cases[0];
        (w.*c.item)->trigger();
        EXPECT_TRUE((w.*c.item)->isChecked());
        // Before the first run the start caption is still showing; later cases begin from the idle
        // caption of the run before.
        EXPECT_EQ(w.LblState->text(),
                  (first ? FMain::startCaption() : DownloadRunner::idleCaption()) + c.note);
        m_ui.shown.clear();
        const int callsBefore = m_pump.calls;

        w.CmdStart->click();

        ASSERT_EQ(m_ui.shown.size(), 1);
        EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("完了しました"));
        EXPECT_EQ(w.LblState->text(), DownloadRunner::idleCaption() + c.note);
        EXPECT_EQ(output(),
                  TextCodec(TextCodec::kDefaultName)
                      .encode(QStringLiteral("T\r\n\r\n--") + m_server.url("/p")
                              + QStringLiteral("--\r\n") + c.text + QStringLiteral("\r\n")));
        // The window is let through while the page converts, in every mode.
        EXPECT_GT(m_pump.calls, callsBefore);
    }
}

TEST_F(MainWindowRun, StatusLineShowsUrlsAsPlainText)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    // With automatic text format, a QLabel could take these tags for rich text and hide them.
    w.setStatus(DownloadRunner::downloadingCaption(QStringLiteral("http://x/<b>bold</b>")));
    EXPECT_EQ(w.LblState->textFormat(), Qt::PlainText);
}

// Captions come far faster than anyone reads them: the label holds each one at once, paints at
// most about thirty a second, and the caption set last is the one painted in the end.
TEST_F(MainWindowRun, StatusLineHoldsEveryCaptionAndPaintsTheLast)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Notes the label's text at each paint event. Returning false passes the event on, so the
    // label still paints.
    struct PaintLog : QObject
    {
        QStringList painted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted << static_cast<QLabel *>(watched)->text();
            return false;
        }
    } log;
    // Installed only after the window is exposed, which keeps its first appearance out of the log.
    w.LblState->installEventFilter(&log);

    QElapsedTimer clock;
    clock.start();
    int set = 0;
    while (clock.elapsed() < 300) {
        const QString caption = DownloadRunner::downloadingCaption(QString::number(++set));
        w.setStatus(caption);
        // The text must be current at once, even when painting it is put off.
        EXPECT_EQ(w.LblState->text(), caption);
        QApplication::processEvents();
    }
    // Taken before the extra wait, so that the limit on paints is worked out from the busy time
    // alone.
    const qint64 elapsed = clock.elapsed();
    // Gives a paint that was put off time to happen, so the last caption can reach the screen.
    QTest::qWait(100);

    ASSERT_FALSE(log.painted.isEmpty());
    EXPECT_GT(set, 2 * log.painted.size());
    // One paint per 30 ms plus two to spare: 300 ms allow 300 / 30 + 2 = 12.
    EXPECT_LE(log.painted.size(), elapsed / 30 + 2);
    EXPECT_EQ(log.painted.last(), DownloadRunner::downloadingCaption(QString::number(set)));
    // Updates must not stay switched off once the last caption is painted.
    EXPECT_TRUE(w.LblState->updatesEnabled());
}

// Closing the main window, or ファイル > 終了, in the middle of a fetch ends the run at once: no
// box, no file. The menus take their input while the page is awaited; all other input waits.
TEST_F(MainWindowRun, EndingDuringAFetchEndsTheRunAtOnce)
{
    struct Case
    {
        const char *name;
        // Only schedules the ending and returns; it has to be called before the run, which then
        // blocks until the timers fire.
        std::function<void(FMain &)> end;
    };
    const Case cases[] = {
        {"close box",
         [](FMain &w) {
             QTimer::singleShot(200, &w, [&w] { w.close(); });
         }},
        {"menu",
         [](FMain &w) {
             // Alt+F opens the ファイル menu at 200 ms. At 500 ms the E key, the mnemonic of 終了(&E),
             // goes to the open popup; both fall well within the 5 second delay.
             QTimer::singleShot(200, &w, [&w] { QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier); });
             QTimer::singleShot(500, &w, [] {
                 if (QWidget *menu = QApplication::activePopupWidget())
                     QTest::keyClick(menu, Qt::Key_E);
             });
         }},
    };
    LoopbackServer::Response slow;
    slow.delayMs = 5000;
    slow.body = "late";
    m_server.setRoute("/slow", slow);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Local to the case, so that an end requested in the first case is not already set in the
        // second.
        ProgramEnd end;
        ScriptedMessageUi ui;
        FMain w(m_settings, end, &ui, nullptr);
        w.appendUrl(m_server.url("/slow"));
        w.show();
        c.end(w);
        QElapsedTimer clock;
        clock.start();
        // The handler is called directly and not through click(), so the exception reaches the
        // test without passing through Qt's signal delivery, which does not support it.
        EXPECT_THROW(w.CmdStart_Click(), ProgramEnding);
        // Less than the page's delay, so the run did not wait for the answer.
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_TRUE(end.requested());
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(ui.shown.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(m_settings.WFile));
    }
}

// Closing while a large page converts: the real pump lets the close through and the run stops.
TEST_F(MainWindowRun, ClosingDuringTheConversionEndsTheRunAtOnce)
{
    FMain w(m_settings, m_end, &m_ui, nullptr);
    QByteArray page;
    // Each round adds 20 bytes, 8,000,000 in all, to keep the conversion going long enough for the
    // timer to fire during it.
    for (int i = 0; i < 400000; ++i)
        page += "<p>line\n  text</p>\r\n";
    m_server.setPage("/big", page);
    w.appendUrl(m_server.url("/big"));
    w.show();
    QTimer watch;
    // Polls the caption for its ending, which marks the conversion, so the close cannot fall into
    // the fetch. The timer can fire only when the run processes events.
    QObject::connect(&watch, &QTimer::timeout, &w, [&w] {
        if (w.LblState->text().endsWith(QStringLiteral(" のHTML解析中")))
            w.close();
    });
    watch.start(1);
    EXPECT_THROW(w.CmdStart_Click(), ProgramEnding);
    EXPECT_TRUE(m_ui.shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_settings.WFile));
}

TEST_F(MainWindow, EndMenuItemEndsTheProgram)
{
    FMain w(m_settings, m_end, &m_ui, &m_pump);
    w.show();
    // No run is active here, so the end is only recorded and the window hidden; no exception is
    // expected from the trigger.
    w.MnEnd->trigger();
    EXPECT_TRUE(m_end.requested());
    EXPECT_FALSE(w.isVisible());
}

} // namespace
