// SPDX-License-Identifier: MIT
#include "cli/Console.h"

#include <QByteArray>

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x231a && c <= 0x231b)
           || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff)
           || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff)
           || (c >= 0xa000 && c <= 0xa4cf) || (c >= 0xa960 && c <= 0xa97f)
           || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff)
           || (c >= 0xfe10 && c <= 0xfe19) || (c >= 0xfe30 && c <= 0xfe6f)
           || (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6)
           || (c >= 0x1f300 && c <= 0x1f64f) || (c >= 0x1f900 && c <= 0x1f9ff)
           || (c >= 0x20000 && c <= 0x3fffd);
}

int columnsOf(char32_t c)
{
    if (isControl(c))
        return 0;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        return isWide(c) ? 2 : 1;
    }
}

// The code point at `i` and the number of UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// How many UTF-16 units from the start fit into `columns`.
qsizetype unitsFittingFromStart(QStringView text, int columns)
{
    qsizetype i = 0;
    int used = 0;
    while (i < text.size()) {
        qsizetype units = 0;
        const int width = columnsOf(codePointAt(text, i, &units));
        if (used + width > columns)
            break;
        used += width;
        i += units;
    }
    return i;
}

// How many UTF-16 units from the end fit into `columns`.
qsizetype unitsFittingFromEnd(QStringView text, int columns)
{
    qsizetype start = text.size();
    int used = 0;
    while (start > 0) {
        qsizetype begin = start - 1;
        if (begin > 0 && text[begin].isLowSurrogate() && text[begin - 1].isHighSurrogate())
            --begin;
        qsizetype units = 0;
        const int width = columnsOf(codePointAt(text, begin, &units));
        if (used + width > columns)
            break;
        used += width;
        start = begin;
    }
    return text.size() - start;
}

} // namespace

Console::Console(std::FILE *stream)
    : Console(stream, ::isatty(::fileno(stream)) == 1)
{}

Console::Console(std::FILE *stream, bool terminal)
    : m_stream(stream)
    , m_terminal(terminal)
    , m_dumb(qgetenv("TERM") == "dumb")
{}

int Console::columns() const
{
    winsize size{};
    if (m_terminal && ::ioctl(::fileno(m_stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (ok && fromEnvironment > 0)
        return fromEnvironment;
    return 80;
}

void Console::printLine(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    endLive();
    write(displayText(text) + u'\n');
}

void Console::print(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    endLive();
    write(displayText(text));
}

void Console::showLive(const QString &text)
{
    // One column is left free: some terminals wrap as soon as the last column is written.
    const QString line = elideMiddle(oneLine(text), columns() - 1);
    const std::lock_guard lock(m_mutex);
    // Back to the line's start, the new text, then clear what is left of the old one.
    const int width = displayWidth(line);
    if (m_dumb)
        write(u'\r' + line + QString(std::max(0, m_liveWidth - width), u' '));
    else
        write(u'\r' + line + QStringLiteral("\x1b[K"));
    m_liveWidth = width;
    m_liveShown = true;
}

void Console::endLive()
{
    const std::lock_guard lock(m_mutex);
    if (!m_liveShown)
        return;
    m_liveShown = false;
    m_liveWidth = 0;
    write(QStringLiteral("\n"));
}

QString Console::displayText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            shown += u'\n';
        } else if (isControl(c.unicode()) && c != u'\n' && c != u'\t') {
            shown += u'?';
        } else {
            shown += c;
        }
    }
    return shown;
}

QString Console::oneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (isControl(c.unicode()))
            c = u'?';
    }
    return line;
}

int Console::displayWidth(QStringView text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 0;
        width += columnsOf(codePointAt(text, i, &units));
        i += units;
    }
    return width;
}

QString Console::elideMiddle(const QString &text, int columns)
{
    if (displayWidth(text) <= columns)
        return text;
    const QString dots = QStringLiteral("...");
    if (columns <= dots.size())
        return text.left(unitsFittingFromStart(text, columns));
    const int room = columns - int(dots.size());
    const int headColumns = (room + 1) / 2;
    const qsizetype head = unitsFittingFromStart(text, headColumns);
    const int tailColumns = room - displayWidth(QStringView(text).left(head));
    const qsizetype tail = unitsFittingFromEnd(QStringView(text).mid(head), tailColumns);
    return text.left(head) + dots + text.right(tail);
}

void Console::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}
