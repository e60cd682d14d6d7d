// SPDX-License-Identifier: MIT
#include "cli/ConsoleWindow.h"

#include "base/MaskedUrl.h"
#include "run/DownLoadAll.h"

#include "cli/CliLocale.h"
#include "cli/Console.h"

#include <utility>

// Gives a run its input (URLs, output path, title line) and writes the run's progress to a
// console. setProgress stores the item number and count that setStatus, pageSkipped and runNote
// put before their texts, so it has to come before the messages of that item. A caption goes
// through shownCaption, then becomes a live line on a terminal or a log line elsewhere. The
// console is held by reference and must outlive this object.
ConsoleWindow::ConsoleWindow(
    Console &console, QStringList urls, QString outputPath, QString titleLine, QString listFilePath)
    : m_console(console)
    , m_urls(std::move(urls))
    , m_outputPath(std::move(outputPath))
    , m_titleLine(std::move(titleLine))
    , m_listFilePath(std::move(listFilePath))
{}

int ConsoleWindow::urlCount() const
{
    return int(m_urls.size());
}

QString ConsoleWindow::urlAt(int index) const
{
    // value() returns an empty string for an index outside the list, which setStatus relies on
    // before the first setProgress.
    return m_urls.value(index);
}

void ConsoleWindow::setStatus(const QString &caption)
{
    if (caption == DownloadRunner::idleCaption() || m_quiet)
        return;
    // Items count from 1 and the list from 0: item 1 asks for index 0, and the initial 0 asks for
    // -1 and gets an empty URL.
    const QString shown = shownCaption(caption, urlAt(m_item - 1));
    // One column is kept free, as writing into the last one can make a terminal wrap.
    if (m_console.isTerminal())
        m_console.showLive(liveLine(m_item, m_count, shown, m_console.columns() - 1));
    else
        m_console.printLine(logLine(m_item, m_count, shown));
}

QString ConsoleWindow::shownCaption(const QString &caption, const QString &url)
{
    if (CliLocale::language() == CliLocale::Language::Japanese)
        return caption;
    // The caption is recognised by building it again from the same URL, so a caption for another
    // URL is returned untranslated.
    if (caption == DownloadRunner::downloadingCaption(url))
        return QStringLiteral("Downloading ") + maskedUrl(url);
    if (caption == DownloadRunner::convertingCaption(url))
        return QStringLiteral("Converting ") + maskedUrl(url);
    return caption;
}

void ConsoleWindow::setProgress(int item, int count)
{
    m_item = item;
    m_count = count;
}

void ConsoleWindow::pageSkipped(const QString &url, const QString &cause)
{
    if (m_quiet)
        return;
    const QString shown = url.isEmpty() ? CliLocale::pick(QStringLiteral("（空の項目）"),
                                                          QStringLiteral("(an empty item)"))
                                        : maskedUrl(url);
    // An empty item is its own reason.
    const QString line
        = cause.isEmpty() || url.isEmpty()
              ? CliLocale::pick(QStringLiteral("受け取れなかったので空のページにしました: "),
                                QStringLiteral("Could not be fetched, written as an empty page: "))
              : CliLocale::pick(QStringLiteral("受け取れなかったので（%1）空のページにしました: "),
                                QStringLiteral("Could not be fetched (%1), written as an empty "
                                               "page: "))
                    .arg(cause);
    m_console.printLine(logLine(m_item, m_count, line + shown));
}

void ConsoleWindow::runNote(const QString &text)
{
    // Notes are printed even when quiet is set.
    m_console.printLine(logLine(m_item, m_count, text));
}

QString ConsoleWindow::outputPath() const
{
    return m_outputPath;
}

QString ConsoleWindow::titleLine() const
{
    return m_titleLine;
}

QString ConsoleWindow::listFilePath() const
{
    return m_listFilePath;
}

QString ConsoleWindow::logLine(int item, int count, const QString &caption)
{
    QString line = Console::oneLine(caption);
    // Without a count there is no counter to show, as before the first setProgress.
    if (count <= 0)
        return line;
    return QStringLiteral("[%1/%2] ").arg(item).arg(count) + line;
}

QString ConsoleWindow::liveLine(int item, int count, const QString &caption, int columns)
{
    QString line;
    if (count > 0) {
        // With 79 columns and item 3 of 12, the bar has 20 cells, 20 * 3 / 12 = 5 of them filled.
        // Bar and counter take 28 columns, leaving 51 for the caption.
        const int barWidth = columns >= 60 ? 20 : columns >= 40 ? 10 : 0;
        if (barWidth > 0) {
            // The 64-bit product cannot overflow for large item numbers, and qBound keeps the
            // filled part between 0 and barWidth, so neither repeat count is negative.
            const int filled = int(qint64(barWidth) * qBound(0, item, count) / count);
            line += u'[' + QString(filled, u'#') + QString(barWidth - filled, u'.')
                    + QStringLiteral("] ");
        }
        line += QStringLiteral("%1/%2 ").arg(item).arg(count);
    }
    const int room = columns - Console::displayWidth(line);
    // When the counter alone fills the width, it is shortened itself and the caption is dropped.
    if (room <= 0)
        return Console::elideMiddle(line, columns);
    return line + Console::elideMiddle(Console::oneLine(caption), room);
}
