// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <csignal>
#include <vector>

#include <sys/types.h>

// The line a run says when Ctrl-C (SIGINT) or SIGTERM ends it: what it kept. The process still
// ends of the signal, as it would without a word (a shell sees 130 or 143), and what it leaves is
// what any end leaves: an output file written only through a temporary file that goes with the
// process, and a journal whose every page is on the system.
//
// A signal handler may call only what is safe there, so everything the line can say is made
// before the run starts; the handler picks one by what it finds then (whether the output file is
// still the one that was there, how many pages the journal holds), puts in the numbers and writes
// it with one write(). While a note is armed, it is the process's handler of both signals; it
// gives them back as they were when it goes. A signal ignored when the run starts (a background
// job of a shell that ignores them) stays ignored.
class InterruptNote
{
public:
    struct Run
    {
        QString outputPath; // "-": standard output
        bool resume = false;
        QString journalPath;
        int pages = 0; // in the list
        // How many pages the journal holds; below 0 while it is not open.
        const std::atomic<int> *journalPages = nullptr;
        // Whether a live line is shown that the note must end first.
        const std::atomic<bool> *liveShown = nullptr;
    };

    explicit InterruptNote(const Run &run);
    ~InterruptNote();
    InterruptNote(const InterruptNote &) = delete;
    InterruptNote &operator=(const InterruptNote &) = delete;

    // What the handler would write now (for the tests of the wording).
    QByteArray lineNow() const;

private:
    enum Says {
        Stream,         // -o -
        OldKept,        // the output file as it was before the run
        NotMade,        // no output file, as before the run
        OldKeptJournal, // the same, and the journal's pages
        NotMadeJournal,
        OldKeptJournal1, // one page in the journal
        NotMadeJournal1,
        Written, // the new output file is in place
        SaysCount
    };
    // A piece of a line: its text, or a number put in when the line is said.
    struct Piece
    {
        QByteArray text;
        enum class Number { None, Journal, Pages } number = Number::None;
    };

    static void onSignal(int signal);
    Says chosen() const;
    // Fills m_buffer with the line for `says`; its length. Safe in a signal handler.
    size_t compose(Says says) const;
    // The line from its pattern: %P the output path, %J the journal's, %N and %M the numbers.
    void prepare(Says says, const QString &pattern);

    Run m_run;
    QByteArray m_nativeOutput;
    bool m_existed = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<Piece> m_lines[SaysCount];
    mutable std::vector<char> m_buffer;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
    bool m_armedInt = false;
    bool m_armedTerm = false;
};
