// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What a download run reads from and writes to its window: the main window's list, status line
// and settings, the headless tool's console, or a test's script.
class RunWindow
{
public:
    virtual ~RunWindow() = default;
    virtual int urlCount() const = 0;
    // The item at the index, or the empty text when the list no longer has it.
    virtual QString urlAt(int index) const = 0;
    virtual void setStatus(const QString &caption) = 0;
    // Told before each fetch which item (1-based) of how many the run is at; the window shows
    // only the captions, the headless tool leads its lines with a counter.
    virtual void setProgress(int /*item*/, int /*count*/) {}
    // Told when a page that could not be fetched goes into the file as an empty page (after Yes
    // to the failure prompt); `url` is the item as it was fetched, `cause` why it could not be
    // (a few words, in the language of MessageLanguage; empty when not known).
    virtual void pageSkipped(const QString & /*url*/, const QString & /*cause*/) {}
    virtual QString outputPath() const = 0; // WFile
    virtual QString titleLine() const = 0;  // FLine
    // The list file the list was read from or last saved to, which the output file must never
    // replace; empty: none is known.
    virtual QString listFilePath() const { return QString(); }
    // Whether the output path and title line stay as they are for the whole run (the headless
    // tool's): the run then writes the output's temporary file as it goes, title line first,
    // instead of collecting the blocks apart and copying them at the end. The bytes are the
    // same either way.
    virtual bool outputFixed() const { return false; }
    // For a window whose output is fixed: an open stream (a file descriptor, such as standard
    // output) that takes the output's bytes as the run goes, instead of the output path; -1:
    // none, the output path is written.
    virtual int outputStream() const { return -1; }
    // For an output stream: whether each CR LF of the output goes into it as LF (text for a
    // terminal or a pipe, as other programs write it there).
    virtual bool outputLineFeeds() const { return false; }
    // A line the run has to say beside its captions (what a resumed run took from its journal,
    // and what it kept there); the window has nothing of the kind.
    virtual void runNote(const QString & /*text*/) {}
    // How many pages the run's journal holds, told when it is taken up or started and after each
    // page it is given; the window has no journal.
    virtual void journalPages(int /*pages*/) {}
};
