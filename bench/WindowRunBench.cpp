// SPDX-License-Identifier: MIT
// The main window's own download run, timed: the real FMain (offscreen unless a platform is
// chosen), the real event pump and the real fetch that keeps the window live, over a list file,
// started as the program starts it with a list on its command line. Only the end box is answered
// by the program instead of a person. Prints the seconds up to the end box:
//
//   window_run_bench [--started-at NS] LIST.mvl
//
// With --started-at, from that moment (nanoseconds since the epoch, as `date +%s%N` prints
// them, taken just before the process starts) to the end box: the program's start-up counts.
// Without it, from the click on ダウンロード to the end box.
//
// Exit status 0 when the run completed ("完了しました"), 1 otherwise, 64 for a bad command line.
#include "base/MessageUi.h"
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "windows/main/BrowserLoader.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

long long nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Answers every box at once: OK, and No to the failure prompt, so a page that cannot be fetched
// ends the run instead of waiting.
class AnsweringUi : public MessageUi
{
public:
    bool completed = false;
    // When the end box was asked for, nanoseconds since the epoch.
    long long endBoxAt = 0;

    MsgResult MsgBox(const QString &text, const QString &, MsgButtons buttons) override
    {
        if (text == QStringLiteral("完了しました")) {
            endBoxAt = nowNs();
            completed = true;
        } else if (buttons == MsgButtons::Ok)
            std::fprintf(stderr, "window_run_bench: %s\n", qPrintable(text));
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
    QString InputBox(const QString &, const QString &) override { return {}; }
};

} // namespace

int main(int argc, char **argv)
{
    std::optional<long long> startedAt;
    QString listPath;
    if (argc == 4 && std::strcmp(argv[1], "--started-at") == 0) {
        try {
            startedAt = std::stoll(argv[2]);
        } catch (const std::exception &) {
            std::fputs("window_run_bench: --started-at takes nanoseconds since the epoch\n",
                       stderr);
            return 64;
        }
        listPath = QString::fromLocal8Bit(argv[3]);
    } else if (argc == 2) {
        listPath = QString::fromLocal8Bit(argv[1]);
    } else {
        std::fputs("usage: window_run_bench [--started-at NS] LIST.mvl\n", stderr);
        return 64;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts: the browser window's engine is prepared before the application.
    BrowserLoader::prepareApplication();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    StartUp::setUpApplication(app);

    Settings settings;
    settings.AppPath = StartUp::makeAppPath(QCoreApplication::applicationDirPath());
    AnsweringUi ui;
    ProgramEnd end;
    FMain window(settings, end, &ui);
    window.setListFilePath(listPath);
    if (const auto problem = StartUp::loadList(listPath, settings, window, TextCodec::fileText())) {
        std::fprintf(stderr, "window_run_bench: %s\n", qPrintable(*problem));
        return 1;
    }
    window.show();
    if (!startedAt)
        QApplication::processEvents();

    const long long clicked = nowNs();
    window.CmdStart_Click();
    if (!ui.completed)
        return 1;
    std::printf("%.3f\n", double(ui.endBoxAt - startedAt.value_or(clicked)) / 1e9);
    return 0;
}
