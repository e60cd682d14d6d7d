// SPDX-License-Identifier: MIT
// The browser window opened from the main window: what it adds stays in the list and is
// downloaded by the next run.
#include "base/ProgramEnd.h"
#include "lists/Settings.h"
#include "support/CountingPump.h"
#include "support/LoopbackServer.h"
#include "support/ModalHelper.h"
#include "support/ScriptedMessageUi.h"
#include "windows/browser/FHtml.h"
#include "windows/main/BrowserLoader.h"
#include "windows/main/FMain.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Takes one address through both windows against a loopback server: one copy is put in the list
// beforehand, two more come from the browser's add button, and a single run then downloads all
// three. The message shown, the server's request count and the output file must agree on that
// number.
TEST(BrowserFromMainWindow, AddedItemsStayAndDownloadInTheNextRun)
{
    // The window linked into this program stands in for the module the program loads.
    BrowserLoader::setLinkedWindow(
        [](QListWidget *list, MessageUi &ui, const ProgramEnd &end, QWidget *parent) -> QDialog * {
            return new FHtml(list, ui, end, parent);
        });
    // Declared before the main window, so it is destroyed after it, and a failed ASSERT that
    // returns early still clears the process-wide factory.
    struct Restore
    {
        ~Restore() { BrowserLoader::setLinkedWindow(nullptr); }
    } restore;
    LoopbackServer server;
    server.setPage("/page", "<p>from the browser</p>");
    QTemporaryDir dir;
    ProgramEnd m_end;
    Settings settings;
    settings.WFile = dir.filePath(QStringLiteral("out.txt"));
    ScriptedMessageUi ui;
    CountingPump pump;
    FMain w(settings, m_end, &ui, &pump);
    w.appendUrl(server.url("/page"));

    bool opened = false;
    // Must be set up before the trigger below, which returns only once the modal window has
    // closed.
    answerNextModal<FHtml>([&](FHtml *browser) {
        opened = true;
        EXPECT_EQ(browser->TURL->text(), QStringLiteral("http://"));
        browser->TURL->setText(server.url("/page"));
        browser->CmdAdd->click();
        browser->CmdAdd->click();
        browser->close();
    });
    w.MnBrowse->trigger();
    ASSERT_TRUE(opened);

    // 1 appended + 2 clicks = 3: equal addresses are not merged.
    ASSERT_EQ(w.urlCount(), 3);
    EXPECT_EQ(w.urlAt(2), server.url("/page"));
    w.CmdStart_Click();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, QStringLiteral("完了しました"));
    EXPECT_EQ(server.requestCount("/page"), 3);
    QFile out(settings.WFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The page's tags are gone from the text, and each block brings its own leading line break.
    const QByteArray block = "\r\n--" + server.url("/page").toLatin1() + "--\r\nfrom the browser";
    EXPECT_EQ(out.readAll(), "\r\n" + block + block + block + "\r\n");
}

} // namespace
