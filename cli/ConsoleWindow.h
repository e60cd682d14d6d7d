// SPDX-License-Identifier: MIT
#pragma once

#include "base/RunWindow.h"

#include <QStringList>

#include <atomic>

class Console;

// The run's window on a console: the list, output path and title line as read (or given on the
// command line), and the status captions as lines led by the item counter, or on a terminal as
// one live line with a bar. The idle caption that ends every run is not shown: the run's closing
// message says how it ended.
class ConsoleWindow : public RunWindow
{
public:
    ConsoleWindow(Console &console,
                  QStringList urls,
                  QString outputPath,
                  QString titleLine,
                  QString listFilePath = QString());

    int urlCount() const override;
    QString urlAt(int index) const override;
    void setStatus(const QString &caption) override;
    void setProgress(int item, int count) override;
    // A line of its own for each page passed as empty, with why, so every one of them stays in
    // the log.
    void pageSkipped(const QString &url, const QString &cause) override;
    // What a resumed run took from its journal, or kept there: a line led by the counter.
    void runNote(const QString &text) override;
    void journalPages(int pages) override { m_journalPages.store(pages); }
    QString outputPath() const override;
    QString titleLine() const override;
    QString listFilePath() const override;
    bool outputFixed() const override { return true; }
    int outputStream() const override { return m_outputStream; }
    bool outputLineFeeds() const override { return m_lineFeeds; }

    // --quiet: no caption lines, no live line, no line for each page passed as empty (the
    // closing message names them).
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // The output goes to this file descriptor (standard output) instead of the output path; with
    // `lineFeeds`, its lines end in LF instead of CR LF.
    void setOutputStream(int fd, bool lineFeeds)
    {
        m_outputStream = fd;
        m_lineFeeds = lineFeeds;
    }

    // How many pages the journal holds; below 0 before it is open. Read by a signal handler
    // (InterruptNote) too.
    const std::atomic<int> &journalPageCount() const { return m_journalPages; }

    // A run's caption in the tool's language.
    static QString shownCaption(const QString &caption, const QString &url);

    // "[item/count] caption", on one line.
    static QString logLine(int item, int count, const QString &caption);
    // "[####......] item/count caption" in at most `columns` columns; a narrow terminal gets a
    // shorter bar, or none, and the caption loses its middle first.
    static QString liveLine(int item, int count, const QString &caption, int columns);

private:
    Console &m_console;
    QStringList m_urls;
    QString m_outputPath;
    QString m_titleLine;
    QString m_listFilePath;
    int m_item = 0;
    int m_count = 0;
    bool m_quiet = false;
    int m_outputStream = -1;
    bool m_lineFeeds = false;
    std::atomic<int> m_journalPages{-1};
};
