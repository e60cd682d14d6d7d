// SPDX-License-Identifier: MIT
#include "cli/Commands.h"

#include "base/AtomicFile.h"
#include "base/BoundedRead.h"
#include "base/Errors.h"
#include "base/EventPump.h"
#include "base/MaskedUrl.h"
#include "base/PageBuffer.h"
#include "base/TextCodec.h"
#include "cli/CliLocale.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ConsoleWindow.h"
#include "cli/FailedList.h"
#include "cli/InterruptNote.h"
#include "fetch/FetchLimits.h"
#include "fetch/Inet.h"
#include "fetch/PageDecoder.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "run/DownLoadAll.h"
#include "run/PageStep.h"
#include "run/RunJournal.h"
#include "run/TextMode.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

using CliLocale::pick;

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

// Collects the URLs of a list file and drops its other values. run adds the URL file's and the
// arguments' URLs to the same list afterwards; englishListProblem throws the whole list away.
class UrlList : public ListFileTarget
{
public:
    QStringList urls;

    // run takes the output path and title line from the Settings it hands to StartUp::loadList, so
    // they need no place here.
    void setWFile(const QString &) override {}
    void setFLine(const QString &) override {}
    // A clear drops whatever was gathered before it, so the list file has to be loaded before URLs
    // from other sources are added.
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
                    const TextCodec &codec,
                    bool quiet)
{
    try {
        // The paths were tried before the run; the files they name may have changed since.
        if (FailedList::refusal(path, window.listFilePath(), window.outputPath()))
            throw ListFileError(ListFileError::Kind::CannotWrite);
        writeListFile(path, window.outputPath(), window.titleLine(), urls, codec);
    } catch (const ListFileError &) {
        log.printLine(
            pick(QStringLiteral("リストファイル「%1」に書き込めませんでした。受け取れなかった"
                                "ページのURLは上に出したとおりです。出力ファイルは書き込んで"
                                "あります。"),
                 QStringLiteral("Could not write the list file %1. The URLs of the pages "
                                "that could not be fetched are named above. The output "
                                "file was written."))
                .arg(path));
        return ExitFailed;
    }
    // The list is where the command line asked for it; a quiet run says nothing of it.
    if (quiet)
        return ExitSkipped;
    log.printLine(
        pick(
            QStringLiteral("受け取れなかった%1ページのURLをリストファイル「%2」に書き出しました。"),
            urls.size() == 1
                ? QStringLiteral("Wrote the URL of the %1 page that could not be fetched to the "
                                 "list file %2.")
                : QStringLiteral("Wrote the URLs of the %1 pages that could not be fetched to the "
                                 "list file %2."))
            .arg(urls.size())
            .arg(path));
    return ExitSkipped;
}

// The reason a write failed, in the tool's language.
QString writeReason(const WriteProblem &problem)
{
    using Why = WriteProblem::Why;
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // reason is added. Without a case of its own, a new reason would show the system's text.
    switch (problem.why) {
    case Why::NoPath:
        return pick(QStringLiteral("パスがありません"), QStringLiteral("no path is given"));
    case Why::NulInPath:
        return pick(QStringLiteral("パスに NUL 文字があります"),
                    QStringLiteral("the path holds a NUL character"));
    case Why::NameTooLong:
        return pick(QStringLiteral("ファイル名がフォルダの許す長さを超えています"),
                    QStringLiteral("the file name is longer than its folder allows"));
    case Why::DanglingLink:
        return pick(QStringLiteral("シンボリックリンクの先にファイルがありません"),
                    QStringLiteral("a symbolic link that leads to no file"));
    case Why::NotRegularFile:
        return pick(
            QStringLiteral("普通のファイルではありません（フォルダ、デバイス、FIFO、ソケット）"),
            QStringLiteral("not a regular file (a folder, device, FIFO or socket)"));
    case Why::HardLinks:
        return pick(QStringLiteral("ハードリンクが複数あるファイルです"),
                    QStringLiteral("a file with several hard links"));
    case Why::MustBeKept:
        return pick(QStringLiteral("読み込んだリストファイルです"),
                    QStringLiteral("it is the list file the run was read from"));
    case Why::NoTemporaryFolder:
        return pick(QStringLiteral("一時フォルダがありません"),
                    QStringLiteral("the temporary folder does not exist"));
    // These two have no fixed sentence; they leave the switch and show the system's reason carried
    // in the problem.
    case Why::TemporaryFile:
    case Why::System:
        break;
    }
    return QString::fromStdString(problem.systemReason);
}

// The line that names what could not be written, and why.
QString writeProblemLine(const WriteProblem &problem)
{
    // "-" is standard output: a file of that name is never written.
    const QString path = problem.path == "-"
                             ? pick(QStringLiteral("標準出力"), QStringLiteral("standard output"))
                             : QString::fromStdString(problem.path);
    // For these two reasons the message calls the path a temporary folder, since it is not the
    // file the user asked for.
    const bool temporary = problem.why == WriteProblem::Why::TemporaryFile
                           || problem.why == WriteProblem::Why::NoTemporaryFolder;
    if (temporary)
        return pick(QStringLiteral("一時フォルダ「%1」を使えません: %2"),
                    QStringLiteral("Cannot use the temporary folder %1: %2"))
            .arg(path, writeReason(problem));
    // Both values go into one arg call, which fills the places in a single pass. A path that
    // itself holds "%2" is therefore shown as it is, not filled with the reason.
    return pick(QStringLiteral("「%1」に書き込めません: %2"), QStringLiteral("Cannot write %1: %2"))
        .arg(path, writeReason(problem));
}

// A list file's problem in English: what StartUp::loadList says in Japanese.
QString englishListProblem(const QString &path, const TextCodec &codec)
{
    // StartUp::loadList reports its problem only as a finished sentence, so the file is read a
    // second time to get the kind of error from the exception. The URLs read on the way are not
    // used.
    UrlList ignored;
    try {
        readListFile(path, codec, ListCountWidth::StartUp, ignored);
    } catch (const ListFileError &error) {
        QString what;
        switch (error.kind()) {
        case ListFileError::Kind::CannotOpen: {
            // The exception's kind does not say why opening failed, so the file is opened once
            // more for the system's reason. errno is cleared first so that an older error is not
            // shown. If the file opens this time, or errno stays 0, QFile's own text is used.
            QFile file(path);
            errno = 0;
            const bool opened = file.open(QIODevice::ReadOnly);
            const QString reason
                = !opened && errno != 0 ? CliLocale::systemReason(errno) : file.errorString();
            what = QStringLiteral("It cannot be opened: %1.").arg(reason);
            break;
        }
        case ListFileError::Kind::EndsEarly:
            what = QStringLiteral("It ends before its last value.");
            break;
        case ListFileError::Kind::CountNotNumber:
            // The text found in place of the number is cut to 40 characters, because a file that
            // is no list may have a very long line there.
            what = QStringLiteral("The number of URLs on line %1, \"%2\", is not a number.")
                       .arg(error.line())
                       .arg(error.detail().left(40));
            break;
        case ListFileError::Kind::CountTooLarge:
            what = QStringLiteral("The number of URLs on line %1, \"%2\", is more than a list "
                                  "holds (%3).")
                       .arg(error.line())
                       .arg(error.detail().left(40))
                       .arg(kMaxListItems);
            break;
        case ListFileError::Kind::TooLarge:
            // Shifting right by 20 divides by 1048576, turning bytes into whole MiB.
            what = QStringLiteral("It is larger than %1 MiB; nothing was read.")
                       .arg(kMaxListFileBytes >> 20);
            break;
        // These kinds get no sentence: what stays empty, and the message is only the line naming
        // the file.
        case ListFileError::Kind::CannotWrite:
        case ListFileError::Kind::WFileHasQuote:
        case ListFileError::Kind::FLineHasQuote:
            break;
        }
        return QStringLiteral("Could not read the list file %1.\n%2").arg(path, what);
    }
    // Reached when the second reading succeeds, for example because the file changed in between.
    // There is then no reason to give, only the fact that the first reading failed.
    return QStringLiteral("Could not read the list file %1.").arg(path);
}

// Whether the text holds a control character (C0 or DEL) that no URL may hold: a NUL would cut
// the URL short where it is fetched, and the others would go into the separator line as they are.
bool holdsControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

// The URLs of a file of URLs (--input-file): one a line, blanks around trimmed, blank lines and
// "#" lines skipped; UTF-8 when the bytes are valid UTF-8, else the file text encoding. A URL that
// holds a control character gives its line's number in `badLine` and no URLs.
QStringList urlsOfText(const QByteArray &bytes, const TextCodec &codec, qsizetype &badLine)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (utf8.hasError())
        text = codec.decode(view);
    QStringList urls;
    qsizetype number = 0;
    for (const QString &line : text.split(u'\n')) {
        ++number;
        const QString url = line.trimmed();
        if (url.isEmpty() || url.startsWith(u'#'))
            continue;
        if (holdsControl(url)) {
            badLine = number;
            return {};
        }
        urls.append(url);
    }
    return urls;
}

// Reads the file of URLs; on failure the message to print.
std::optional<QString>
readUrlFile(const QString &path, std::FILE *input, const TextCodec &codec, QStringList &urls)
{
    const bool fromInput = path == u"-";
    const QString named
        = fromInput ? pick(QStringLiteral("標準入力"), QStringLiteral("standard input")) : path;
    QFile file;
    errno = 0;
    bool opened = false;
    if (fromInput) {
        opened = file.open(input, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    QByteArray bytes;
    const BoundedRead read
        = opened ? readAtMost(file, kMaxListFileBytes, bytes) : BoundedRead::Failed;
    if (read == BoundedRead::TooLarge)
        return pick(QStringLiteral("URL のファイル「%1」は%2 MiBを超えるため読み込めません。"),
                    QStringLiteral("The URL file %1 is larger than %2 MiB; it was not read."))
            .arg(named)
            .arg(kMaxListFileBytes >> 20);
    if (read == BoundedRead::Failed) {
        const QString reason = errno != 0 ? CliLocale::systemReason(errno) : file.errorString();
        return pick(QStringLiteral("URL のファイル「%1」を読み込めませんでした（%2）。"),
                    QStringLiteral("Could not read the URL file %1: %2"))
            .arg(named, reason);
    }
    qsizetype badLine = 0;
    const QStringList listed = urlsOfText(bytes, codec, badLine);
    if (badLine > 0)
        return pick(QStringLiteral("URL のファイル「%1」の %2 行目の URL に制御文字があります。"
                                   "何もダウンロードしていません。"),
                    QStringLiteral("Line %2 of the URL file %1 holds a control character. "
                                   "Nothing was downloaded."))
            .arg(named)
            .arg(badLine);
    urls += listed;
    return std::nullopt;
}

// Each CR LF of the bytes becomes LF, in place; a CR alone stays. The bytes that are left.
qsizetype crLfToLf(char *const begin, qsizetype size)
{
    const char *const end = begin + size;
    char *to = begin;
    for (const char *from = begin; from < end;) {
        const char *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
        const char *const stop = cr ? cr : end;
        std::memmove(to, from, size_t(stop - from));
        to += stop - from;
        if (!cr)
            break;
        from = cr + 1;
        if (from == end || *from != '\n')
            *to++ = '\r';
    }
    return to - begin;
}

// How the pages become text: the command line's mode, else MORVANE_TEXT's, else raw. A
// MORVANE_TEXT that names no mode is said, and raw is taken, as for MORVANE_CODEPAGE.
TextMode textModeOf(const CommandLine &line, Console &log)
{
    if (line.textMode)
        return *line.textMode;
    const TextModeChoice choice = textModeFromEnvironment();
    if (choice.rejected)
        log.printLine(pick(QStringLiteral("環境変数 MORVANE_TEXT の「%1」は %2 のどれでもないため、"
                                          "raw で変換します。"),
                           QStringLiteral("MORVANE_TEXT=%1 is none of %2; the pages are "
                                          "converted as raw."))
                          .arg(*choice.rejected, textModeNames()));
    return choice.mode;
}

// The page converted as a run converts it and written where the command line says: a file
// given by --output, or standard output.
int writeConverted(QString page, const CommandLine &line, Console &log, std::FILE *output)
{
    // A file given by --output is a file like the run's: the file text encoding and CR LF. A
    // terminal or a pipe gets the locale's encoding and LF, unless the options say otherwise.
    const bool toFile = line.outputPath && *line.outputPath != u"-";
    const TextCodec codec(!line.codepage.isEmpty() ? line.codepage
                          : toFile                 ? TextCodec::fileText().name()
                                                   : CliLocale::textEncoding());
    QString text;
    try {
        NoEventPump pump;
        // The page is not needed after: its buffer takes the text.
        text = PageStep(codec, textModeOf(line, log)).converted(std::move(page), pump);
    } catch (const OverflowError &) {
        log.printLine(
            pick(QStringLiteral("ページが大きすぎて変換できません。何も出力していません。"),
                 QStringLiteral("The page is too large to convert. Nothing was "
                                "written.")));
        return ExitFailed;
    }
    const bool lf = !toFile && !line.crlf;
    // Where CR and LF are bytes of their own (every code page but UTF-16 and UTF-32) the pairs
    // are taken out of the bytes, which is several times quicker than out of the text.
    const bool lineEndsAreBytes = codec.encode(QStringLiteral("\r\n")) == "\r\n";
    if (lf && !lineEndsAreBytes)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Written over the text's own memory where the code page allows, so that no fresh buffer
    // as large as the text is faulted in for them.
    QByteArray spare;
    qint64 replaced = 0;
    QByteArrayView bytes = codec.encodeOver(text, spare, replaced);
    if (lf && lineEndsAreBytes)
        bytes.truncate(crLfToLf(const_cast<char *>(bytes.data()), bytes.size()));
    if (toFile) {
        try {
            AtomicFileWriter writer(*line.outputPath);
            writer.write(bytes);
            writer.commit();
        } catch (const FileWriteError &error) {
            log.printLine(writeProblemLine(error.problem()));
            return ExitFailed;
        }
        return ExitCompleted;
    }
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    if (written != size_t(bytes.size()) || std::fflush(output) != 0) {
        const QString reason = CliLocale::systemReason(errno != 0 ? errno : EIO);
        log.printLine(pick(QStringLiteral("標準出力に書き込めませんでした（%1）。"),
                           QStringLiteral("Could not write standard output: %1"))
                          .arg(reason));
        return ExitFailed;
    }
    return ExitCompleted;
}

// The page comes from the engine as text already, so PageDecoder is not involved and --charset has
// no effect here. --codepage, --crlf and --output work as usual, since writeConverted handles
// them.
int convertRendered(const CommandLine &line, Console &log, std::FILE *output)
{
    Inet inet;
    // Has to be set before OpenURL, which is to load the page in the engine.
    inet.setRenderMode(true);
    QString page;
    try {
        page = inet.OpenURL(line.path, 0);
    } catch (const InetError &error) {
        // The render problem, when there is one, is shown in preference to the exception's own
        // text.
        const QString problem = inet.renderProblem();
        log.printLine(problem.isEmpty() ? QString::fromLocal8Bit(error.what()) : problem);
        return ExitFailed;
    }
    // An empty result is taken as a page that did not load. It gives status 3, while an exception
    // from the fetch gives 2.
    if (page.isEmpty()) {
        log.printLine(
            pick(QStringLiteral("ページ「%1」を読み込めませんでした。何も出力していません。"),
                 QStringLiteral("Could not load the page %1. Nothing was written."))
                .arg(line.path));
        return ExitCannotRead;
    }
    return writeConverted(std::move(page), line, log, output);
}

// The steps of a run, in the order they happen: the URLs gathered, every path it writes tried,
// Inet set up with the fetch policy, the run, the cookies saved, the exit status. A step that
// ends the run gives the exit status; nullopt goes on.

// What the run works on: the list file's settings and URLs, the -i file's and the command line's.
struct RunList
{
    Settings settings;
    UrlList list;
};

std::optional<int> gatherUrls(
    const CommandLine &line, Console &log, std::FILE *input, const TextCodec &codec, RunList &run)
{
    if (!line.path.isEmpty()) {
        if (const std::optional<QString> problem
            = StartUp::loadList(line.path, run.settings, run.list, codec)) {
            log.printLine(CliLocale::language() == CliLocale::Language::Japanese
                              ? *problem
                              : englishListProblem(line.path, codec));
            return ExitCannotRead;
        }
    }
    if (line.inputFile) {
        if (const std::optional<QString> problem
            = readUrlFile(*line.inputFile, input, codec, run.list.urls)) {
            log.printLine(*problem);
            return ExitCannotRead;
        }
    }
    // An argument can hold no NUL, but the other control characters.
    for (qsizetype i = 0; i < line.urls.size(); ++i) {
        if (holdsControl(line.urls.at(i))) {
            log.printLine(
                usageErrorText(pick(QStringLiteral("%1 番目の URL の引数に制御文字があります"),
                                    QStringLiteral("URL argument %1 holds a control character"))
                                   .arg(i + 1)));
            return ExitUsage;
        }
    }
    run.list.urls += line.urls;
    if (run.list.urls.size() > kMaxListItems) {
        log.printLine(pick(QStringLiteral("URL が %1 件あり、リストに入りきりません（%2件まで）。"
                                          "何もダウンロードしていません。"),
                           QStringLiteral("%1 URLs are more than a list holds (%2). Nothing was "
                                          "downloaded."))
                          .arg(run.list.urls.size())
                          .arg(kMaxListItems));
        return ExitCannotRead;
    }
    return std::nullopt;
}

// A file the run reads or writes, and how the messages name it.
struct NamedFile
{
    QString path;
    QString name;
    bool isOutputFile = false;
};

// The files the run reads: the list file, the URL file and the cookie file.
QList<NamedFile> inputsOf(const CommandLine &line)
{
    QList<NamedFile> inputs;
    if (!line.path.isEmpty())
        inputs.append(
            {line.path, pick(QStringLiteral("リストファイル"), QStringLiteral("the list file"))});
    if (line.inputFile && *line.inputFile != u"-")
        inputs.append({*line.inputFile,
                       pick(QStringLiteral("URL のファイル"), QStringLiteral("the URL file"))});
    if (line.loadCookies)
        inputs.append({*line.loadCookies,
                       pick(QStringLiteral("--load-cookies のファイル"),
                            QStringLiteral("the --load-cookies file"))});
    return inputs;
}

// The files the run writes: the output, the --failed list, the cookies and the journal.
QList<NamedFile> outputsOf(const CommandLine &line, const QString &outputPath)
{
    QList<NamedFile> outputs;
    if (outputPath != u"-") {
        outputs.append({outputPath,
                        pick(QStringLiteral("出力ファイル"), QStringLiteral("The output file")),
                        true});
        if (line.resume)
            outputs.append({RunJournal::pathFor(outputPath),
                            pick(QStringLiteral("ジャーナル"), QStringLiteral("The journal"))});
    }
    if (line.failedPath)
        outputs.append(
            {*line.failedPath,
             pick(QStringLiteral("--failed のファイル"), QStringLiteral("The --failed file"))});
    if (line.saveCookies)
        outputs.append({*line.saveCookies,
                        pick(QStringLiteral("--save-cookies のファイル"),
                             QStringLiteral("The --save-cookies file"))});
    return outputs;
}

// No output of the run replaces a file it reads, by whatever name or link, even one that is not
// there yet but would be made at an input's place: a bad command line, found before anything is
// fetched. The output file and the list file are left to the run, which refuses that pair itself
// (the list file may name itself as its output).
std::optional<int> checkInputsKept(const CommandLine &line, const QString &outputPath, Console &log)
{
    const QList<NamedFile> inputs = inputsOf(line);
    const QList<NamedFile> outputs = outputsOf(line, outputPath);
    for (const NamedFile &output : outputs) {
        for (const NamedFile &input : inputs) {
            if (output.isOutputFile && input.path == line.path)
                continue;
            if (!FailedList::sameFile(output.path, input.path))
                continue;
            log.printLine(usageErrorText(
                pick(QStringLiteral("%1が%2と同じです: %3"), QStringLiteral("%1 is %2: %3"))
                    .arg(output.name, input.name, output.path)));
            return ExitUsage;
        }
    }
    return std::nullopt;
}

// The --failed path is tried before anything is fetched, as the run tries its output path.
std::optional<int> checkFailedPath(const CommandLine &line, const QString &outputPath, Console &log)
{
    if (!line.failedPath)
        return std::nullopt;
    if (const std::optional<QString> problem
        = FailedList::refusal(*line.failedPath, line.path, outputPath)) {
        log.printLine(usageErrorText(*problem));
        return ExitUsage;
    }
    if (line.resume && FailedList::sameFile(*line.failedPath, RunJournal::pathFor(outputPath))) {
        log.printLine(
            usageErrorText(pick(QStringLiteral("--failed のファイルがジャーナルと同じです: %1"),
                                QStringLiteral("--failed names the journal: %1"))
                               .arg(*line.failedPath)));
        return ExitUsage;
    }
    if (!FailedList::writable(*line.failedPath, line.path)) {
        log.printLine(pick(QStringLiteral("--failed のファイル「%1」には書き込めません。"
                                          "何もダウンロードしていません。"),
                           QStringLiteral("Cannot write the --failed file %1. Nothing was "
                                          "downloaded."))
                          .arg(*line.failedPath));
        return ExitFailed;
    }
    return std::nullopt;
}

// The cookie files are tried before anything is fetched too.
std::optional<int>
checkCookiePaths(const CommandLine &line, const QString &outputPath, Console &log)
{
    if (line.loadCookies && !cookieFileReadable(*line.loadCookies)) {
        log.printLine(pick(QStringLiteral("クッキーファイル「%1」を読み込めません。何もダウンロード"
                                          "していません。"),
                           QStringLiteral("Could not read the cookie file %1. Nothing was "
                                          "downloaded."))
                          .arg(*line.loadCookies));
        return ExitCannotRead;
    }
    if (!line.saveCookies)
        return std::nullopt;
    const QString &path = *line.saveCookies;
    if (FailedList::sameFile(path, line.path) || FailedList::sameFile(path, outputPath)
        || (line.failedPath && FailedList::sameFile(path, *line.failedPath))) {
        log.printLine(usageErrorText(
            pick(QStringLiteral("--save-cookies のファイルがリストファイル、出力ファイルか "
                                "--failed のファイルと同じです: %1"),
                 QStringLiteral("--save-cookies names the list file, the output file or the "
                                "--failed file: %1"))
                .arg(path)));
        return ExitUsage;
    }
    if (!FailedList::writable(path, line.path)) {
        log.printLine(pick(QStringLiteral("クッキーを書き込むファイル「%1」には書き込めません。"
                                          "何もダウンロードしていません。"),
                           QStringLiteral("Cannot write the cookie file %1. Nothing was "
                                          "downloaded."))
                          .arg(path));
        return ExitFailed;
    }
    return std::nullopt;
}

// Every path the run writes besides its output (which the run itself tries), before anything is
// fetched.
std::optional<int> checkPaths(const CommandLine &line, const QString &outputPath, Console &log)
{
    if (const std::optional<int> status = checkInputsKept(line, outputPath, log))
        return status;
    if (const std::optional<int> status = checkFailedPath(line, outputPath, log))
        return status;
    return checkCookiePaths(line, outputPath, log);
}

// The line that says that --per-host holds a host to fewer transfers at once than --jobs.
// `host` is where the transfers go, "scheme://host:port": the host and port are named.
QString hostAtLimitLine(int jobs, int perHost, const QByteArray &host)
{
    QString shown = maskedUrl(QString::fromUtf8(host));
    if (const qsizetype scheme = shown.indexOf(QStringLiteral("://")); scheme >= 0)
        shown = shown.mid(scheme + 3);
    return pick(QStringLiteral("--jobs %1 ですが、%3 へは同時に %2 件までです: --per-host"),
                QStringLiteral("--jobs %1, but at most %2 at once to %3: --per-host"))
        .arg(jobs)
        .arg(perHost)
        .arg(Console::oneLine(shown));
}

// The limits, the rendering and the fetch policy of the command line.
void setUpInet(Inet &inet, const CommandLine &line, Console &log)
{
    inet.setRenderMode(line.render);
    Inet::Limits limits = inet.limits();
    if (!line.userAgent.isEmpty())
        limits.userAgent = line.userAgent;
    inet.setLimits(limits);
    FetchPolicy policy;
    policy.retries = line.retries;
    policy.perHost = line.perHost;
    policy.waitSeconds = line.waitSeconds;
    policy.robots = line.robots;
    policy.cookies = line.loadCookies || line.saveCookies;
    policy.cookieFile = line.loadCookies.value_or(QString());
    // Retries and pages robots.txt forbids get lines of their own, from the workers.
    // Quiet runs leave them out: they are no errors.
    if (!line.quiet) {
        policy.log = [&log](const QString &text) {
            log.printLine(text);
        };
        // Fewer pages at once than --jobs asks for is said once for each host where it happens.
        policy.hostAtLimit
            = [&log, jobs = line.jobs, perHost = line.perHost](const QByteArray &host) {
                  log.printLine(hostAtLimitLine(jobs, perHost, host));
              };
    }
    inet.setPolicy(policy);
}

// The cookies the run holds at its end, once it has fetched (cancelled or not).
std::optional<int>
saveCookies(const CommandLine &line, RunOutcome outcome, Inet &inet, Console &log)
{
    if (!line.saveCookies || outcome == RunOutcome::EmptyList || outcome == RunOutcome::Failed
        || outcome == RunOutcome::Refused)
        return std::nullopt;
    try {
        inet.saveCookies(*line.saveCookies);
    } catch (const MorvaneError &) {
        log.printLine(pick(QStringLiteral("クッキーをファイル「%1」に書き込めませんでした。"),
                           QStringLiteral("Could not write the cookies to %1."))
                          .arg(*line.saveCookies));
        return ExitFailed;
    }
    return std::nullopt;
}

int exitStatus(RunOutcome outcome,
               const CommandLine &line,
               const DownloadRunner &runner,
               ConsoleWindow &window,
               const Inet &inet,
               Console &log,
               const TextCodec &codec)
{
    switch (outcome) {
    case RunOutcome::Completed:
        return ExitCompleted;
    case RunOutcome::CompletedWithSkips:
        if (line.failedPath)
            return writeFailedList(
                *line.failedPath, runner.skippedUrls(), window, log, codec, line.quiet);
        return ExitSkipped;
    case RunOutcome::Cancelled:
        return ExitCancelled;
    case RunOutcome::Failed:
        if (const std::optional<WriteProblem> &failure = runner.failure())
            log.printLine(writeProblemLine(*failure));
        // A helper that could not be used ended the run with the run's failure message; this
        // says why.
        if (!inet.renderProblem().isEmpty())
            log.printLine(inet.renderProblem());
        break;
    case RunOutcome::EmptyList:
    case RunOutcome::Refused:
        break;
    }
    return ExitFailed;
}

} // namespace

namespace Commands {

int run(const CommandLine &line, Console &log, ConsoleUi &ui, std::FILE *input)
{
    // The list files are read and written in the file text encoding.
    const TextCodec &codec = TextCodec::fileText();
    RunList given;
    if (const std::optional<int> status = gatherUrls(line, log, input, codec, given))
        return *status;
    const QString outputPath = line.outputPath.value_or(given.settings.WFile);
    const QString titleLine = line.titleLine.value_or(given.settings.FLine);
    if (const std::optional<int> status = checkPaths(line, outputPath, log))
        return *status;

    // The output never replaces the file the URLs were read from.
    const QString keptFile = !line.path.isEmpty()                        ? line.path
                             : line.inputFile && *line.inputFile != u"-" ? *line.inputFile
                                                                         : QString();
    ConsoleWindow window(log, given.list.urls, outputPath, titleLine, keptFile);
    window.setQuiet(line.quiet);
    // A file of output is a file like the window's: the file text encoding and CR LF. Standard
    // output is text for a terminal or a pipe, as convert writes it: the locale's encoding and
    // LF, unless the options say otherwise.
    const bool toStream = outputPath == u"-";
    if (toStream)
        window.setOutputStream(STDOUT_FILENO, !line.crlf);
    const TextCodec outputCodec(!line.codepage.isEmpty() ? line.codepage
                                : toStream               ? CliLocale::textEncoding()
                                                         : codec.name());
    Inet inet;
    setUpInet(inet, line, log);
    NoEventPump pump;
    DownloadRunner runner(window, inet, ui, pump, outputCodec);
    // The run hands the number on to Inet's workers.
    runner.setJobs(line.jobs);
    // The pump does nothing here, so the pages are converted side by side on the workers.
    runner.setConvertOnWorkers(true);
    runner.setResume(line.resume);
    // The log says why each page could not be fetched, as wget and curl do.
    runner.setNamesCauses(true);
    runner.setTextMode(textModeOf(line, log));
    InterruptNote::Run interruptible;
    interruptible.outputPath = outputPath;
    interruptible.resume = line.resume;
    interruptible.journalPath = RunJournal::pathFor(outputPath);
    interruptible.pages = window.urlCount();
    interruptible.journalPages = &window.journalPageCount();
    interruptible.liveShown = &log.liveShown();
    const InterruptNote note(interruptible);
    const RunOutcome outcome = runner.DownLoadAll();
    log.endLive();
    if (const std::optional<int> status = saveCookies(line, outcome, inet, log))
        return *status;
    return exitStatus(outcome, line, runner, window, inet, log, codec);
}

int convert(const CommandLine &line, Console &log, std::FILE *input, std::FILE *output)
{
    if (line.render)
        return convertRendered(line, log, output);
    // Read into the far end of the block its text will take, and decoded over it.
    PageBuffer body;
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
        const BoundedRead read
            = opened ? readAtMost(file, kMaxPageBytes, body) : BoundedRead::Failed;
        if (read == BoundedRead::TooLarge) {
            const QString what
                = fromInput ? pick(QStringLiteral("標準入力のページ"),
                                   QStringLiteral("The page on standard input"))
                            : pick(QStringLiteral("ファイル「%1」"), QStringLiteral("The file %1"))
                                  .arg(line.path);
            log.printLine(pick(QStringLiteral("%1は%2 MiBを超えるため変換できません。何も出力して"
                                              "いません。"),
                               QStringLiteral("%1 is larger than %2 MiB and cannot be converted. "
                                              "Nothing was written."))
                              .arg(what, QString::number(kMaxPageBytes >> 20)));
            return ExitCannotRead;
        }
        if (read == BoundedRead::Failed) {
            log.printLine(fromInput
                              ? pick(QStringLiteral("標準入力を読み込めませんでした（%1）。"),
                                     QStringLiteral("Could not read standard input: %1"))
                                    .arg(file.errorString())
                              : pick(QStringLiteral("ファイル「%1」を読み込めませんでした（%2）。"),
                                     QStringLiteral("Could not read the file %1: %2"))
                                    .arg(line.path, file.errorString()));
            return ExitCannotRead;
        }
    }

    const QByteArray contentType
        = line.charset.isEmpty() ? QByteArray() : "text/html; charset=" + line.charset;
    QString page;
    try {
        page = PageDecoder::decode(std::move(body), contentType);
    } catch (const OverflowError &) {
        log.printLine(
            pick(QStringLiteral("ページが大きすぎて変換できません。何も出力していません。"),
                 QStringLiteral("The page is too large to convert. Nothing was "
                                "written.")));
        return ExitFailed;
    }
    body = PageBuffer();
    return writeConverted(std::move(page), line, log, output);
}

} // namespace Commands
