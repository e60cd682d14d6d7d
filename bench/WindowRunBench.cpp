// The main window's own download run, timed: the real FMain (offscreen unless a display is
// chosen), the real event pump and the real fetch that keeps the window live, over a list file.
// Only the end box is answered by the program instead of a person. Prints the run's seconds.
//
//   window_run_bench LIST.mvl
//
// Exit status 0 when the run completed ("完了しました"), 1 otherwise, 64 for a bad command line.
#include "FMain.h"
#include "MessageUi.h"
#include "ProgramEnd.h"
#include "Settings.h"
#include "StartUp.h"
#include "StartUpList.h"
#include "TextCodec.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Answers every box at once: OK, and No to the failure prompt, so a page that cannot be fetched
// ends the run instead of waiting.
class AnsweringUi : public MessageUi
{
public:
    bool completed = false;

    MsgResult MsgBox(const QString &text, const QString &, MsgButtons buttons) override
    {
        if (text == QStringLiteral("完了しました"))
            completed = true;
        else if (buttons == MsgButtons::Ok)
            std::fprintf(stderr, "window_run_bench: %s\n", qPrintable(text));
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
    QString InputBox(const QString &, const QString &) override { return {}; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: window_run_bench LIST.mvl\n", stderr);
        return 64;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString listPath = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    StartUp::setUpApplication(app);

    Settings settings;
    settings.AppPath = StartUp::makeAppPath(QCoreApplication::applicationDirPath());
    AnsweringUi ui;
    ProgramEnd end;
    FMain window(settings, end, &ui);
    if (const auto problem = StartUp::loadList(listPath, settings, window, TextCodec::fileText())) {
        std::fprintf(stderr, "window_run_bench: %s\n", qPrintable(*problem));
        return 1;
    }
    window.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    window.CmdStart_Click();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%.3f\n", seconds);
    return ui.completed ? 0 : 1;
}
