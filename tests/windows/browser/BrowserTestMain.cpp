// SPDX-License-Identifier: MIT
// The main of the browser tests: Qt WebEngine's preparations, one QApplication for the process
// (offscreen unless the environment says otherwise), then GoogleTest. Everything else as in the
// shared test main.
#include "windows/browser/WebBrowser.h"

#include "support/PrivateHome.h"

#include <QApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_LEAK_CHECK 1
#endif
#endif
#ifdef MORVANE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// The sanitizer build's leak checker reads its options from here, so the tests get them however
// they are started: the shared suppressions and the engine's.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=" MORVANE_BROWSER_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

// Chromium inside the engine frees some of its objects with a sized delete of another size; that
// is in the engine's own library, which is not built with the sanitizers.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main(int argc, char **argv)
{
    // Tests choose their file text encoding themselves.
    qunsetenv("MORVANE_CODEPAGE");
    // Listing the tests (CTest does it without the tests' environment) must work without a
    // display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pages are drawn offscreen, but with an X display at hand (ctest run from a desktop's
    // terminal, say) the engine's GPU process opens it and loads Mesa's GL driver, whose
    // allocations the sanitizers' leak check reports against a module it can no longer name.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // The engine describes its graphics set-up at every start; the offscreen platform has none.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    int result = 0;
    {
        // Nothing the tests do reaches the user's own home and settings.
        const PrivateHome home;
        ::testing::InitGoogleTest(&argc, argv);
        WebBrowser::prepareApplication();
        // Never destroyed: the engine's shutdown at the end of the process, with a page whose
        // render process was still starting a moment before, now and then crashes on Qt 6.8
        // after every test has passed. The process leaves at once instead (below); the engine's
        // own processes end when their channel to this one closes.
        new QApplication(argc, argv);
        result = RUN_ALL_TESTS();
    }
#ifdef MORVANE_LEAK_CHECK
    // What a normal end would have checked; the application is still there, so only what no
    // one can reach any more counts.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(result);
}
