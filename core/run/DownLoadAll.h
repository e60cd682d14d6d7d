// SPDX-License-Identifier: MIT
#pragma once

// A download run, and how data flows through it:
//
//   RunWindow (the main window)  --URL(i), count-->  DownloadRunner::DownLoadAll
//        ^  status captions                               |  takePage(URL(i))     -> Inet
//        |                                                |    (ReadAhead queues the next ones)
//        |                                                |  decode, to text,     -> PageStep (Df
//        or
//        +------------------------------------------------+    encode the page       PageText, as
//                                                         |                          TextMode
//                                                         says), |                          pumping
//                                                         EventPump |  boxes and prompts    ->
//                                                         MessageUi |  skipped pages        ->
//                                                         skippedUrls()
//                                                         v
//                                 OutputFile::write(WFile, FLine, collected page blocks)
//
// Each URL is read from the window anew at each use and WFile / FLine only at the end, so edits
// made while the conversion lets events through reach what the run has not yet dealt with (a
// window whose output cannot change has them read once, at the start).
// WFile is also tried once before the first fetch (OutputFile::check), by the same rules.

#include "base/Errors.h"
#include "base/RunWindow.h"
#include "run/TextMode.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EventPump;
class Inet;
class MessageUi;
class PageSpool;
class RunJournal;
class TextCodec;

// How a run ended, for a caller that reports it (the headless tool's exit status).
enum class RunOutcome {
    Completed, // the output file was written; "完了しました"
    // The output file was written, with pages that could not be fetched as empty pages; the
    // completion box names them.
    CompletedWithSkips,
    EmptyList, // nothing to download; "Non File"
    Cancelled, // No to the failure prompt; "キャンセルされました"
    Failed,    // the run's failure message; nothing written
    Refused,   // a run was already in progress; nothing shown
};

class DownloadRunner
{
public:
    DownloadRunner(
        RunWindow &window, Inet &inet, MessageUi &ui, EventPump &pump, const TextCodec &codec);
    ~DownloadRunner();

    // Fetches and converts every item of the list in order, then writes the output file. The
    // output path is tried first, as the end will take it: a path that cannot be written ends
    // the run with its failure message before anything is fetched. Every run ends with one
    // message box, then the idle caption. Handles every failure itself; only
    // ProgramEnding (the program is ending) passes through. A start while a run is in progress
    // (from a click let through by the conversion) is refused without a message.
    RunOutcome DownLoadAll();

    // Fetching on workers of their own, ahead of the page being dealt with: up to `jobs` pages
    // at once, the next ones fetched while the current one converts. The captions, prompts and
    // the output file stay those of a run that fetches one page after another. 0 (the window's
    // choice) fetches each page on the run's own thread when its turn comes.
    void setJobs(int jobs);
    int jobs() const { return m_jobs; }

    // For a run whose pump lets nothing through (the headless tool): with two jobs or more, each
    // page is decoded, converted and put in the file text encoding on Inet's workers as soon as it
    // has come in, the conversion telling a pump of its own that does nothing; the run takes the
    // pages in list order. The captions, prompts and output file stay the same. Off (the
    // window's choice): the run converts each page itself, through its pump.
    void setConvertOnWorkers(bool on) { m_convertOnWorkers = on; }

    // For a window whose output is fixed (the headless tool): the run keeps a journal beside the
    // output file (RunJournal) with every page it has done, takes up the journal that an
    // interrupted run of the same list, output path, title line and encoding left there instead
    // of fetching those pages again, and removes it once the output file is written. A journal
    // of another run ends the run with its own message before anything is fetched. The output
    // file's bytes, the pages passed as empty and the answers asked for stay those of a run
    // that was never interrupted; a Yes given before the interruption still holds.
    void setResume(bool on) { m_resume = on; }

    // How the next run turns each page into text (raw, the six passes, unless set). Read when a
    // run starts: a change during a run holds from the next one. A resumed run keeps the mode in
    // its journal and refuses a journal of another mode.
    void setTextMode(TextMode mode) { m_textMode = mode; }
    TextMode textMode() const { return m_textMode; }

    // For a window that can say more than the window's fixed texts (the headless tool): the
    // failure prompt's first line says why the page could not be fetched, in the words of
    // FetchFailure, instead of the window's guess, and the completion box gives each page passed
    // as empty with its reason. Off: the window's texts as they stand.
    void setNamesCauses(bool on) { m_namesCauses = on; }

    bool running() const { return m_running; }

    // The items that the last run passed as empty pages, in list order, as they were fetched.
    const QStringList &skippedUrls() const { return m_skipped; }
    // Why each of them could not be fetched, in the same order; empty for a page taken up from a
    // journal, which keeps no reason.
    const QStringList &skippedCauses() const { return m_skippedCauses; }
    // The characters of the last completed run's output file (title line, separator lines and
    // pages) that its code page could not hold and that became "?"; 0 for a run that wrote none.
    qint64 replacedCharacters() const { return m_replaced; }

    // What the last run's failure named, when it was a write that failed (the output file, its
    // stream, the temporary folder); nullopt for any other failure or none.
    const std::optional<WriteProblem> &failure() const { return m_failure; }

    // The captions, the prompt and the completion box show a URL with its password masked
    // (maskedUrl); the output file keeps it as listed.
    static QString idleCaption();
    static QString downloadingCaption(const QString &url);
    static QString convertingCaption(const QString &url);
    static QString failurePromptText(const QString &url);
    // The same prompt with its first line naming why the page could not be fetched ("Could not
    // fetch the page: HTTP 404 Not Found", in the language of MessageLanguage); the window's
    // prompt when no cause is known.
    static QString failurePromptText(const QString &url, const QString &cause);
    // "完了しました"; then, when characters became "?", replacedCharactersText; then, when pages
    // were passed as empty, a line with their number and the first few of them, one a line, each
    // cut to a readable length and followed by its cause in brackets when `causes` (in the order
    // of `skipped`) gives one; how many more, if any.
    static QString completedText(const QStringList &skipped,
                                 qint64 replaced = 0,
                                 const QStringList &causes = QStringList());
    // The line that says how many characters the output's code page could not hold.
    static QString replacedCharactersText(qint64 replaced);
    // How the completion box names one skipped item: on one line, its middle cut out when it is
    // long; an empty item by a word.
    static QString shownUrl(const QString &url);
    static constexpr int kShownSkips = 5;
    static constexpr int kShownUrlLength = 100;

private:
    RunOutcome run();
    // Opens the run's journal and puts the pages it holds into the collected text, in order; the
    // index of the first page still to fetch. The force flag is as it was after the last of them.
    int takeUpJournal(PageSpool &collected, int last, bool &force);
    // Before a run that did not write its output ends: what the journal keeps for the next one.
    void noteJournalKept();

    RunWindow &m_window;
    Inet &m_inet;
    MessageUi &m_ui;
    EventPump &m_pump;
    const TextCodec &m_codec;
    bool m_running = false;
    int m_jobs = 0;
    bool m_convertOnWorkers = false;
    bool m_resume = false;
    bool m_namesCauses = false;
    TextMode m_textMode = TextMode::Raw;
    std::unique_ptr<RunJournal> m_journal; // during a run with setResume
    QStringList m_skipped;
    QStringList m_skippedCauses;
    std::optional<WriteProblem> m_failure;
    qint64 m_replaced = 0;
};
