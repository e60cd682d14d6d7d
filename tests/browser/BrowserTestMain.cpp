// The main of the browser tests: Qt WebEngine's preparations, one QApplication for the process
// (offscreen unless the environment says otherwise), then GoogleTest.
#include "WebBrowser.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Listing the tests (CTest does it without the tests' environment) must work without a
    // display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    WebBrowser::prepareApplication();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
