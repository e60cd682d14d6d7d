// SPDX-License-Identifier: MIT
#pragma once

#include "base/Errors.h"

#include <QString>
#include <QStringList>

class TextCodec;

// A list file (.mvl) holds one list: line 1 the output path, line 2 the title line, line 3 the
// number N of URL lines that follow, then N URLs. Text values are written between double quotes,
// every line ends with CR LF, and the file is in the file text encoding. A file read in UTF-8 (a
// byte-order mark, or valid UTF-8 beyond ASCII: TextCodec::decodeFileText) is read as such;
// saving always writes the file text encoding.

class ListFileError : public MorvaneError
{
public:
    enum class Kind {
        CannotOpen, // no such file, or it cannot be read
        EndsEarly,  // the file ends where a value should begin
        CountNotNumber,
        CountTooLarge, // beyond what the count's width or the list can hold
        CannotWrite,
        TooLarge, // larger than any list can be (kMaxListFileBytes)
        // Save refuses a WFile or FLine that holds a double quote: the format has no way to
        // write one inside a value, and reading would cut the value there and lose the rest.
        WFileHasQuote,
        FLineHasQuote,
    };
    ListFileError(Kind kind, const QString &detail = QString(), int line = 0);
    Kind kind() const { return m_kind; }
    // The count's text for the two count failures; the value for the two quote failures.
    const QString &detail() const { return m_detail; }
    // The line of the file on which the count was read, for the two count failures: line 3 in a
    // sound file, an earlier one when a value before it broke off.
    int line() const { return m_line; }

private:
    Kind m_kind;
    QString m_detail;
    int m_line = 0;
};

// Takes values one after another from the text of a list file.
//  - Spaces before a value are skipped.
//  - A value that begins with a double quote is everything up to the next double quote (commas
//    and line ends included); whatever follows the closing quote up to the next comma or line
//    end belongs to no value.
//  - Otherwise the value is everything up to the next comma or line end.
//  - CR LF, a lone LF and a lone CR all end a line.
//  - The end of the text where a value should begin is a read failure (EndsEarly).
class ListFileReader
{
public:
    explicit ListFileReader(QString text);
    QString readValue();
    // The line (from 1) on which the last value read began.
    int lastValueLine() const;

private:
    void skipPastCommaOrLineEnd();
    bool atLineEnd() const;
    void skipLineEnd();

    QString m_text;
    qsizetype m_pos = 0;
    qsizetype m_valueStart = 0;
};

// The count on line 3 as a number: blanks around it are ignored, an empty count is 0, a count
// with a fraction is rounded to the nearest whole number (halves to even). Throws CountNotNumber
// or, when it lies outside [minimum, maximum], CountTooLarge.
qint64 parseListCount(const QString &text, qint64 minimum, qint64 maximum);

// Where a read list goes, value by value, each stored as soon as it has been read.
class ListFileTarget
{
public:
    virtual ~ListFileTarget() = default;
    virtual void setWFile(const QString &value) = 0;
    virtual void setFLine(const QString &value) = 0;
    virtual void clearUrls() = 0;
    virtual void appendUrl(const QString &url) = 0;
};

enum class ListCountWidth {
    // The start-up: the count is read as text, the list emptied, then the count converted as a
    // signed 32-bit number; more than the list can hold (32,767) is a failure too.
    StartUp,
    // The Open command: the count is read as a signed 16-bit number before the list is emptied.
    Open,
};

// Reads the list file at `path` into `target`. Throws ListFileError; what was stored before the
// failure stays stored.
void readListFile(const QString &path,
                  const TextCodec &codec,
                  ListCountWidth width,
                  ListFileTarget &target);

// Writes a list file: WFile, FLine and the URLs as quoted text values, the count as decimal
// digits, every line ending in CR LF. A double quote cannot stand inside a value: in a URL it is
// written as %22, the same address as the fetch sends it; a WFile or FLine that holds one is
// refused (WFileHasQuote, FLineHasQuote) before anything is written. No other character is
// changed. The file is replaced through a temporary file, so a failure while writing leaves the
// old file exactly as it was. Throws ListFileError(CannotWrite) too.
void writeListFile(const QString &path,
                   const QString &wfile,
                   const QString &fline,
                   const QStringList &urls,
                   const TextCodec &codec);

// The most URLs a list holds (its count is a signed 16-bit number), and what an add beyond it
// tells the person, in the main window and the browser window alike.
constexpr int kMaxListItems = 32767;
// The largest list file that is read: room for a full list of 32,767 URLs of 4 KiB each (longer
// than most servers take), or for one value of a hundred megabytes. A larger file is no list,
// and reading stops there, so /dev/zero or a huge file cannot take all memory.
constexpr qint64 kMaxListFileBytes = qint64(128) * 1024 * 1024;
QString listFullText();
// What Save tells the person when it refuses a WFile or FLine with a double quote
// (ListFileError WFileHasQuote, FLineHasQuote): the value, by the name the settings window gives
// it.
QString quoteRefusalText(const ListFileError &error);
