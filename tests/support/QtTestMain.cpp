// SPDX-License-Identifier: MIT
// The main of every test program: one QApplication for the process (offscreen unless the
// environment says otherwise), then GoogleTest.
#include "support/PrivateHome.h"

#include <QApplication>

#include <gtest/gtest.h>

// The sanitizer build's leak checker reads its options from here, so every test program gets
// them however it is started.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=" MORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char **argv)
{
    // Tests choose their file text encoding and text mode themselves.
    qunsetenv("MORVANE_CODEPAGE");
    qunsetenv("MORVANE_TEXT");
    // Listing the tests (CTest does it without the tests' environment) must work without a
    // display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // With an X display at hand (ctest run from a desktop's terminal) the offscreen platform
    // opens it for GL and loads Mesa's driver, whose allocations the sanitizers' leak check
    // reports against a module it can no longer name. No test draws with GL there.
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    // Nothing the tests do reaches the user's own home and settings.
    const PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
