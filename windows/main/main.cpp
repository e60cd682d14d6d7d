// SPDX-License-Identifier: MIT
#include "base/Errors.h"
#include "base/MessageLanguage.h"
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "widgets/QtMessageUi.h"
#include "windows/main/BrowserLoader.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>

namespace {

// Qt reads and writes every 8-bit text of the system as UTF-8, but the window titles that older
// window managers, panels and xdotool read (WM_NAME) go through the C library's character type:
// started in the C locale (no LANG, as from a plain container or a service), every Japanese
// title became mojibake there. The character type takes its UTF-8 form, as Qt assumes it is;
// the rest of the locale stays as it was.
void useUtf8CharacterType()
{
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0))
        return;
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name))
            return;
    }
}

// As the headless tool's bad command line: sysexits' EX_USAGE.
constexpr int kUsageStatus = 64;

// The text in UTF-8, as the window takes every text of the system; false when the stream could
// not take it (a closed standard output).
bool printed(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && written == size_t(bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    // The whole text after the program's name is one path; take it before Qt looks at the
    // arguments.
    const QString listPath = StartUp::commandLinePath(argc, argv);
    // The help, the version and a mistyped option are answered on the console, before anything
    // needs a display.
    const bool english = MessageLanguage::englishFromEnvironment();
    switch (StartUp::requestOf(listPath)) {
    case StartUp::Request::Help:
        return printed(stdout, StartUp::helpText(english)) ? 0 : 1;
    case StartUp::Request::Version:
        return printed(stdout, StartUp::versionText()) ? 0 : 1;
    case StartUp::Request::BadOption:
        printed(stderr, StartUp::badOptionText(listPath, english));
        return kUsageStatus;
    case StartUp::Request::Window:
        break;
    }

    BrowserLoader::prepareApplication();
    QApplication app(argc, argv);
    // After Qt has set the locale from the environment, before the first window is made.
    useUtf8CharacterType();
    StartUp::setUpApplication(app);

    Settings settings;
    settings.AppPath = StartUp::makeAppPath(QCoreApplication::applicationDirPath());

    // Closing the main window or 終了 ends the program: every running loop returns, this one's
    // too.
    ProgramEnd end;
    QObject::connect(&end, &ProgramEnd::ending, &app, [] { QCoreApplication::exit(0); });

    FMain window(settings, end);
    try {
        std::optional<QString> problem;
        if (!listPath.isEmpty()) {
            window.setListFilePath(listPath);
            problem = StartUp::loadList(listPath, settings, window, TextCodec::fileText());
            if (problem)
                QtMessageUi(end, nullptr)
                    .MsgBox(*problem, QStringLiteral("Morvane"), MsgButtons::Ok);
        }
        window.show();
        window.showStartUpNotes();
        if (!listPath.isEmpty() && !problem)
            window.CmdStart_Click();
    } catch (const ProgramEnding &) {
        // Ignored on purpose: the window was closed during the start-up's boxes or run; it ends
        // below.
    }
    if (end.requested())
        return 0;
    return app.exec();
}
