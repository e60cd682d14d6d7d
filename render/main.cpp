// SPDX-License-Identifier: MIT
// morvane-render: the helper that loads pages in Qt WebEngine for a download run that renders
// them, without a window. The run starts it, speaks to it over its standard input and output
// (RenderProtocol.h) and ends it by closing its input. Everything it is not asked to say goes to
// standard error.
#include "render/RenderHost.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(MORVANE_RENDER_SANITIZED)
// The engine (Chromium) runs in this process but is not built with the sanitizers: it keeps
// caches to the end and frees some objects with a sized delete of another size.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\nleak:libQt6Core\nleak:libQt6Gui\nleak:libfontconfig\n"
           "leak:libglib\nleak:libgobject\nleak:libdbus\nleak:libudev\nleak:libQt6DBus\n";
}
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

// What one page may take: the script heap of a renderer, and the memory of each of the engine's
// processes (they inherit the helper's limit). A page that wants more ends its renderer, and
// fails, instead of taking the machine's memory; pages of our kind need a small part of it.
constexpr int kScriptHeapMiB = 1024;
constexpr rlim_t kProcessDataBytes = rlim_t(2) << 30;

void limitMemory()
{
#if !defined(MORVANE_RENDER_SANITIZED)
    // The sanitizers' shadow memory counts as data; there the script heap's bound alone holds.
    rlimit data{};
    if (::getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur > kProcessDataBytes) {
        data.rlim_cur = kProcessDataBytes;
        // Ignored on purpose: without the limit the script heap's bound still holds.
        (void)::setrlimit(RLIMIT_DATA, &data);
    }
#endif
}

// The wire moves to descriptors of its own, closed in the engine's own processes; what the
// engine or a library prints to standard output goes to standard error instead, and standard
// input reads nothing.
bool takeWire(int &input, int &output)
{
    input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0)
        return false;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0
        || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return false;
    ::close(nothing);
    const int flags = ::fcntl(input, F_GETFL);
    return flags >= 0 && ::fcntl(input, F_SETFL, flags | O_NONBLOCK) == 0;
}

void prepareEngine()
{
    // No window: the pages are drawn nowhere, unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Nor does the engine's graphics process open a display that happens to be at hand.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }
    // The engine makes a certificate database in the home folder (.pki/nssdb) at the first https
    // page and would leave it there. In a home where no folder can be made (nothing can be made
    // in /proc) it keeps one in memory instead; nothing else of the engine's goes there.
    qputenv("HOME", "/proc/self/morvane-render-has-no-home");
    // The engine refuses to start as root with its sandbox on; only then is it switched off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A page shown nowhere counts as in the background, where timers are slowed down; the run
    // wants each page as it would be in front.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-background-timer-throttling --disable-renderer-backgrounding"
             " --disable-backgrounding-occluded-windows";
    flags += " --js-flags=--max-old-space-size=" + QByteArray::number(kScriptHeapMiB);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

} // namespace

int main(int argc, char **argv)
{
    // A run that has gone is seen as a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    int input = -1;
    int output = -1;
    if (!takeWire(input, output)) {
        std::fprintf(stderr, "morvane-render: cannot take the standard input and output\n");
        return 2;
    }
    limitMemory();
    prepareEngine();
    QGuiApplication app(argc, argv);
    int status = 0;
    {
        RenderHost host(input, output);
        QObject::connect(&host, &RenderHost::finished, &app, [] { QCoreApplication::quit(); });
        if (host.sayHello())
            status = app.exec();
    }
    ::close(input);
    ::close(output);
    return status;
}
