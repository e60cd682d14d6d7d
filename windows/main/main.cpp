// SPDX-License-Identifier: MIT
#include "BrowserLoader.h"
#include "Errors.h"
#include "FMain.h"
#include "ProgramEnd.h"
#include "QtMessageUi.h"
#include "Settings.h"
#include "StartUp.h"
#include "StartUpList.h"
#include "TextCodec.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The whole text after the program's name is one path; take it before Qt looks at the
    // arguments.
    const QString listPath = StartUp::commandLinePath(argc, argv);

    BrowserLoader::prepareApplication();
    QApplication app(argc, argv);
    StartUp::setUpApplication(app);

    Settings settings;
    settings.AppPath = StartUp::makeAppPath(QCoreApplication::applicationDirPath());

    // Closing the main window or 終了 ends the program: every running loop returns, this one's
    // too.
    ProgramEnd end;
    QObject::connect(&end, &ProgramEnd::ending, &app, [] { QCoreApplication::exit(0); });

    FMain window(settings, end);
    if (listPath.isEmpty()) {
        window.show();
        return app.exec();
    }

    try {
        window.setListFilePath(listPath);
        const std::optional<QString> problem
            = StartUp::loadList(listPath, settings, window, TextCodec::fileText());
        if (problem) {
            QtMessageUi(end, nullptr).MsgBox(*problem, QStringLiteral("Morvane"), MsgButtons::Ok);
            window.show();
        } else {
            window.show();
            window.CmdStart_Click();
        }
    } catch (const ProgramEnding &) {
    }
    if (end.requested())
        return 0;
    return app.exec();
}
