// SPDX-License-Identifier: MIT
// The wait that keeps the windows live while a page is fetched: timers run, user input waits for
// the page, a fetch from an event handler gets its own page, and the program's end ends the
// wait at once.
#include "widgets/LiveFetchWait.h"
#include "base/Errors.h"
#include "base/ProgramEnd.h"
#include "fetch/Inet.h"
#include "support/LoopbackServer.h"
#include "support/NoProxy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <ctime>

namespace {

using Response = LoopbackServer::Response;

Response page(const QByteArray &body, const QByteArray &contentType = "text/html")
{
    Response response;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return response;
}

class LiveFetchWaitTest : public testing::Test
{
protected:
    void SetUp() override { clearProxies(); }

    QString fetch(const QString &path) { return inet.OpenURL(server.url(path), 0); }
    QString url(const QString &path) { return server.url(path); }

    LoopbackServer server;
    ProgramEnd end;
    LiveFetchWait wait{end};
    Inet inet{&wait};
};

class InputCounter : public QWidget
{
public:
    int keys = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

// While a fetch waits, timers (and so repaints and the program's end) go on, but a key or a
// click waits until the fetch is over, and is taken before the wait returns.
TEST_F(LiveFetchWaitTest, WaitRunsTimersButHoldsUserInput)
{
    Response slow = page("slow page", "text/plain");
    slow.delayMs = 600;
    server.setRoute("/slow", slow);

    InputCounter widget;
    widget.resize(100, 100);
    widget.show();
    QCoreApplication::processEvents();

    int ticks = 0;
    int inputSeenDuringWait = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &widget, [&] {
        ++ticks;
        inputSeenDuringWait += widget.keys + widget.clicks;
    });
    timer.start();

    QCoreApplication::postEvent(&widget,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&widget,
                                new QMouseEvent(QEvent::MouseButtonPress,
                                                QPointF(10, 10),
                                                QPointF(10, 10),
                                                Qt::LeftButton,
                                                Qt::LeftButton,
                                                Qt::NoModifier));
    EXPECT_EQ(fetch("/slow"), QStringLiteral("slow page"));
    timer.stop();

    EXPECT_GE(ticks, 10);
    EXPECT_EQ(inputSeenDuringWait, 0);
    // Not left to a later pump, which a run that ends at once would not reach: its end box would
    // block the window and drop the input.
    EXPECT_EQ(widget.keys, 1);
    EXPECT_EQ(widget.clicks, 1);
}

// A held click whose command ends the program ends the wait with ProgramEnding, as a close
// during the wait does.
TEST_F(LiveFetchWaitTest, HeldClickThatEndsTheProgramEndsTheWait)
{
    Response slow = page("slow page", "text/plain");
    slow.delayMs = 300;
    server.setRoute("/slow", slow);
    struct Ender : QWidget
    {
        ProgramEnd *end = nullptr;
        void mousePressEvent(QMouseEvent *) override { end->request(); }
    } widget;
    widget.end = &end;
    widget.resize(100, 100);
    widget.show();
    QCoreApplication::processEvents();
    QCoreApplication::postEvent(&widget,
                                new QMouseEvent(QEvent::MouseButtonPress,
                                                QPointF(10, 10),
                                                QPointF(10, 10),
                                                Qt::LeftButton,
                                                Qt::LeftButton,
                                                Qt::NoModifier));
    EXPECT_THROW(fetch("/slow"), ProgramEnding);
    EXPECT_TRUE(end.requested());
}

// A timer handler that fetches while a fetch waits gets its own page, and so does the waiting
// fetch.
TEST_F(LiveFetchWaitTest, FetchFromAnEventHandlerDuringTheWait)
{
    Response slow = page("outer page", "text/plain");
    slow.delayMs = 500;
    server.setRoute("/outer", slow);
    server.setPage("/inner", "inner page", "text/plain");

    QString inner;
    QTimer::singleShot(100, [&] { inner = fetch("/inner"); });
    EXPECT_EQ(fetch("/outer"), QStringLiteral("outer page"));
    EXPECT_EQ(inner, QStringLiteral("inner page"));
    // The handle of the waiting fetch is still good for the next one.
    EXPECT_EQ(fetch("/inner"), QStringLiteral("inner page"));
}

// QCoreApplication::exit() ends every running loop, and after it every new loop returns at once;
// the wait must still last until the transfer is over, without spinning.
TEST_F(LiveFetchWaitTest, QuitDuringTheWaitDoesNotCutTheFetchShort)
{
    Response slow = page("complete page", "text/plain");
    slow.delayMs = 600;
    server.setRoute("/slow", slow);

    // Events must go on being processed after the quit, too.
    int ticksAfterQuit = 0;
    bool quit = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (!quit) {
            quit = true;
            QCoreApplication::exit(0);
        } else {
            ++ticksAfterQuit;
        }
    });
    timer.start();
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpuStart = std::clock();
    EXPECT_EQ(fetch("/slow"), QStringLiteral("complete page"));
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_GE(wall.elapsed(), 550);
    EXPECT_GE(ticksAfterQuit, 10);
    EXPECT_LT(cpuMs, double(wall.elapsed()) / 2) << "the wait spins";

    // exit() stays in force for every loop started later in this thread until the application's
    // own loop has run once; run it, so that the tests after this one get loops that wait.
    timer.stop();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QEventLoop later;
    QTimer::singleShot(50, &later, &QEventLoop::quit);
    wall.restart();
    later.exec();
    EXPECT_GE(wall.elapsed(), 40);
}

TEST_F(LiveFetchWaitTest, ProgramEndDuringTheWaitThrowsProgramEnding)
{
    Response slow = page("never", "text/plain");
    slow.delayMs = 30000;
    server.setRoute("/slow", slow);

    QTimer::singleShot(100, &end, [this] { end.request(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(fetch("/slow"), ProgramEnding);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(end.requested());

    // Once the program is ending, no fetch starts.
    server.setPage("/quick", "quick", "text/plain");
    EXPECT_THROW(fetch("/quick"), ProgramEnding);
    EXPECT_EQ(server.requestCount("/quick"), 0);
}

// Closing the program while the run waits for a page fetched ahead ends the wait at once.
TEST_F(LiveFetchWaitTest, ProgramEndDuringTheWaitForAPageFetchedAhead)
{
    LoopbackServer::Response slow;
    slow.body = "late";
    slow.delayMs = 20'000;
    server.setRoute("/slow", slow);
    inet.setJobs(3);
    inet.setSession(1);
    inet.prefetch(url("/slow"));
    inet.prefetch(url("/a"));
    QTimer::singleShot(100, &end, [this] { end.request(); });
    const auto start = std::chrono::steady_clock::now();

    EXPECT_THROW(inet.OpenURL(url("/slow"), 0), ProgramEnding);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
