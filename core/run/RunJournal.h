// SPDX-License-Identifier: MIT
#pragma once

// The journal of a resumable run (morvane-cli run --resume): the pages done so far, kept beside
// the output file as OUTPUT.morvane-journal until the output file has been written, so that a
// run that was cut short (Ctrl-C, a crash, a power cut) goes on where it stopped and fetches
// only what is missing.
//
// The file, version 2 (every number little-endian, every text in UTF-16 units as the run holds
// it, so that no two different texts read the same):
//
//   header   "Morvane run journal\n"                       20 bytes
//            u32  version: 2
//            u32  n, n bytes     the file text encoding's name, as MORVANE_CODEPAGE gives it
//            u32  n, n bytes     the text mode's name: "raw", "full" or "article" (--text)
//            u32  n, 2n bytes    the output path, absolute
//            u32  n, 2n bytes    the title line
//            u32  the number of URLs in the list
//            32 bytes            SHA-256 of the URLs in list order, each as u32 n and 2n bytes
//            u32  CRC-32 of every header byte before it
//   records  one for each page done, in list order from the first item on:
//            "MVJR"                                         4 bytes
//            u32  the item's index: the record's own position (0, 1, 2, ...)
//            u32  flags: 1 the page was passed as empty (it could not be fetched),
//                        2 the failure prompt had been answered Yes by then
//            u64  n, n bytes     the page's block exactly as it goes into the output file: its
//                                separator line and its converted text, in the file encoding
//            u32  CRC-32 of every byte of the record before it
//
// Version 1 is version 2 without the text mode, from before there were other modes than raw: it
// is taken up as a journal of raw, and goes on as version 1.
//
// A run is the same run when all of the header's identity is the same: the encoding, the text
// mode, the output path, the title line and the list. Records are written as pages are done and
// given to the system at once, so a killed process loses none; they reach the disk within about a
// second (one sync a second at most, not one a page), so a power cut loses about the last second. A
// record that does not read back whole and right (cut short, zero-filled, garbled, out of place)
// ends the journal there: it and everything after it are dropped, and those pages are fetched
// again.

#include "base/Errors.h"
#include "run/TextMode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The journal cannot be taken up or written. Its message is a whole line for the user (UTF-8).
class JournalError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
    QString message() const { return QString::fromUtf8(what()); }
};

class RunJournal
{
public:
    // What identifies a run.
    struct Identity
    {
        QByteArray encoding;
        TextMode textMode = TextMode::Raw;
        QString outputPath; // taken as an absolute path
        QString titleLine;
        QStringList urls;
    };

    // The journal beside an output file.
    static QString pathFor(const QString &outputPath);

    // Takes up the journal at `path` when it belongs to this run (dropping a torn tail), or
    // starts one when there is none (or only the start of one, cut short as it was made). A
    // journal of another run, a file that is no journal, one of another version, one that
    // another process is using or that cannot be opened is left exactly as it is: JournalError,
    // its message naming the file and what to do.
    RunJournal(const QString &path, const Identity &identity);
    // Closes the journal, which stays for the next run, and everything written to it given to
    // the disk.
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    const QString &path() const { return m_path; }

    struct Record
    {
        bool skipped = false; // passed as empty
        bool forced = false;  // the failure prompt had been answered Yes
    };
    // The pages taken up from the journal: items 0 to restored() - 1.
    int restored() const { return int(m_restored.size()); }
    const Record &record(int index) const { return m_restored.at(size_t(index)).record; }
    // Whether a torn or garbled tail was dropped when the journal was taken up.
    bool droppedTail() const { return m_droppedTail; }
    // Why an earlier journal at the path was started again; empty when it was not.
    const QString &startedAgainBecause() const { return m_startedAgain; }
    // The pages written so far: those taken up and those added.
    int pages() const { return m_pages; }

    // Reads back the block of a page taken up, in pieces, checking it again on the way.
    void readBlock(int index, const std::function<void(QByteArrayView)> &piece) const;

    // Adds the next page, `index` == pages(). Throws JournalError.
    void append(int index, const Record &record, QByteArrayView separator, QByteArrayView text);

    // Once the output file has been written: the journal goes.
    void remove();

private:
    struct Restored
    {
        Record record;
        qint64 offset = 0; // of the block
        qint64 size = 0;
    };

    void create(const Identity &identity);
    // Reads the journal open at m_fd. Returns why it must be started again (only the start of
    // one, cut short as it was made), or the empty text when it was taken up.
    QString takeUp(const Identity &identity);
    void syncLoop();
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    int m_fd = -1;
    qint64 m_end = 0; // where the next record goes
    std::vector<Restored> m_restored;
    int m_pages = 0;
    bool m_droppedTail = false;
    QString m_startedAgain;

    // The records written since the last sync reach the disk on a thread of the journal's own,
    // at most a second later.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_closing = false;
    std::thread m_syncer;
};
