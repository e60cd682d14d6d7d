// SPDX-License-Identifier: MIT
#include "lists/ListFile.h"

#include "base/AtomicFile.h"
#include "base/BoundedRead.h"
#include "base/TextCodec.h"

#include <QFile>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

QString listFullText()
{
    return QStringLiteral("リストがいっぱいです（%1件まで）。これ以上URLを追加できません。")
        .arg(kMaxListItems);
}

// Names the value by the error's kind: WFileHasQuote gets the output file's label and every other
// kind the title's, so callers pass only the two quote failures.
QString quoteRefusalText(const ListFileError &error)
{
    const QString name = error.kind() == ListFileError::Kind::WFileHasQuote
                             ? QStringLiteral("書き込みファイル名")
                             : QStringLiteral("Tessel用　ページタイトル");
    // A value of any length may stand there; the box shows its start.
    constexpr qsizetype kShown = 80;
    QString value = error.detail();
    // The cut falls at 80 UTF-16 units, or at 79 when the 80th is the first half of a surrogate
    // pair, so that no half character is shown.
    if (value.size() > kShown)
        value = value.left(value.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown)
                + QStringLiteral("…");
    // Both values go in through one arg() call: a "%1" inside the value stays as text, where
    // chained calls would replace it.
    return QStringLiteral("%1「%2」に二重引用符（\"）が含まれています。\r\n"
                          "リストファイルには二重引用符を保存できないため、保存しませんでした。")
        .arg(name, value);
}

// The base class gets one fixed text for every kind, CannotWrite included, so what() can't tell
// failures apart; kind() does.
ListFileError::ListFileError(Kind kind, const QString &detail, int line)
    : MorvaneError("list file cannot be read")
    , m_kind(kind)
    , m_detail(detail)
    , m_line(line)
{}

ListFileReader::ListFileReader(QString text)
    : m_text(std::move(text))
{}

// Needs m_pos inside the text; the callers test that first.
bool ListFileReader::atLineEnd() const
{
    const QChar c = m_text.at(m_pos);
    return c == u'\r' || c == u'\n';
}

// Call only at a line end. CR LF goes as one, since a leftover LF would be read as an empty value
// of its own.
void ListFileReader::skipLineEnd()
{
    if (m_text.at(m_pos) == u'\r' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'\n')
        m_pos += 2;
    else
        ++m_pos;
}

// Takes one separator at most, so an empty value right after it is still read. Reaching the end of
// the text is no failure here; the next readValue() reports it.
void ListFileReader::skipPastCommaOrLineEnd()
{
    while (m_pos < m_text.size()) {
        if (m_text.at(m_pos) == u',') {
            ++m_pos;
            return;
        }
        if (atLineEnd()) {
            skipLineEnd();
            return;
        }
        ++m_pos;
    }
}

int ListFileReader::lastValueLine() const
{
    // CR LF, a lone CR and a lone LF each end one line, as the reader takes them.
    int line = 1;
    for (qsizetype i = 0; i < m_valueStart; ++i) {
        const QChar c = m_text.at(i);
        if (c == u'\n' || (c == u'\r' && (i + 1 >= m_text.size() || m_text.at(i + 1) != u'\n')))
            ++line;
    }
    return line;
}

QString ListFileReader::readValue()
{
    while (m_pos < m_text.size() && m_text.at(m_pos) == u' ')
        ++m_pos;
    // Recorded after the blanks and before anything is consumed, so lastValueLine() gives the line
    // where the value begins even when a quoted value runs over several lines.
    m_valueStart = m_pos;
    if (m_pos >= m_text.size())
        throw ListFileError(ListFileError::Kind::EndsEarly);

    if (m_text.at(m_pos) == u'"') {
        const qsizetype start = m_pos + 1;
        qsizetype close = m_text.indexOf(u'"', start);
        // Without a closing quote the value takes all the remaining text.
        if (close < 0)
            close = m_text.size();
        QString value = m_text.mid(start, close - start);
        // With no closing quote, close + 1 would lie one past the end: for "abc after an opening
        // quote the size is 4 and close + 1 is 5, brought back to 4. m_pos never exceeds the size.
        m_pos = std::min(close + 1, m_text.size());
        skipPastCommaOrLineEnd();
        return value;
    }

    const qsizetype start = m_pos;
    // Blanks inside or after an unquoted value are kept. A separator standing right here gives an
    // empty value, not a failure.
    while (m_pos < m_text.size() && m_text.at(m_pos) != u',' && !atLineEnd())
        ++m_pos;
    QString value = m_text.mid(start, m_pos - start);
    if (m_pos < m_text.size()) {
        if (m_text.at(m_pos) == u',')
            ++m_pos;
        else
            skipLineEnd();
    }
    return value;
}

qint64 parseListCount(const QString &text, qint64 minimum, qint64 maximum)
{
    const QString trimmed = text.trimmed();
    // An empty count gives 0 without being held against the minimum and maximum.
    if (trimmed.isEmpty())
        return 0;
    // Keeps out what a number parser might accept, such as "inf" or "nan", and any blank between
    // digits.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(trimmed).hasMatch())
        throw ListFileError(ListFileError::Kind::CountNotNumber, text);
    // The pattern leaves ASCII only. std::from_chars reads a line of millions of digits in
    // linear time, where QString::toDouble takes many seconds; like toDouble it fails on a
    // number beyond a double's range, too large or too small. It takes no plus sign.
    const QByteArray ascii = trimmed.toLatin1();
    const char *begin = ascii.constData() + (ascii.startsWith('+') ? 1 : 0);
    const char *end = ascii.constData() + ascii.size();
    double value = 0;
    const auto [stop, failure] = std::from_chars(begin, end, value);
    if (failure != std::errc() || stop != end || !std::isfinite(value))
        throw ListFileError(ListFileError::Kind::CountTooLarge, text);
    // The default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(value);
    // Compared after rounding and before the cast: 32767.4 becomes 32767 and fits a maximum of
    // 32767, 32767.5 becomes 32768 and does not. Casting a double outside the range of qint64
    // would be undefined.
    if (rounded < static_cast<double>(minimum) || rounded > static_cast<double>(maximum))
        throw ListFileError(ListFileError::Kind::CountTooLarge, text);
    return static_cast<qint64>(rounded);
}

void readListFile(const QString &path,
                  const TextCodec &codec,
                  ListCountWidth width,
                  ListFileTarget &target)
{
    QFile file(path);
    // The system would take a path with a NUL as ending there and read another file.
    if (path.isEmpty() || path.contains(QChar(u'\0')) || !file.open(QIODevice::ReadOnly))
        throw ListFileError(ListFileError::Kind::CannotOpen);
    QByteArray bytes;
    switch (readAtMost(file, kMaxListFileBytes, bytes)) {
    case BoundedRead::Read:
        break;
    case BoundedRead::TooLarge:
        throw ListFileError(ListFileError::Kind::TooLarge);
    case BoundedRead::Failed:
        throw ListFileError(ListFileError::Kind::CannotOpen);
    }
    file.close();

    // A list written by hand is often in UTF-8; one this program saved is in the codec.
    ListFileReader reader(codec.decodeFileText(bytes));
    // Both texts are stored before the count is looked at, so a bad count leaves them replaced.
    target.setWFile(reader.readValue());
    target.setFLine(reader.readValue());
    const QString countText = reader.readValue();
    // A count failure says on which line the count was found.
    auto onCountLine = [&reader](const ListFileError &error) {
        // parseListCount() knows no line, so the error is rebuilt with it. This holds only while
        // the count is the last value read.
        return ListFileError(error.kind(), error.detail(), reader.lastValueLine());
    };

    qint64 count = 0;
    if (width == ListCountWidth::Open) {
        try {
            count = parseListCount(
                countText, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        } catch (const ListFileError &error) {
            throw onCountLine(error);
        }
        // Reached only with a valid count: a failed Open keeps the URLs the target had, while the
        // other branch empties them first.
        target.clearUrls();
    } else {
        target.clearUrls();
        try {
            count = parseListCount(
                countText, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        } catch (const ListFileError &error) {
            throw onCountLine(error);
        }
        // The 32-bit range lets 40000 through the conversion, so the list's own limit is checked
        // here.
        if (count > kMaxListItems)
            throw onCountLine(ListFileError(ListFileError::Kind::CountTooLarge, countText));
    }
    // A negative count reads no URLs, and text after the last counted one is ignored. If the file
    // ends sooner, readValue() throws and the URLs already appended stay.
    for (qint64 i = 0; i < count; ++i)
        target.appendUrl(reader.readValue());
}

void writeListFile(const QString &path,
                   const QString &wfile,
                   const QString &fline,
                   const QStringList &urls,
                   const TextCodec &codec)
{
    if (wfile.contains(u'"'))
        throw ListFileError(ListFileError::Kind::WFileHasQuote, wfile);
    if (fline.contains(u'"'))
        throw ListFileError(ListFileError::Kind::FLineHasQuote, fline);
    const QString crlf = QStringLiteral("\r\n");
    auto quoted = [&crlf](const QString &value) {
        return u'"' + value + u'"' + crlf;
    };
    QString text = quoted(wfile) + quoted(fline) + QString::number(urls.size()) + crlf;
    for (const QString &url : urls) {
        // A URL ending in a"b is written as a%22b and reads back in that form. Commas and line
        // ends need no such care, as the reader takes them as part of a quoted value.
        if (url.contains(u'"'))
            text += quoted(QString(url).replace(u'"', QStringLiteral("%22")));
        else
            text += quoted(url);
    }
    const QByteArray bytes = codec.encode(text);

    try {
        writeFileAtomically(path, bytes);
    } catch (const FileWriteError &error) {
        // The write failure's own message travels as the detail, so callers have only
        // ListFileError to handle for it.
        throw ListFileError(ListFileError::Kind::CannotWrite, QString::fromStdString(error.what()));
    }
}
