// SPDX-License-Identifier: MIT
// Starts the real morvane binary on the X display of its own X server and drives it from
// outside, as a person at the keyboard would: xdotool finds windows by their titles and types
// into them; wm_close.py asks a window to close as a window manager's close box does. Where a
// test needs windows framed as on a desktop, it runs openbox on the display while it lasts.
#include "base/TextCodec.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSize>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

// Readable sizes in failure messages.
void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << " x " << size.height();
}

namespace {

// The window tools compare titles in their own locale's encoding, and the tests hand them UTF-8
// patterns: they run in C.UTF-8 whatever locale the tests were started in. The program under
// test keeps the caller's.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

QString run(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    QProcess p;
    p.setProcessEnvironment(toolEnvironment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The first window whose title matches the pattern, waiting up to the time-out; empty if none.
QString waitForWindow(const QString &titlePattern, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString ids = run(QStringLiteral("xdotool"),
                                {QStringLiteral("search"),
                                 QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"),
                                 titlePattern});
        if (!ids.isEmpty())
            return ids.split(u'\n').first();
        QThread::msleep(100);
    }
    return QString();
}

// Gives the window the keyboard and types the keys, one after another. It does not wait for the
// program: the program takes its input in the order it came, so a key that opens a menu has
// opened it when the next key comes. A caller that needs the effect waits for it.
void typeInto(const QString &window, const QStringList &keys)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    for (const QString &key : keys)
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

void closeWindow(const QString &window)
{
    run(QStringLiteral("python3"), {QStringLiteral(WM_CLOSE_SCRIPT), window});
}

// Clicks at a place given in pixels from the window's top left corner.
void clickAt(const QString &window, int x, int y)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"),
         QStringLiteral("--sync"),
         QStringLiteral("--window"),
         window,
         QString::number(x),
         QString::number(y),
         QStringLiteral("click"),
         QStringLiteral("1")});
}

bool isShown(const QString &titlePattern)
{
    return !run(QStringLiteral("xdotool"),
                {QStringLiteral("search"),
                 QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"),
                 titlePattern})
                .isEmpty();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Whether every window whose title matches the pattern has gone, waiting up to the time-out.
bool waitUntilGone(const QString &titlePattern, int timeoutMs = 10000)
{
    return waitUntil([&] { return !isShown(titlePattern); }, timeoutMs);
}

// Returns once the window manager has acted on every key and request that reached it before
// (see wm_sync.py); false when it did not answer.
bool windowManagerCaughtUp()
{
    return QProcess::execute(QStringLiteral("python3"), {QStringLiteral(WM_SYNC_SCRIPT)}) == 0;
}

// The inside of a window as the screen shows it now, through `file`; a null image when the
// window is not shown.
QImage picture(const QString &window, const QString &file)
{
    QFile::remove(file);
    run(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
    return QImage(file);
}

// What xprop prints of one property of a window ("root" for the root window), from the first
// value on: "1, 1, 20, 5" of "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5". Empty when the window
// does not have it, or is gone.
QString property(const QString &window, const QString &name)
{
    const QStringList which = window == u"root" ? QStringList{QStringLiteral("-root")}
                                                : QStringList{QStringLiteral("-id"), window};
    const QString line = run(QStringLiteral("xprop"), which + QStringList{name});
    for (const QString &separator : {QStringLiteral(" = "), QStringLiteral(" # ")}) {
        if (const qsizetype at = line.indexOf(separator); at >= 0)
            return line.sliced(at + separator.size());
    }
    return QString();
}

// The text after `label` in `text`, up to the end of its line.
QString after(const QString &text, const QString &label)
{
    const qsizetype at = text.indexOf(label);
    return at < 0 ? QString() : text.sliced(at + label.size()).section(u'\n', 0, 0).trimmed();
}

// The inside of a window (what Qt calls its geometry), without the window manager's frame.
QSize innerSize(const QString &window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    return QSize(after(info, QStringLiteral("Width:")).toInt(),
                 after(info, QStringLiteral("Height:")).toInt());
}

// The frame the window manager put round a window: left, right, top, bottom.
// The window manager's frame around the window, as it sets it once it has taken the window in
// (a moment after the window shows, longer on a loaded machine): left, right, top, bottom.
QList<int> frameExtents(const QString &window)
{
    QList<int> extents;
    QElapsedTimer clock;
    clock.start();
    do {
        extents.clear();
        const QString value = property(window, QStringLiteral("_NET_FRAME_EXTENTS"));
        for (const QString &part : value.split(u',', Qt::SkipEmptyParts))
            extents << part.trimmed().toInt();
        if (extents.size() == 4)
            break;
        QThread::msleep(100);
    } while (clock.elapsed() < 10000);
    return extents;
}

// The smallest inside that a window asks the window manager for, or an invalid size.
QSize minimumSizeHint(const QString &window)
{
    const QString hints = run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), window, QStringLiteral("WM_NORMAL_HINTS")});
    const QStringList size
        = after(hints, QStringLiteral("minimum size:")).split(QStringLiteral(" by "));
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

// Whether every opaque pixel of picture is found in image at one place: a picture that was
// scaled up from fewer pixels has soft edges, and is not.
bool holdsPicture(const QImage &image, const QImage &picture)
{
    QList<QPoint> opaque;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) == 255)
                opaque << QPoint(x, y);
        }
    }
    if (opaque.isEmpty())
        return false;
    for (int y0 = 0; y0 + picture.height() <= image.height(); ++y0) {
        for (int x0 = 0; x0 + picture.width() <= image.width(); ++x0) {
            bool all = true;
            for (const QPoint &p : opaque) {
                if ((image.pixel(x0 + p.x(), y0 + p.y()) & 0xffffff)
                    != (picture.pixel(p) & 0xffffff)) {
                    all = false;
                    break;
                }
            }
            if (all)
                return true;
        }
    }
    return false;
}

// Openbox on the test's display for the life of the object, so that windows get a frame and a
// title bar and have their size hints applied, as on a desktop. Its files go under `home`.
class WindowManager
{
public:
    explicit WindowManager(const QString &home)
    {
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // It is at work once the root window names a window of its own that says it is Openbox;
        // a name left by an earlier one names a window that is gone.
        m_ready
            = m_process.waitForStarted()
              && waitUntil(
                  [] {
                      const QString check = property(QStringLiteral("root"),
                                                     QStringLiteral("_NET_SUPPORTING_WM_CHECK"));
                      return !check.isEmpty()
                             && property(check, QStringLiteral("_NET_WM_NAME")) == u"\"Openbox\"";
                  },
                  30000);
    }
    ~WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool isReady() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

class Morvane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under tests/e2e/with_xvfb)";
    }
    void TearDown() override
    {
        stop();
        m_windowManager.reset();
    }

    // Starts openbox, with its stock settings, and waits until it manages the screen.
    void startWindowManager()
    {
        m_windowManager.emplace(m_dir.filePath(QStringLiteral("wm")));
        ASSERT_TRUE(m_windowManager->isReady())
            << "openbox did not come up (is it installed? scripts/install-deps)";
    }

    void stop()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    void start(const QStringList &args, const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("MORVANE_CODEPAGE"));
        env.remove(QStringLiteral("MORVANE_TEXT"));
        for (const QString &variable : environment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(MORVANE_BINARY), args);
        ASSERT_TRUE(m_app.waitForStarted());
    }

    QString writeList(const QString &wfile, const QString &fline, const QStringList &urls)
    {
        QString text = u'"' + wfile + QStringLiteral("\"\r\n\"") + fline + QStringLiteral("\"\r\n")
                       + QString::number(urls.size()) + QStringLiteral("\r\n");
        for (const QString &url : urls)
            text += u'"' + url + QStringLiteral("\"\r\n");
        const QString path = m_dir.filePath(QStringLiteral("リスト.mvl"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TextCodec("windows-31j").encode(text));
        return path;
    }

    // Returns once the program has handled everything sent to the window so far. It moves the
    // focus to the next button and back (Tab, Shift+Tab) twice, waiting each time until the window
    // shows the move, and the second time until it looks exactly as it did the first time: a
    // window that goes, or changes for another reason, does not. The program takes its input in
    // the order it came, close requests included, so what came before the first Tab has been
    // handled by then. (The picture before the first Tab is not compared: a button that has had
    // the focus once draws its icon a shade differently afterwards.)
    bool handledSoFar(const QString &window)
    {
        const QString file = m_dir.filePath(QStringLiteral("picture.png"));
        const auto typeAndWait
            = [&](const char *key,
                  const std::function<bool(const QImage &)> &wanted) -> std::optional<QImage> {
            typeInto(window, {QString::fromLatin1(key)});
            QImage shown;
            const bool came = waitUntil(
                [&] {
                    shown = picture(window, file);
                    return !shown.isNull() && wanted(shown);
                },
                10000);
            return came ? std::optional<QImage>(shown) : std::nullopt;
        };
        const QImage start = picture(window, file);
        if (start.isNull())
            return false;
        const std::optional<QImage> forth
            = typeAndWait("Tab", [&](const QImage &shown) { return shown != start; });
        if (!forth)
            return false;
        const std::optional<QImage> back
            = typeAndWait("shift+Tab", [&](const QImage &shown) { return shown != *forth; });
        return back && typeAndWait("Tab", [&](const QImage &shown) { return shown == *forth; })
               && typeAndWait("shift+Tab", [&](const QImage &shown) { return shown == *back; });
    }

    // Returns once the program has handled everything sent to its main window so far and waits
    // for the person again: it opens the version box from the menu (ヘルプ > バージョン情報) and
    // closes it. The program takes its input in the order it came, so what came before has been
    // handled when the box shows. False when the box did not show or did not go: the program has
    // ended, a modal window blocks the main window, or a run holds the keys back.
    bool answersTheMenu(const QString &main)
    {
        const QString title = QStringLiteral("^バージョン情報$");
        typeInto(main, {QStringLiteral("alt+h"), QStringLiteral("v")});
        const QString box = waitForWindow(title, 10000);
        if (box.isEmpty())
            return false;
        typeInto(box, {QStringLiteral("Return")});
        return waitUntilGone(title);
    }

    // Asks the main window to close as a window manager does and expects the program to end at
    // once, with success.
    void expectCloseEndsTheProgram(const QString &main)
    {
        // Still the same native window: one made anew meanwhile would have vanished from the
        // screen and come back, and a close request to the old one would go nowhere.
        EXPECT_EQ(waitForWindow(QStringLiteral("^Morvane 3\\.1$")), main)
            << "the main window was made anew";
        QElapsedTimer clock;
        clock.start();
        closeWindow(main);
        ASSERT_TRUE(m_app.waitForFinished(10000)) << "the program goes on";
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    }

    QTemporaryDir m_dir;
    LoopbackServer m_server;
    QProcess m_app;
    std::optional<WindowManager> m_windowManager;
};

TEST_F(Morvane, RunsTheListFileGivenOnItsCommandLine)
{
    m_server.setPage("/one",
                     "<html><body><h1>一つ目</h1>\r\n<p>Alpha</p></body></html>",
                     "text/html; charset=utf-8");
    m_server.setPage("/two",
                     TextCodec("windows-31j").encode(QStringLiteral("<p>二つ目</p>")),
                     "text/html; charset=Shift_JIS");
    const QString out = m_dir.filePath(QStringLiteral("出力.txt"));
    const QStringList urls{m_server.url("/one"), m_server.url("/two")};
    start({writeList(out, QStringLiteral("週報"), urls)});

    const QString done = waitForWindow(QStringLiteral("^DownLoad$"));
    ASSERT_FALSE(done.isEmpty()) << "no completion box";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = QStringLiteral("週報\r\n\r\n--") + urls[0]
                             + QStringLiteral("--\r\n一つ目\r\nAlpha\r\n--") + urls[1]
                             + QStringLiteral("--\r\n二つ目\r\n");
    EXPECT_EQ(file.readAll(), TextCodec("windows-31j").encode(expected));

    typeInto(done, {QStringLiteral("Return")});
    // The box goes, and the program stays open with its window, which answers its menu.
    EXPECT_TRUE(waitUntilGone(QStringLiteral("^DownLoad$"))) << "the box stayed";
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_EQ(m_app.state(), QProcess::Running);

    // File > 終了 ends it.
    typeInto(main, {QStringLiteral("alt+f"), QStringLiteral("e")});
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
}

TEST_F(Morvane, ClosingTheWindowDuringAFetchEndsTheProgramAtOnce)
{
    LoopbackServer::Response slow;
    slow.delayMs = 20000;
    slow.body = "too late";
    m_server.setRoute("/slow", slow);
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    start({writeList(out, QStringLiteral("T"), {m_server.url("/slow")})});

    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    QElapsedTimer clock;
    clock.start();
    while (m_server.requestCount("/slow") == 0 && clock.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_EQ(m_server.requestCount("/slow"), 1);

    clock.restart();
    closeWindow(main);
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Qt drops a window system's close request for a window that a modal window blocks; the main
// window's must end the program all the same. Each modal window is first closed itself, which
// leaves the program running, then opened again for the main window's close.
TEST_F(Morvane, ClosingTheMainWindowEndsTheProgramWhateverModalWindowIsOpen)
{
    // 設定 has no access key: it is clicked, in the middle of the button (7320 + 967 twips from
    // the left, 2520 + 187 below the menu bar, whose height varies with the font by a few pixels).
    const auto clickSettings = [](const QString &main) {
        clickAt(main, 552, 205);
    };
    const auto keys = [](QStringList sequence) {
        return [sequence](const QString &main) {
            typeInto(main, sequence);
        };
    };
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> open;
        QString title;
    };
    const Case cases[] = {
        {"version box",
         keys({QStringLiteral("alt+h"), QStringLiteral("v")}),
         QStringLiteral("^バージョン情報$")},
        {"help window",
         keys({QStringLiteral("alt+h"), QStringLiteral("h")}),
         QStringLiteral("^Help$")},
        {"browser window",
         keys({QStringLiteral("alt+c"), QStringLiteral("b")}),
         QStringLiteral("^View Html$")},
        {"add prompt",
         keys({QStringLiteral("alt+f"), QStringLiteral("n")}),
         QStringLiteral("^リスト追加$")},
        {"settings window", clickSettings, QStringLiteral("^設定$")},
    };
    const auto check = [this](const Case &c) {
        start({});
        const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
        ASSERT_FALSE(main.isEmpty());
        c.open(main);
        const QString modal = waitForWindow(c.title, 10000);
        ASSERT_FALSE(modal.isEmpty()) << "the window did not open";
        closeWindow(modal);
        ASSERT_TRUE(waitUntilGone(c.title, 5000)) << "closing the window itself did nothing";
        EXPECT_EQ(m_app.state(), QProcess::Running);

        c.open(main);
        ASSERT_FALSE(waitForWindow(c.title, 10000).isEmpty()) << "the window did not open again";
        expectCloseEndsTheProgram(main);
    };
    // Without GL (the sanitizer build's run, see CMakeLists.txt) Qt cannot draw the browser
    // window's page under X11 at all; the browser tests cover that window offscreen.
    const bool withoutGl = qEnvironmentVariable("QT_XCB_GL_INTEGRATION") == u"none";
    for (const Case &c : cases) {
        if (withoutGl && QString::fromLatin1(c.name) == u"browser window")
            continue;
        SCOPED_TRACE(c.name);
        check(c);
        stop();
    }
}

// Under a window manager the frame is known only once the window is on the screen. The browser
// window opens at its designed inside, 8925 x 6660 twips (595 x 444 pixels at 96 dpi), made
// larger only where the whole window, frame included, would stay below its minimum of 9000 x 7000
// twips (600 x 467); a window dragged smaller gets that minimum back.
TEST_F(Morvane, BrowserWindowOpensAtItsDesignedSizeInAFramedWindow)
{
    // Without GL (the sanitizer build's run, see CMakeLists.txt) Qt cannot draw the browser
    // window's page under X11 at all; the browser tests cover that window offscreen.
    if (qEnvironmentVariable("QT_XCB_GL_INTEGRATION") == u"none")
        GTEST_SKIP() << "the browser window needs GL under X11";
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    start({});
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    typeInto(main, {QStringLiteral("alt+c"), QStringLiteral("b")});
    const QString browser = waitForWindow(QStringLiteral("^View Html$"), 10000);
    ASSERT_FALSE(browser.isEmpty()) << "the browser window did not open";
    // The window manager knows it belongs to the main window (keeps it above, opens it over it).
    EXPECT_EQ(property(browser, QStringLiteral("WM_TRANSIENT_FOR")).toULongLong(nullptr, 0),
              main.toULongLong());

    const QList<int> frame = frameExtents(browser);
    ASSERT_EQ(frame.size(), 4) << "openbox gave the window no frame";
    const QSize frameSize(frame[0] + frame[1], frame[2] + frame[3]);
    ASSERT_GT(frameSize.height(), 0);
    const QSize minimum = QSize(600, 467) - frameSize;
    const QSize designed = QSize(595, 444).expandedTo(minimum);
    // The window manager has the last word on the size, a moment after the window shows.
    waitUntil([&] { return innerSize(browser) == designed; }, 5000);
    EXPECT_EQ(innerSize(browser), designed);
    EXPECT_EQ(minimumSizeHint(browser), minimum);

    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), browser, QStringLiteral("300"), QStringLiteral("200")});
    waitUntil([&] { return innerSize(browser) == minimum; }, 5000);
    EXPECT_EQ(innerSize(browser), minimum);

    expectCloseEndsTheProgram(main);
}

TEST_F(Morvane, ClosingTheMainWindowAtTheRunsFailurePromptEndsTheProgram)
{
    const RefusingPort dead;
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    start({writeList(out, QStringLiteral("T"), {dead.url(QStringLiteral("/gone"))})});
    ASSERT_FALSE(waitForWindow(QStringLiteral("^DownLoadError$")).isEmpty()) << "no prompt";
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    expectCloseEndsTheProgram(main);
    // The run did not go on past its prompt: nothing was written.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// The run's failure prompt waits for Yes or No: Esc, the window manager's Close (Alt+F4) and a
// close request sent to the box itself leave it as it is. No then cancels the run.
TEST_F(Morvane, TheFailurePromptIsAnsweredByYesOrNoAlone)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    const RefusingPort dead;
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    start({writeList(out, QStringLiteral("T"), {dead.url(QStringLiteral("/gone"))})});
    const QString prompt = waitForWindow(QStringLiteral("^DownLoadError$"));
    ASSERT_FALSE(prompt.isEmpty()) << "no prompt";

    struct Attempt
    {
        const char *name;
        std::function<void()> apply;
    };
    const Attempt attempts[] = {
        {"Esc",
         [&] {
             typeInto(prompt, {QStringLiteral("Escape")});
         }},
        {"the window manager's Close",
         [&] {
             typeInto(prompt, {QStringLiteral("alt+F4")});
             // Openbox takes the key and sends the prompt a close request.
             EXPECT_TRUE(windowManagerCaughtUp()) << "openbox did not answer";
         }},
        {"a close request",
         [&] {
             closeWindow(prompt);
         }},
    };
    for (const Attempt &a : attempts) {
        SCOPED_TRACE(a.name);
        a.apply();
        // The prompt has handled what the attempt sent it once it shows the Tab typed after it.
        EXPECT_TRUE(handledSoFar(prompt)) << "the prompt took no keys after it";
        EXPECT_TRUE(isShown(QStringLiteral("^DownLoadError$"))) << "the prompt was answered";
        EXPECT_FALSE(isShown(QStringLiteral("^DownLoad$"))) << "the run was cancelled";
        ASSERT_EQ(m_app.state(), QProcess::Running);
    }

    // いいえ(&N)
    typeInto(prompt, {QStringLiteral("n")});
    const QString cancelled = waitForWindow(QStringLiteral("^DownLoad$"), 10000);
    ASSERT_FALSE(cancelled.isEmpty()) << "No did not cancel the run";
    EXPECT_FALSE(isShown(QStringLiteral("^DownLoadError$")));
    typeInto(cancelled, {QStringLiteral("Return")});
    EXPECT_TRUE(waitUntilGone(QStringLiteral("^DownLoad")));
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    // The run is over once the window answers its menu again, and it wrote nothing.
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_FALSE(QFileInfo::exists(out));
    expectCloseEndsTheProgram(main);
}

// A click made while a fetch waits is held back, and taken when the fetch is over, also when the
// run ends right after it: here 追加 during the first of two pages, the second quick.
TEST_F(Morvane, AClickDuringAFetchIsTakenWhenTheFetchIsOver)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    LoopbackServer::Response slow;
    slow.delayMs = 4000;
    slow.body = "<p>slow</p>";
    m_server.setRoute("/slow", slow);
    m_server.setPage("/quick", "<p>quick</p>");
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    start({writeList(out, QStringLiteral("T"), {m_server.url("/slow"), m_server.url("/quick")})});
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_server.requestCount("/slow") == 1; }, 10000));

    // 追加(&A), in the middle of the button (7320 + 967 twips from the left, 480 + 187 below the
    // menu bar).
    clickAt(main, 552, 69);
    const QString prompt = waitForWindow(QStringLiteral("^リスト追加$"), 15000);
    ASSERT_FALSE(prompt.isEmpty()) << "the click was dropped";
    typeInto(prompt, {QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntilGone(QStringLiteral("^リスト追加$")));

    const QString done = waitForWindow(QStringLiteral("^DownLoad$"), 15000);
    ASSERT_FALSE(done.isEmpty()) << "the run did not end";
    EXPECT_EQ(m_server.requestCount("/quick"), 1);
    typeInto(done, {QStringLiteral("Return")});
    ASSERT_TRUE(waitUntilGone(QStringLiteral("^DownLoad$")));
    // Taken once: nothing asks again.
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_FALSE(isShown(QStringLiteral("^リスト追加$")));
    expectCloseEndsTheProgram(main);
}

// A list whose output folder is missing: the failure box comes at once, before any page is asked
// for, and the window stays.
TEST_F(Morvane, AnOutputPathThatCannotBeWrittenFailsBeforeTheFirstFetch)
{
    m_server.setPage("/p", "page");
    const QString folder = m_dir.filePath(QStringLiteral("無い フォルダ"));
    start({writeList(folder + QStringLiteral("/out.txt"),
                     QStringLiteral("T"),
                     {m_server.url("/p"), m_server.url("/p")})});
    const QString box = waitForWindow(QStringLiteral("^DownLoad$"));
    ASSERT_FALSE(box.isEmpty()) << "no failure box";
    EXPECT_EQ(m_server.totalRequests(), 0);
    typeInto(box, {QStringLiteral("Return")});
    EXPECT_TRUE(waitUntilGone(QStringLiteral("^DownLoad$"))) << "the box stayed";
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    // The run is over once the window answers its menu again (a fetch would hold the keys back),
    // and it asked for no page.
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_EQ(m_app.state(), QProcess::Running);
    EXPECT_EQ(m_server.totalRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    expectCloseEndsTheProgram(main);
}

// The end box of a run that left pages empty is the completion box with their summary below: a
// few lines taller than a perfect run's, and with a thousand of them still well within the screen.
TEST_F(Morvane, TheEndBoxOfARunWithSkippedPagesStaysWithinTheScreen)
{
    m_server.setPage("/p", "<p>page</p>");
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    const auto endBoxOf = [&](const QStringList &urls, bool prompt) {
        start({writeList(out, QStringLiteral("T"), urls)});
        if (prompt) {
            const QString question = waitForWindow(QStringLiteral("^DownLoadError$"));
            EXPECT_FALSE(question.isEmpty()) << "no prompt";
            typeInto(question, {QStringLiteral("Return")}); // Yes, the default
        }
        const QString box = waitForWindow(QStringLiteral("^DownLoad$"));
        EXPECT_FALSE(box.isEmpty()) << "no end box";
        const QSize size = innerSize(box);
        typeInto(box, {QStringLiteral("Return")});
        EXPECT_TRUE(waitUntilGone(QStringLiteral("^DownLoad$"))) << "the end box stayed";
        const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
        EXPECT_FALSE(main.isEmpty());
        expectCloseEndsTheProgram(main);
        return size;
    };
    const QSize perfect = endBoxOf({m_server.url("/p")}, false);

    const RefusingPort dead;
    QStringList urls{m_server.url("/p")};
    for (int i = 0; i < 1000; ++i)
        urls << dead.url(QStringLiteral("/%1/").arg(i) + QString(200, u'x'));
    const QSize skipped = endBoxOf(urls, true);

    ASSERT_TRUE(perfect.isValid() && skipped.isValid());
    // Seven lines more: the number, five of them, how many more.
    EXPECT_GE(skipped.height(), perfect.height() + 60)
        << perfect.height() << " " << skipped.height();
    EXPECT_LE(skipped.height(), 1024 / 2);
    EXPECT_LE(skipped.width(), 1280);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("--\r\n\r\n--"), 999);
}

TEST_F(Morvane, UnreadableListFileIsReportedAndNoRunStarts)
{
    const QString missing = m_dir.filePath(QStringLiteral("no such list.mvl"));
    start({missing});
    const QString box = waitForWindow(QStringLiteral("^Morvane$"));
    ASSERT_FALSE(box.isEmpty()) << "no message about the list file";
    typeInto(box, {QStringLiteral("Return")});
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    // Nothing is under way once the window answers its menu.
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_EQ(m_server.totalRequests(), 0);
    closeWindow(main);
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitCode(), 0);
}

TEST_F(Morvane, StartsWithTheEmptyWindowAndNoRun)
{
    start({});
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());
    // A run started with the window would have shown its box, or held the keys back, by the time
    // the window answers its menu.
    EXPECT_TRUE(answersTheMenu(main)) << "the window does not answer its menu";
    EXPECT_TRUE(run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"),
                     QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     QStringLiteral("^Down")})
                    .isEmpty());
    closeWindow(main);
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitCode(), 0);
}

TEST_F(Morvane, TheDesktopEntryNamesItsWindowAndTheIconIsSharpAtScale2)
{
    start({}, {QStringLiteral("QT_SCALE_FACTOR=2")});
    const QString main = waitForWindow(QStringLiteral("^Morvane 3\\.1$"));
    ASSERT_FALSE(main.isEmpty());

    // Desktops match the window to its menu entry by the class of its WM_CLASS.
    QFile entry(QStringLiteral(MORVANE_DESKTOP_FILE));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString startupClass
        = after(QString::fromUtf8(entry.readAll()), QStringLiteral("\nStartupWMClass="));
    ASSERT_FALSE(startupClass.isEmpty());
    EXPECT_EQ(property(main, QStringLiteral("WM_CLASS")),
              QStringLiteral("\"morvane\", \"%1\"").arg(startupClass));

    // The download button's 32-pixel picture is drawn from the SVG at 64 pixels.
    QSvgRenderer renderer(QStringLiteral(MORVANE_ICON_SVG));
    ASSERT_TRUE(renderer.isValid());
    QImage sharp(64, 64, QImage::Format_ARGB32);
    sharp.fill(Qt::transparent);
    {
        QPainter painter(&sharp);
        renderer.render(&painter, QRectF(0, 0, 64, 64));
    }
    const QString shot = m_dir.filePath(QStringLiteral("window.png"));
    EXPECT_TRUE(waitUntil(
        [&] {
            run(QStringLiteral("import"), {QStringLiteral("-window"), main, shot});
            const QImage window(shot);
            return window.width() > 1000 && holdsPicture(window, sharp);
        },
        15000))
        << "the window (" << shot.toStdString() << ") does not show the 64-pixel picture";

    closeWindow(main);
    ASSERT_TRUE(m_app.waitForFinished(10000));
    EXPECT_EQ(m_app.exitCode(), 0);
}

} // namespace
