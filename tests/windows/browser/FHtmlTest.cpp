// SPDX-License-Identifier: MIT
#include "windows/browser/FHtml.h"
#include "base/ProgramEnd.h"
#include "lists/ListFile.h"
#include "support/LoopbackServer.h"
#include "support/ModalHelper.h"
#include "support/RefusingPort.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedMessageUi.h"
#include "windows/browser/WebBrowser.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>

#include <algorithm>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

using namespace std::chrono_literals;

// Readable values in failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << "x" << size.height();
}

void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height()
        << ")";
}

std::ostream &operator<<(std::ostream &os, const QSize &size)
{
    PrintTo(size, &os);
    return os;
}

namespace {

using Response = LoopbackServer::Response;

QByteArray html(const QByteArray &title, const QByteArray &body = "text")
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

Response slowPage(int delayMs)
{
    Response response;
    response.headers = {{"Content-Type", "text/html"}};
    response.body = html("slow");
    response.delayMs = delayMs;
    return response;
}

// The engine works through many small tasks that the event loop delivers; QTest's waits sleep
// between rounds of events and make every page take seconds. These run a real event loop.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return condition();
}

// Lets the engine do whatever it would do for a while (to show that it does nothing).
void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QRect pixels(int left, int top, int width, int height)
{
    return QRect(left, top, width, height);
}

class BrowserWindow : public ::testing::Test
{
protected:
    void SetUp() override { m_w = std::make_unique<FHtml>(&m_list, m_ui, m_end); }

    void TearDown() override
    {
        m_w.reset();
        // Every window of the test is gone with it.
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    }

    void show()
    {
        m_w->show();
        makeActive(m_w.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_w.get()));
    }

    // Goes to a page through the address box and Enter, as a person would.
    void enter(const QString &address)
    {
        m_w->TURL->setText(address);
        QTest::keyClick(m_w->TURL, Qt::Key_Return);
    }

    QString url(const char *path) const { return m_server.url(QLatin1String(path)); }
    QString box() const { return m_w->TURL->text(); }

    // The label at its designed place (8, 8, 33 x 17), widened to its whole text and centred on
    // its line when the font needs more; the address box then starts after it, its right edge
    // where it was designed.
    QRect labelAsShown() const
    {
        const QSize needed = m_w->Label1->sizeHint();
        const int height = std::max(17, needed.height());
        return pixels(8, 16 - height / 2, std::max(33, needed.width()), height);
    }
    QRect addressBoxAsShown(QRect designed) const
    {
        designed.setLeft(std::max(designed.left(), labelAsShown().right() + 3));
        return designed;
    }
    QString location() const { return m_w->VHtml->LocationURL(); }
    int ready() const { return m_w->VHtml->ReadyState(); }

    LoopbackServer m_server;
    ProgramEnd m_end;
    QListWidget m_list;
    ScriptedMessageUi m_ui;
    std::unique_ptr<FHtml> m_w;
};

// --- The window as designed ------------------------------------------------------------------

TEST_F(BrowserWindow, ControlsSitAtTheirDesignedPlacesBeforeTheFirstResize)
{
    FHtml &w = *m_w;
    ASSERT_EQ(w.logicalDpiX(), 96);
    ASSERT_EQ(w.logicalDpiY(), 96);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("View Html"));
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.size(), QSize(595, 444)); // 8925 x 6660 twips
    struct Expect
    {
        QWidget *control;
        QString caption;
        QRect pixels;
    };
    const Expect expected[] = {
        {w.Label1, QStringLiteral("ＵＲＬ："), labelAsShown()},
        {w.TURL, QStringLiteral("http://"), addressBoxAsShown(pixels(40, 0, 313, 25))},
        {w.LGo, QStringLiteral("移動"), pixels(360, 0, 65, 25)},
        {w.CmdBack, QStringLiteral("戻る"), pixels(8, 32, 105, 25)},
        {w.CmdForward, QStringLiteral("進む"), pixels(112, 32, 105, 25)},
        {w.CmdHome, QStringLiteral("ホーム"), pixels(216, 32, 105, 25)},
        {w.CmdAdd, QStringLiteral("追加(&A)"), pixels(320, 32, 105, 25)},
        // The load step: 8895 x 5655 twips.
        {w.VHtml, QString(), pixels(0, 64, 593, 377)},
    };
    // The label's text is whole, and the address box does not cover it.
    EXPECT_GE(w.Label1->width(), w.Label1->fontMetrics().horizontalAdvance(w.Label1->text()));
    EXPECT_GT(w.TURL->x(), w.Label1->geometry().right());
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.control->objectName().toStdString());
        EXPECT_EQ(e.control->geometry(), e.pixels);
        if (auto *button = qobject_cast<QPushButton *>(e.control)) {
            EXPECT_EQ(button->text(), e.caption);
            // Enter belongs to the address box.
            EXPECT_FALSE(button->autoDefault());
            EXPECT_FALSE(button->isDefault());
        }
        if (auto *label = qobject_cast<QLabel *>(e.control)) {
            EXPECT_EQ(label->text(), e.caption);
        }
        if (auto *edit = qobject_cast<QLineEdit *>(e.control)) {
            EXPECT_EQ(edit->text(), e.caption);
        }
    }
    EXPECT_EQ(w.TURL->font().families(),
              (QStringList{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP")}));
    EXPECT_EQ(w.TURL->font().pointSize(), 12);
}

TEST_F(BrowserWindow, OpensWithASizableBorderMaximizeAndNoMinimizeAndNoPage)
{
    show();
    const Qt::WindowFlags flags = m_w->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_NE(m_w->minimumSize(), m_w->maximumSize());
    EXPECT_EQ(QApplication::focusWidget(), m_w->TURL);
    EXPECT_EQ(box(), QStringLiteral("http://"));
    settle();
    EXPECT_EQ(location(), QString());
    EXPECT_EQ(ready(), WebBrowser::ReadyStateUninitialized);
    EXPECT_EQ(m_server.totalRequests(), 0);
}

TEST_F(BrowserWindow, TabMovesThroughTheControlsInTheDesignedOrder)
{
    show();
    // Label1 takes no focus; its place in the order (between CmdHome and LGo) is passed over.
    EXPECT_EQ(m_w->Label1->focusPolicy(), Qt::NoFocus);
    const QList<QWidget *> order{m_w->TURL,
                                 m_w->VHtml,
                                 m_w->CmdAdd,
                                 m_w->CmdForward,
                                 m_w->CmdBack,
                                 m_w->CmdHome,
                                 m_w->LGo,
                                 m_w->TURL};
    ASSERT_EQ(QApplication::focusWidget(), m_w->TURL);
    // The engine's own widget comes into the page area a moment after the window is shown.
    ASSERT_TRUE(waitFor([&] { return m_w->TURL->nextInFocusChain() == m_w->VHtml; }, 5000));
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The page area hands the focus to the engine's own widget inside it.
        const auto hasFocus = [&] {
            QWidget *f = QApplication::focusWidget();
            return f == order[i] || (f && order[i]->isAncestorOf(f));
        };
        EXPECT_TRUE(waitFor(hasFocus, 5000))
            << "after " << order[i - 1]->objectName().toStdString() << ": "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
}

// --- Resize: the minimum outer size and the layout --------------------------------------------

TEST_F(BrowserWindow, ResizeKeepsTheMinimumAndFollowsTheInnerSize)
{
    show();
    // The minimum is 9000 x 7000 twips (600 x 467 pixels) outside, frame included; the offscreen
    // platform draws a frame of 2 pixels all round, which leaves 596 x 463 inside. The designed
    // inner area (595 x 444) is below that, so the window is brought up as soon as it is on the
    // screen and its frame is known.
    ASSERT_EQ(m_w->frameGeometry().size() - m_w->size(), QSize(4, 4));
    EXPECT_EQ(m_w->frameGeometry().size(), QSize(600, 467));
    EXPECT_EQ(m_w->minimumSize(), QSize(596, 463));

    struct Case
    {
        const char *name;
        QSize asked; // inner sizes
        QSize got;
        QRect turl, lgo, vhtml;
    };
    // TURL: 600, 0, W - 1650, 375; LGo: W - 1000, 0, 975, 375; VHtml: 10, 960, W - 20, H - 980.
    // 596 x 463 pixels are 8940 x 6945 twips.
    const Case cases[] = {
        {"dragged below both minimums",
         {300, 200},
         {596, 463},
         pixels(40, 0, 486, 25),
         pixels(529, 0, 65, 25),
         pixels(1, 64, 595, 398)},
        {"larger",
         {800, 600},
         {800, 600},
         pixels(40, 0, 690, 25),
         pixels(733, 0, 65, 25),
         pixels(1, 64, 799, 535)},
        {"larger again",
         {1000, 700},
         {1000, 700},
         pixels(40, 0, 890, 25),
         pixels(933, 0, 65, 25),
         pixels(1, 64, 999, 635)},
        {"too narrow only",
         {550, 900},
         {596, 900},
         pixels(40, 0, 486, 25),
         pixels(529, 0, 65, 25),
         pixels(1, 64, 595, 835)},
        {"too low only",
         {900, 300},
         {900, 463},
         pixels(40, 0, 790, 25),
         pixels(833, 0, 65, 25),
         pixels(1, 64, 899, 398)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_w->resize(c.asked);
        EXPECT_TRUE(waitFor([&] { return m_w->size() == c.got; }, 5000)) << m_w->size();
        EXPECT_EQ(m_w->TURL->geometry(), addressBoxAsShown(c.turl));
        EXPECT_EQ(m_w->LGo->geometry(), c.lgo);
        EXPECT_EQ(m_w->VHtml->geometry(), c.vhtml);
        // The second row never moves.
        EXPECT_EQ(m_w->CmdAdd->geometry(), pixels(320, 32, 105, 25));
        EXPECT_EQ(m_w->Label1->geometry(), labelAsShown());
    }
}

// Maximized, the window system chooses the size; the layout follows it to the edges.
TEST_F(BrowserWindow, MaximizedTheLayoutFollowsTheScreen)
{
    show();
    m_w->showMaximized();
    ASSERT_TRUE(waitFor([&] { return m_w->width() > 600; }, 5000));
    const int w = m_w->width();
    const int h = m_w->height();
    EXPECT_EQ(m_w->VHtml->geometry().right(), w - 1);
    EXPECT_EQ(m_w->VHtml->geometry().bottom(), h - 2);
    EXPECT_EQ(m_w->LGo->geometry().right(), w - 3);
}

// --- Go, and the title-change step --------------------------------------------------------

TEST_F(BrowserWindow, GoLeavesTheAddressTheTitleChangeReportsInTheBox)
{
    show();
    Response moved;
    moved.status = 301;
    moved.headers = {{"Location", "/moved-here/"}, {"Content-Type", "text/html"}};
    m_server.setRoute("/moved", moved);
    m_server.setPage("/moved-here/", html("moved here"));
    m_server.setPage("/page.html", html("page"));
    m_server.setPage("/dir/", html("dir"));
    m_server.setPage("/search", html("search"));

    struct Case
    {
        const char *typed;
        const char *box;
    };
    const Case cases[] = {
        {"/page.html", "/page.html"},
        {"/dir/", "/dir/index.html"},
        // The address the engine ended at, not the one typed.
        {"/moved", "/moved-here/index.html"},
        // Only the last character counts, even in a query.
        {"/search?q=a/", "/search?q=a/index.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        m_w->TURL->setText(url(c.typed));
        m_w->LGo->click();
        EXPECT_TRUE(waitFor([&] { return box() == url(c.box); })) << box().toStdString();
        EXPECT_TRUE(waitFor([&] { return ready() == WebBrowser::ReadyStateComplete; }));
    }
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(BrowserWindow, GoDoesNotWaitForThePage)
{
    show();
    m_server.setRoute("/slow.html", slowPage(1500));
    m_w->TURL->setText(url("/slow.html"));
    QElapsedTimer clock;
    clock.start();
    m_w->LGo->click();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(ready(), WebBrowser::ReadyStateLoading);
    EXPECT_TRUE(waitFor([&] { return ready() == WebBrowser::ReadyStateComplete; }));
    EXPECT_EQ(box(), url("/slow.html"));
}

TEST_F(BrowserWindow, TitleChangeWithNoAddressLeavesTheBoxEmpty)
{
    show();
    Q_EMIT m_w->VHtml->TitleChange();
    EXPECT_EQ(box(), QString());
}

TEST_F(BrowserWindow, TitleChangesOfALoadedPageApplyTheIndexRuleAgain)
{
    show();
    m_server.setPage("/dir/",
                     html("first",
                          "<script>setTimeout(() => document.title = 'second', 800)"
                          "</script>"));
    enter(url("/dir/"));
    // Enter leaves the address as reported, its "/" kept ...
    EXPECT_EQ(box(), url("/dir/"));
    // ... and the page's own later title change applies the rule again.
    EXPECT_TRUE(waitFor([&] { return box() == url("/dir/index.html"); })) << box().toStdString();
}

TEST_F(BrowserWindow, ThePageIsDrawnInThePageArea)
{
    show();
    m_server.setPage("/blue.html",
                     "<html><head><title>blue</title></head>"
                     "<body style=\"background:#2060c0\">blue</body></html>");
    enter(url("/blue.html"));
    const auto centre = [&] {
        const QImage shown = m_w->grab().toImage();
        return QColor(shown.pixel(m_w->VHtml->geometry().center())).name();
    };
    EXPECT_TRUE(waitFor([&] { return centre() == QLatin1String("#2060c0"); }, 10000))
        << centre().toStdString();
}

// --- Enter and its wait --------------------------------------------------------------------

TEST_F(BrowserWindow, EnterWaitsForThePageAndLeavesTheReportedAddress)
{
    show();
    Response slow = slowPage(700);
    m_server.setRoute("/slow/", slow);
    QElapsedTimer clock;
    clock.start();
    enter(url("/slow/"));
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_EQ(ready(), WebBrowser::ReadyStateComplete);
    EXPECT_EQ(location(), url("/slow/"));
    // The title changes during the wait appended "index.html"; the end of the wait puts the
    // address back as the engine reports it.
    EXPECT_EQ(box(), url("/slow/"));
    EXPECT_EQ(m_server.requestCount("/slow/"), 1);
}

// The page before may not have reported its end yet when Enter is pressed; that end is not the
// end of the new page.
TEST_F(BrowserWindow, EnterRightAfterAnotherPageWaitsForTheNewOne)
{
    show();
    m_server.setPage("/start.html", html("start"));
    m_server.setPage("/next.html", html("next"));
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        enter(url("/start.html"));
        ASSERT_EQ(location(), url("/start.html"));
        m_w->CmdHome->click();
        ASSERT_TRUE(waitFor([&] { return box() == QLatin1String("about:blank"); }));
        enter(url("/next.html"));
        EXPECT_EQ(location(), url("/next.html"));
        EXPECT_EQ(ready(), WebBrowser::ReadyStateComplete);
    }
}

TEST_F(BrowserWindow, EnterNavigatesWhateverModifierIsHeld)
{
    show();
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *path;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "/plain/"},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "/shift/"},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "/ctrl/"},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, "/alt/"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "/keypad/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setPage(QLatin1String(c.path), html(c.name));
        m_w->TURL->setText(url(c.path));
        QTest::keyClick(m_w->TURL, c.key, c.modifiers);
        EXPECT_EQ(m_server.requestCount(QLatin1String(c.path)), 1);
        EXPECT_EQ(location(), url(c.path));
        EXPECT_EQ(box(), url(c.path));
        EXPECT_TRUE(m_w->isVisible());
    }
}

TEST_F(BrowserWindow, AnyOtherKeyOnlyEdits)
{
    show();
    struct Case
    {
        const char *name;
        Qt::Key key;
        char character; // typed as this character when set
        Qt::KeyboardModifiers modifiers;
        const char *after;
    };
    const Case cases[] = {
        {"a letter", Qt::Key_A, 'a', Qt::NoModifier, "http://a"},
        {"Shift+letter", Qt::Key_B, 'B', Qt::ShiftModifier, "http://B"},
        {"Backspace", Qt::Key_Backspace, 0, Qt::NoModifier, "http:/"},
        {"Space", Qt::Key_Space, 0, Qt::NoModifier, "http:// "},
        // Esc does not close the window: it closes only through its close box.
        {"Esc", Qt::Key_Escape, 0, Qt::NoModifier, "http://"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_w->TURL->setText(QStringLiteral("http://"));
        if (c.character)
            QTest::keyClick(m_w->TURL, c.character, c.modifiers);
        else
            QTest::keyClick(m_w->TURL, c.key, c.modifiers);
        EXPECT_EQ(box(), QLatin1String(c.after));
        EXPECT_TRUE(m_w->isVisible());
    }
    settle();
    EXPECT_EQ(m_server.totalRequests(), 0);
    EXPECT_EQ(location(), QString());
    EXPECT_EQ(ready(), WebBrowser::ReadyStateUninitialized);
}

TEST_F(BrowserWindow, EnterOnAPageThatFailsEndsTheWait)
{
    show();
    RefusingPort refusing;
    QElapsedTimer clock;
    clock.start();
    enter(refusing.url("/"));
    // Well before the wait's own limit: the failed load has finished.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(ready(), WebBrowser::ReadyStateComplete);
    EXPECT_EQ(box(), refusing.url("/"));
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(BrowserWindow, EnterOnAnAddressThatShowsNoPageEndsTheWait)
{
    show();
    m_server.setPage("/here.html", html("here"));
    Response download;
    download.headers = {{"Content-Type", "application/octet-stream"},
                        {"Content-Disposition", "attachment; filename=\"list.bin\""}};
    download.body = "bytes";
    m_server.setRoute("/download", download);
    Response noContent;
    noContent.status = 204;
    m_server.setRoute("/nothing", noContent);
    for (const char *path : {"/download", "/nothing"}) {
        SCOPED_TRACE(path);
        enter(url("/here.html"));
        ASSERT_EQ(location(), url("/here.html"));
        QElapsedTimer clock;
        clock.start();
        enter(url(path));
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(m_server.requestCount(QLatin1String(path)), 1);
        EXPECT_EQ(ready(), WebBrowser::ReadyStateComplete);
        // The page stays; the box shows its address.
        EXPECT_EQ(location(), url("/here.html"));
        EXPECT_EQ(box(), url("/here.html"));
    }
}

TEST_F(BrowserWindow, EnterWithinTheShownPageEndsTheWait)
{
    show();
    m_server.setPage("/long.html", html("long", "<p id=\"part\">part</p>"));
    enter(url("/long.html"));
    ASSERT_EQ(location(), url("/long.html"));
    // A jump to a fragment loads nothing; it must not wait for a load.
    QElapsedTimer clock;
    clock.start();
    enter(url("/long.html#part"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(box(), url("/long.html#part"));
    EXPECT_EQ(m_server.requestCount("/long.html"), 1);
}

TEST_F(BrowserWindow, EnterWaitGivesUpOnAPageThatNeverCompletes)
{
    show();
    m_server.setRoute("/never", slowPage(60000)); // the server's end stops it
    m_w->setEnterWaitLimit(800ms);
    QElapsedTimer clock;
    clock.start();
    enter(url("/never"));
    EXPECT_GE(clock.elapsed(), 800);
    EXPECT_LT(clock.elapsed(), 10000);
    // The page goes on loading; the box keeps what was typed.
    EXPECT_TRUE(m_w->isVisible());
    EXPECT_EQ(ready(), WebBrowser::ReadyStateLoading);
    EXPECT_EQ(box(), url("/never"));
}

TEST_F(BrowserWindow, ClosingTheWindowEndsTheEnterWait)
{
    show();
    m_server.setRoute("/never", slowPage(60000));
    QTimer::singleShot(300, m_w.get(), [this] { m_w->close(); });
    QElapsedTimer clock;
    clock.start();
    enter(url("/never"));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(m_w->isVisible());
    EXPECT_EQ(box(), url("/never"));
}

TEST_F(BrowserWindow, TheEnterWaitNeverTouchesAWindowThatIsGone)
{
    show();
    m_server.setRoute("/never", slowPage(60000));
    m_w->TURL->setText(url("/never"));
    QPointer<FHtml> window(m_w.get());
    QTimer::singleShot(300, qApp, [this] { m_w.reset(); });
    QElapsedTimer clock;
    clock.start();
    window->TURL_KeyDown(13);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(window.isNull());
}

TEST_F(BrowserWindow, NestedEnterWaitsEndInnermostFirst)
{
    show();
    m_server.setRoute("/outer", slowPage(3000));
    m_server.setRoute("/inner", slowPage(300));
    QStringList boxWhenEnded;
    // A second Enter while the first waits: it starts a navigation with a wait of its own.
    QTimer::singleShot(200, m_w.get(), [this, &boxWhenEnded] {
        enter(url("/inner"));
        boxWhenEnded << box();
    });
    QElapsedTimer clock;
    clock.start();
    enter(url("/outer"));
    boxWhenEnded << box();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(boxWhenEnded, (QStringList{url("/inner"), url("/inner")}));
}

// --- Addresses the engine refuses ----------------------------------------------------------

TEST_F(BrowserWindow, AnAddressTheEngineCannotParseIsIgnored)
{
    show();
    m_server.setPage("/here.html", html("here"));
    enter(url("/here.html"));
    ASSERT_EQ(location(), url("/here.html"));
    const char *refused[] = {"http://[bad",
                             "http://",
                             "https://",
                             "http://:80/",
                             "",
                             "http://127.0.0.1:99999/",
                             "no address at all"};
    for (const char *address : refused) {
        SCOPED_TRACE(address);
        QElapsedTimer clock;
        clock.start();
        enter(QLatin1String(address));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(box(), QLatin1String(address));
        m_w->LGo->click();
        settle();
        EXPECT_EQ(location(), url("/here.html"));
        EXPECT_EQ(ready(), WebBrowser::ReadyStateComplete);
    }
    EXPECT_TRUE(m_ui.shown.isEmpty());
    EXPECT_EQ(m_server.requestCount("/here.html"), 1);
}

TEST_F(BrowserWindow, AScriptAddressRunsInThePageAndDoesNotWait)
{
    show();
    m_server.setPage("/here.html", html("here"));
    enter(url("/here.html"));
    QElapsedTimer clock;
    clock.start();
    enter(QStringLiteral("javascript:void(document.title='scripted')"));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(waitFor([&] { return m_w->VHtml->title() == QLatin1String("scripted"); }));
    EXPECT_EQ(box(), url("/here.html"));
}

TEST_F(BrowserWindow, APageForANewWindowOpensInTheSameBrowser)
{
    show();
    m_server.setPage("/links.html",
                     html("links",
                          "<a id=\"new\" href=\"/target.html\" target=\"_blank\" "
                          "style=\"display:block;width:400px;height:200px\">new</a>"));
    m_server.setPage("/target.html", html("target"));
    enter(url("/links.html"));
    ASSERT_EQ(location(), url("/links.html"));
    QWidget *engineWidget = m_w->VHtml->focusProxy();
    ASSERT_NE(engineWidget, nullptr);
    // A real click: the engine opens new windows only for a person's gesture.
    bool clicked = false;
    for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
        QTest::mouseClick(engineWidget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        clicked = waitFor([&] { return location() == url("/target.html"); }, 500);
    }
    EXPECT_TRUE(clicked) << location().toStdString();
    EXPECT_TRUE(waitFor([&] { return box() == url("/target.html"); })) << box().toStdString();
    EXPECT_EQ(m_server.requestCount("/target.html"), 1);
    // No second window came up.
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += w->isVisible() ? 1 : 0;
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(m_w->VHtml->history()->canGoBack());
}

// --- Script dialogs --------------------------------------------------------------------------

// A script that asks for one dialog after another, as fast as each is answered, would hold both
// windows for ever: it gets three and no more, and the window then closes.
TEST_F(BrowserWindow, AScriptAskingForDialogAfterDialogGetsAFewAndNoMore)
{
    struct Case
    {
        const char *name;
        QByteArray call;
    };
    const Case cases[] = {
        {"alert", "alert('again')"},
        {"confirm", "confirm('again')"},
        {"prompt", "prompt('again', 'text')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own: the page never stops running its script.
        m_w = std::make_unique<FHtml>(&m_list, m_ui, m_end);
        show();
        const QString path = QStringLiteral("/trap-") + QLatin1String(c.name);
        m_server.setPage(path, html("trap", "<script>for (;;) { " + c.call + "; }</script>"));
        // A person who answers every dialog at once.
        int answered = 0;
        QStringList titles;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, &person, [this, &answered, &titles] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && dialog != m_w.get()) {
                ++answered;
                titles.append(dialog->windowTitle());
                dialog->accept();
            }
        });
        person.start(20);
        m_w->VHtml->Navigate(url(path.toLatin1().constData()));
        EXPECT_TRUE(waitFor([&] { return answered >= 3; })) << answered;
        settle(2000);
        person.stop();
        EXPECT_EQ(answered, 3);
        // Titled in Japanese with where the dialog comes from.
        const QString from = QUrl(url(path.toLatin1().constData())).authority();
        EXPECT_EQ(titles, QStringList(3, from + QStringLiteral(" の内容")));
        EXPECT_EQ(QApplication::activeModalWidget(), m_w.get());
        m_w->close();
        EXPECT_FALSE(m_w->isVisible());
        m_w.reset();
    }
}

// confirm() and prompt() answer what the person chose: OK with the text typed, or cancelled.
// A page that names no encoding shows as the run reads it: valid UTF-8 as UTF-8, other bytes in
// the run's Japanese guess; one that names its encoding as it says.
TEST_F(BrowserWindow, APageWithoutACharsetReadsAsTheRunReadsIt)
{
    show();
    const QString text = QStringLiteral("日本語のページ、文字コードの宣言なし。");
    const struct
    {
        const char *name;
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        {"utf-8", text.toUtf8(), "text/html"},
        {"shift_jis", QStringEncoder("Shift_JIS").encode(text), "text/html"},
        {"euc-jp", QStringEncoder("EUC-JP").encode(text), "text/html"},
        {"labelled euc-jp", QStringEncoder("EUC-JP").encode(text), "text/html; charset=EUC-JP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path
            = QStringLiteral("/enc/") + QLatin1String(c.name).toString().replace(u' ', u'-');
        m_server.setPage(path,
                         "<html><head><title>e</title></head><body><p>" + c.body
                             + "</p></body></html>",
                         c.contentType);
        m_w->VHtml->Navigate(url(path.toLatin1().constData()));
        // The engine may answer a call still open when the page goes, after this test.
        const auto shown = std::make_shared<QString>();
        EXPECT_TRUE(waitFor([&] {
            m_w->VHtml->page()->toPlainText([shown](const QString &t) { *shown = t.trimmed(); });
            return *shown == text;
        })) << shown->toStdString();
    }
}

TEST_F(BrowserWindow, ScriptDialogsAnswerWhatThePersonChose)
{
    show();
    m_server.setPage(
        "/ask",
        html("ask", "<script>document.title = confirm('q') + '|' + prompt('p', 'd');</script>"));
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "cancel");
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, &person, [this, ok] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_w.get())
                return;
            if (auto *input = qobject_cast<QInputDialog *>(dialog))
                input->setTextValue(QStringLiteral("typed"));
            if (ok)
                dialog->accept();
            else
                dialog->reject();
        });
        person.start(20);
        m_w->VHtml->Navigate(url("/ask"));
        const QString expected = ok ? QStringLiteral("true|typed") : QStringLiteral("false|null");
        EXPECT_TRUE(waitFor([&] { return m_w->VHtml->title() == expected; }))
            << m_w->VHtml->title().toStdString();
        person.stop();
    }
}

// --- Back, forward and home ----------------------------------------------------------------

TEST_F(BrowserWindow, BackAndForwardWithNoPageToGoToDoNothing)
{
    show();
    m_w->CmdBack->click();
    m_w->CmdForward->click();
    settle();
    EXPECT_EQ(location(), QString());
    EXPECT_EQ(box(), QStringLiteral("http://"));
    EXPECT_EQ(ready(), WebBrowser::ReadyStateUninitialized);

    m_server.setPage("/one.html", html("one"));
    m_server.setPage("/two.html", html("two"));
    enter(url("/one.html"));
    m_w->CmdBack->click();
    settle();
    EXPECT_EQ(location(), url("/one.html"));

    enter(url("/two.html"));
    m_w->CmdBack->click();
    EXPECT_TRUE(waitFor([&] { return box() == url("/one.html"); })) << box().toStdString();
    m_w->CmdBack->click();
    settle();
    EXPECT_EQ(location(), url("/one.html"));

    m_w->CmdForward->click();
    EXPECT_TRUE(waitFor([&] { return box() == url("/two.html"); })) << box().toStdString();
    m_w->CmdForward->click();
    settle();
    EXPECT_EQ(location(), url("/two.html"));
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(BrowserWindow, HomeIsAboutBlankUnlessMorvaneHomeNamesAnother)
{
    show();
    m_server.setPage("/home.html", html("home"));
    m_server.setPage("/start.html", html("start"));
    struct Case
    {
        const char *name;
        std::optional<QByteArray> setting;
        QString expected; // empty: home changes nothing
    };
    const Case cases[] = {
        {"not set", std::nullopt, QStringLiteral("about:blank")},
        {"empty", QByteArray(), QStringLiteral("about:blank")},
        {"a loopback page", url("/home.html").toUtf8(), url("/home.html")},
        {"no address", QByteArray("http://[bad"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enter(url("/start.html"));
        ASSERT_EQ(location(), url("/start.html"));
        const ScopedEnv home("MORVANE_HOME", c.setting);
        m_w->CmdHome->click();
        if (c.expected.isEmpty()) {
            settle();
            EXPECT_EQ(location(), url("/start.html"));
        } else {
            EXPECT_TRUE(waitFor([&] { return location() == c.expected; }))
                << location().toStdString();
            EXPECT_TRUE(waitFor([&] { return box() == c.expected; })) << box().toStdString();
        }
    }
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

// --- Add ---------------------------------------------------------------------------------------

TEST_F(BrowserWindow, AddAppendsTheBoxTextAsItIs)
{
    show();
    m_list.addItem(QStringLiteral("already there"));
    m_w->CmdAdd->click();
    m_w->CmdAdd->click();
    m_server.setPage("/dir/", html("dir"));
    m_w->TURL->setText(url("/dir/"));
    m_w->LGo->click();
    ASSERT_TRUE(waitFor([&] { return box() == url("/dir/index.html"); }));
    // The access key of "追加(&A)"; the button shows itself pressed for a moment first.
    QTest::keyClick(m_w.get(), Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return m_list.count() == 4; }, 5000));
    m_w->TURL->setText(QString());
    m_w->CmdAdd->click();

    QStringList items;
    for (int i = 0; i < m_list.count(); ++i)
        items << m_list.item(i)->text();
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("already there"),
                           QStringLiteral("http://"),
                           QStringLiteral("http://"),
                           url("/dir/index.html"),
                           QString()}));
    EXPECT_TRUE(m_w->isVisible());
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

TEST_F(BrowserWindow, AddRefusesTheItemBeyondTheListLimit)
{
    show();
    QStringList items;
    for (int i = 0; i < kMaxListItems - 1; ++i)
        items << QString::number(i);
    m_list.addItems(items);
    m_w->TURL->setText(QStringLiteral("http://last/"));
    m_w->CmdAdd->click();
    ASSERT_EQ(m_list.count(), 32767);
    EXPECT_TRUE(m_ui.shown.isEmpty());

    m_w->TURL->setText(QStringLiteral("http://one-too-many/"));
    m_w->CmdAdd->click();
    EXPECT_EQ(m_list.count(), 32767);
    EXPECT_EQ(m_list.item(32766)->text(), QStringLiteral("http://last/"));
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_EQ(m_ui.shown[0].text,
              QStringLiteral("リストがいっぱいです（32767件まで）。これ以上URLを追加できません。"));
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("リスト追加"));
    EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(box(), QStringLiteral("http://one-too-many/"));
}

// --- Opening, closing and opening again -------------------------------------------------

// As the main window opens it: created, shown modally, closed with its close box, discarded.
class OpeningTheWindow : public ::testing::Test
{
protected:
    // Runs `person` inside the modal window, then closes it.
    void open(const std::function<void(FHtml *)> &person)
    {
        FHtml window(&m_list, m_ui, m_end);
        bool answered = false;
        answerNextModal<FHtml>([&](FHtml *shown) {
            person(shown);
            answered = true;
            shown->close();
        });
        window.exec();
        EXPECT_TRUE(answered);
    }

    LoopbackServer m_server;
    ProgramEnd m_end;
    QListWidget m_list;
    ScriptedMessageUi m_ui;
};

TEST_F(OpeningTheWindow, EachOpeningStartsAfreshAndTheAddedItemsStay)
{
    const QString cookieSetter = m_server.url(QStringLiteral("/set-cookie.html"));
    const QString echo = m_server.url(QStringLiteral("/echo.html"));
    Response setCookie;
    setCookie.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "visit=first; Path=/"}};
    setCookie.body = html("cookie");
    m_server.setRoute("/set-cookie.html", setCookie);
    m_server.setPage("/echo.html", html("echo"));

    open([&](FHtml *w) {
        EXPECT_EQ(w->TURL->text(), QStringLiteral("http://"));
        // The window is modal as soon as it is shown; it becomes active a moment later.
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == w->TURL; }, 5000));
        w->TURL->setText(cookieSetter);
        QTest::keyClick(w->TURL, Qt::Key_Return);
        w->TURL->setText(echo);
        QTest::keyClick(w->TURL, Qt::Key_Return);
        w->CmdAdd->click();
        EXPECT_TRUE(w->VHtml->history()->canGoBack());
    });
    // Within one opening the engine keeps cookies, as a browser does.
    EXPECT_TRUE(m_server.lastRequestHead("/echo.html").contains("visit=first"));
    ASSERT_EQ(m_list.count(), 1);
    EXPECT_EQ(m_list.item(0)->text(), echo);

    open([&](FHtml *w) {
        EXPECT_EQ(w->TURL->text(), QStringLiteral("http://"));
        // The window is modal as soon as it is shown; it becomes active a moment later.
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == w->TURL; }, 5000));
        EXPECT_EQ(w->VHtml->LocationURL(), QString());
        EXPECT_FALSE(w->VHtml->history()->canGoBack());
        w->CmdBack->click();
        settle();
        EXPECT_EQ(w->VHtml->LocationURL(), QString());
        // Nothing of the first opening: no cookie either.
        w->TURL->setText(echo);
        QTest::keyClick(w->TURL, Qt::Key_Return);
        EXPECT_FALSE(m_server.lastRequestHead("/echo.html").contains("visit="));
        w->CmdAdd->click();
    });
    ASSERT_EQ(m_list.count(), 2);
    EXPECT_EQ(m_list.item(1)->text(), echo);
    EXPECT_EQ(m_server.requestCount("/echo.html"), 2);
}

// The sandbox may only be switched off for root, which the engine requires.
TEST(WebBrowserSetUp, SandboxIsSwitchedOffOnlyForRoot)
{
    EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), ::geteuid() == 0);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

} // namespace
