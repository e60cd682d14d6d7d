#include "Commands.h"

#include "BoundedRead.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleWindow.h"
#include "Df.h"
#include "DownLoadAll.h"
#include "Errors.h"
#include "EventPump.h"
#include "FailedList.h"
#include "FetchLimits.h"
#include "Inet.h"
#include "ListFile.h"
#include "PageDecoder.h"
#include "Settings.h"
#include "StartUpList.h"
#include "TextCodec.h"

#include <QFile>

namespace {

// There are no window events to let through. The conversion tells the pump of its iterations
// one by one or a batch at a time, very often; both end here at once. Neither is marked
// override so that the class fits the pump interface with or without the batch call.
class NoEventPump : public EventPump
{
public:
    void DoEvents() {}
    void DoEventsFor(qint64 /*iterations*/) {}
};

class UrlList : public ListFileTarget
{
public:
    QStringList urls;

    void setWFile(const QString &) override {}
    void setFLine(const QString &) override {}
    void clearUrls() override { urls.clear(); }
    void appendUrl(const QString &url) override { urls.append(url); }
};

// The most of a page that convert reads: what a fetch takes of one page.
const qint64 kMaxPageBytes = FetchLimits().maxBodyBytes;

// Writes the pages the run passed as empty as a list file with the run's output path and title
// line; the exit status of the run.
int writeFailedList(const QString &path,
                    const QStringList &urls,
                    const ConsoleWindow &window,
                    Console &log,
                    const TextCodec &codec)
{
    try {
        // The paths were tried before the run; the files they name may have changed since.
        if (FailedList::refusal(path, window.listFilePath(), window.outputPath()))
            throw ListFileError(ListFileError::Kind::CannotWrite);
        writeListFile(path, window.outputPath(), window.titleLine(), urls, codec);
    } catch (const ListFileError &) {
        log.printLine(QStringLiteral("リストファイル「%1」に書き込めませんでした。受け取れなかった"
                                     "ページのURLは上に出したとおりです。出力ファイルは書き込んで"
                                     "あります。")
                          .arg(path));
        return ExitFailed;
    }
    log.printLine(
        QStringLiteral("受け取れなかった%1ページのURLをリストファイル「%2」に書き出しました。")
            .arg(urls.size())
            .arg(path));
    return ExitSkipped;
}

} // namespace

namespace Commands {

int run(const CommandLine &line, Console &log, ConsoleUi &ui)
{
    const TextCodec &codec = TextCodec::fileText();
    Settings settings;
    UrlList list;
    if (const std::optional<QString> problem
        = StartUp::loadList(line.path, settings, list, codec)) {
        log.printLine(*problem);
        return ExitCannotRead;
    }

    const QString outputPath = line.outputPath.value_or(settings.WFile);
    const QString titleLine = line.titleLine.value_or(settings.FLine);
    // The --failed path is tried before anything is fetched, as the run tries its output path.
    if (line.failedPath) {
        if (const std::optional<QString> problem
            = FailedList::refusal(*line.failedPath, line.path, outputPath)) {
            log.printLine(usageErrorText(*problem));
            return ExitUsage;
        }
        if (!FailedList::writable(*line.failedPath, line.path)) {
            log.printLine(QStringLiteral("--failed のファイル「%1」には書き込めません。"
                                         "何もダウンロードしていません。")
                              .arg(*line.failedPath));
            return ExitFailed;
        }
    }

    ConsoleWindow window(log, list.urls, outputPath, titleLine, line.path);
    Inet inet;
    NoEventPump pump;
    DownloadRunner runner(window, inet, ui, pump, codec);
    // The run hands the number on to Inet's workers.
    runner.setJobs(line.jobs);
    // The pump does nothing here, so the pages are converted side by side on the workers.
    runner.setConvertOnWorkers(true);
    const RunOutcome outcome = runner.DownLoadAll();
    log.endLive();
    switch (outcome) {
    case RunOutcome::Completed:
        return ExitCompleted;
    case RunOutcome::CompletedWithSkips:
        if (line.failedPath)
            return writeFailedList(*line.failedPath, runner.skippedUrls(), window, log, codec);
        return ExitSkipped;
    case RunOutcome::Cancelled:
        return ExitCancelled;
    case RunOutcome::EmptyList:
    case RunOutcome::Failed:
    case RunOutcome::Refused:
        break;
    }
    return ExitFailed;
}

int convert(const CommandLine &line, Console &log, std::FILE *input, std::FILE *output)
{
    std::optional<QByteArray> body;
    const bool fromInput = line.path.isEmpty() || line.path == u"-";
    {
        QFile file;
        bool opened = false;
        if (fromInput) {
            opened = file.open(input, QIODevice::ReadOnly);
        } else {
            file.setFileName(line.path);
            opened = file.open(QIODevice::ReadOnly);
        }
        QByteArray bytes;
        const BoundedRead read
            = opened ? readAtMost(file, kMaxPageBytes, bytes) : BoundedRead::Failed;
        if (read == BoundedRead::TooLarge) {
            const QString what = fromInput ? QStringLiteral("標準入力のページ")
                                           : QStringLiteral("ファイル「%1」").arg(line.path);
            log.printLine(QStringLiteral("%1は%2 MiBを超えるため変換できません。何も出力して"
                                         "いません。")
                              .arg(what, QString::number(kMaxPageBytes >> 20)));
            return ExitCannotRead;
        }
        if (read == BoundedRead::Failed) {
            log.printLine(fromInput ? QStringLiteral("標準入力を読み込めませんでした。")
                                    : QStringLiteral("ファイル「%1」を読み込めませんでした（%2）。")
                                          .arg(line.path, file.errorString()));
            return ExitCannotRead;
        }
        body = std::move(bytes);
    }

    QString text;
    try {
        const QByteArray contentType
            = line.charset.isEmpty() ? QByteArray() : "text/html; charset=" + line.charset;
        QString page = PageDecoder::decode(*body, contentType);
        body.reset();
        NoEventPump pump;
        // The page is not needed after: its buffer takes the text.
        text = Df::HtmlToText(std::move(page), pump);
    } catch (const OverflowError &) {
        log.printLine(QStringLiteral("ページが大きすぎて変換できません。何も出力していません。"));
        return ExitFailed;
    }
    const QByteArray bytes = TextCodec::fileText().encode(text);
    text.clear();
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    if (written != size_t(bytes.size()) || std::fflush(output) != 0) {
        log.printLine(QStringLiteral("標準出力に書き込めませんでした。"));
        return ExitFailed;
    }
    return ExitCompleted;
}

} // namespace Commands
