// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdio>
#include <mutex>

// A console stream (standard error, or the terminal itself): plain lines for a log, and on a
// terminal one live line that is rewritten in place until anything else is printed. Text goes
// out in UTF-8. Characters that would move the cursor or talk to the terminal (control
// characters other than the line breaks of a message) are shown as "?".
class Console
{
public:
    // `terminal` says whether the stream is a terminal; by default isatty() decides.
    explicit Console(std::FILE *stream);
    Console(std::FILE *stream, bool terminal);

    bool isTerminal() const { return m_terminal; }
    // The terminal's width in columns: the terminal's own size, else COLUMNS, else 80.
    int columns() const;

    // Ends the live line, then writes the text and a line end. CR LF, a lone CR and a lone LF in
    // the text each break the line, as in a message box.
    void printLine(const QString &text);
    // The same without the line end at the end (a question waiting for its answer).
    void print(const QString &text);
    // Shows the text (one line, cut to the width) as the live line, in place of the last one. A
    // terminal that takes no control sequences (TERM=dumb) gets the line padded with blanks over
    // what is left of the last one.
    void showLive(const QString &text);
    // Ends the live line, if one is shown, with a line end: what comes next starts a line.
    void endLive();
    // Whether a live line is shown, which a line written past the console must end first.
    const std::atomic<bool> &liveShown() const { return m_liveShown; }

    // The text as lines: line breaks as LF, other control characters as "?".
    static QString displayText(const QString &text);
    // The text as one line: every control character, line breaks too, as "?".
    static QString oneLine(const QString &text);
    // Columns the text takes on a terminal: East Asian wide characters take two, combining
    // marks none.
    static int displayWidth(QStringView text);
    // The text shortened to at most `columns` columns by putting "..." in place of its middle,
    // so that both ends stay readable.
    static QString elideMiddle(const QString &text, int columns);

private:
    void write(const QString &text);

    std::FILE *m_stream;
    bool m_terminal;
    bool m_dumb;
    // Read by a signal handler (InterruptNote) too.
    std::atomic<bool> m_liveShown{false};
    int m_liveWidth = 0; // the columns the live line takes
    std::recursive_mutex m_mutex;
};
