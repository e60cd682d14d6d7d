// SPDX-License-Identifier: MIT
// Fuzzes the reading of list files: the input is the bytes of a list file. Each input is written
// to a file and read with readListFile in both count widths (start-up and Open) and in two file
// text encodings (CP932, the default, and UTF-8); a list that reads without failure is written
// back with writeListFile and read again. The text is also taken apart value by value with
// ListFileReader, and the value in the count's place is given to parseListCount.

#include "Printable.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "\nlist file fuzzer: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", printableText(detail).constData());
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char *what, const QString &detail = QString())
{
    if (!ok)
        fail(what, detail);
}

const char *widthName(ListCountWidth width)
{
    return width == ListCountWidth::Open ? "Open" : "start-up";
}

// A quoted value ends at the next double quote; an unquoted one, which cannot begin with one,
// ends at a comma or a line end. So a value never begins with a double quote, and one that holds
// a double quote somewhere holds no comma and no line end.
void checkValue(const QString &value)
{
    check(!value.startsWith(u'"'), "a value begins with a double quote", value);
    if (value.contains(u'"')) {
        check(!value.contains(u',') && !value.contains(u'\r') && !value.contains(u'\n'),
              "a value holds a double quote and a comma or line end",
              value);
    }
}

// Records what the reader stores and checks the order in which it stores it: WFile, FLine, the
// emptying of the list, then the URLs.
class RecordingTarget : public ListFileTarget
{
public:
    std::optional<QString> wfile;
    std::optional<QString> fline;
    bool cleared = false;
    QStringList urls;

    void setWFile(const QString &value) override
    {
        check(!wfile && !fline && !cleared, "WFile stored twice or after a later value");
        checkValue(value);
        wfile = value;
    }
    void setFLine(const QString &value) override
    {
        check(wfile && !fline && !cleared, "FLine stored out of order");
        checkValue(value);
        fline = value;
    }
    void clearUrls() override
    {
        check(fline && !cleared, "the list emptied out of order");
        cleared = true;
    }
    void appendUrl(const QString &url) override
    {
        check(cleared, "a URL appended before the list was emptied");
        checkValue(url);
        urls.append(url);
        check(urls.size() <= kMaxListItems, "more URLs stored than a list can hold");
    }
};

struct Outcome
{
    RecordingTarget stored;
    std::optional<ListFileError::Kind> failure;
    QString detail;
};

Outcome read(const QString &path, const TextCodec &codec, ListCountWidth width)
{
    Outcome out;
    try {
        readListFile(path, codec, width, out.stored);
    } catch (const ListFileError &error) {
        out.failure = error.kind();
        out.detail = error.detail();
    } catch (const std::exception &error) {
        fail("readListFile threw something other than ListFileError", QString(error.what()));
    } catch (...) {
        fail("readListFile threw something other than ListFileError");
    }

    const RecordingTarget &s = out.stored;
    if (!out.failure) {
        check(s.wfile && s.fline && s.cleared, "a read that did not fail stored no whole list");
        return out;
    }
    switch (*out.failure) {
    case ListFileError::Kind::CannotOpen:
        fail("CannotOpen for a file that is there");
    case ListFileError::Kind::CannotWrite:
        fail("CannotWrite from reading");
    case ListFileError::Kind::TooLarge:
        fail("TooLarge for an input far below the cap");
    case ListFileError::Kind::WFileHasQuote:
    case ListFileError::Kind::FLineHasQuote:
        fail("a refusal to save from reading");
    case ListFileError::Kind::EndsEarly:
        break;
    case ListFileError::Kind::CountNotNumber:
    case ListFileError::Kind::CountTooLarge:
        // The start-up empties the list before it converts the count, Open only after.
        check(s.fline.has_value(), "a count failure before FLine was read");
        check(s.cleared == (width == ListCountWidth::StartUp),
              "the list emptied (or not) contrary to the count width",
              QString::fromLatin1(widthName(width)));
        check(s.urls.isEmpty(), "URLs stored although the count failed");
        if (*out.failure == ListFileError::Kind::CountNotNumber)
            check(!out.detail.trimmed().isEmpty(), "a blank count read as not a number");
        break;
    }
    return out;
}

QString describe(const Outcome &o)
{
    QString text
        = o.failure ? QStringLiteral("failure %1").arg(int(*o.failure)) : QStringLiteral("read");
    text += QStringLiteral(", %1 URLs").arg(o.stored.urls.size());
    return text;
}

// A value as it comes back once written in `codec` and read again: a character the encoding
// cannot hold comes back as "?", and a value is cut at a double quote in it (values are written
// between double quotes as they are; a URL's double quotes are written as %22 before this). The
// value is encoded after an opening quote, as in the file, so that a U+FEFF at its start is not
// taken for a byte-order mark.
QString heldAs(const TextCodec &codec, const QString &value)
{
    const QString held = codec.decode(codec.encode(QChar(u'"') + value)).sliced(1);
    return held.first(held.indexOf(u'"') < 0 ? held.size() : held.indexOf(u'"'));
}

void checkRoundTrip(const Outcome &first, const TextCodec &codec, const QString &path)
{
    const RecordingTarget &s = first.stored;
    // An output path or a title with a double quote cannot be written back: Save refuses it
    // and leaves the file as it was.
    const bool refused = s.wfile->contains(u'"') || s.fline->contains(u'"');
    auto contents = [&path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    const std::optional<QByteArray> before = contents();
    try {
        writeListFile(path, *s.wfile, *s.fline, s.urls, codec);
        check(!refused, "a value with a double quote was written");
    } catch (const ListFileError &error) {
        const ListFileError::Kind expected = s.wfile->contains(u'"')
                                                 ? ListFileError::Kind::WFileHasQuote
                                                 : ListFileError::Kind::FLineHasQuote;
        check(refused && error.kind() == expected,
              "writing a list back failed",
              QString(error.what()));
        check(contents() == before, "a refused save changed the file");
        return;
    }
    const Outcome again = read(path, codec, ListCountWidth::StartUp);
    check(!again.failure, "a list written back does not read", describe(again));
    // Written bytes that are valid UTF-8 too (beyond ASCII, and not half-width katakana alone)
    // read back as UTF-8, as a list written by hand would: the values are then others.
    if (const std::optional<QByteArray> written = contents();
        written && codec.decodeFileText(*written) != codec.decode(*written))
        return;
    check(*again.stored.wfile == heldAs(codec, *s.wfile),
          "WFile changed on the way through a file",
          *s.wfile + QStringLiteral(" -> ") + *again.stored.wfile);
    check(*again.stored.fline == heldAs(codec, *s.fline),
          "FLine changed on the way through a file",
          *s.fline + QStringLiteral(" -> ") + *again.stored.fline);
    check(again.stored.urls.size() == s.urls.size(),
          "the number of URLs changed on the way through a file");
    for (qsizetype i = 0; i < s.urls.size(); ++i) {
        check(again.stored.urls[i]
                  == heldAs(codec, QString(s.urls[i]).replace(u'"', QStringLiteral("%22"))),
              "a URL changed on the way through a file",
              s.urls[i] + QStringLiteral(" -> ") + again.stored.urls[i]);
    }
}

// Start-up (32-bit count, then the list limit) and Open (16-bit count) read the same values; they
// differ only in when the list is emptied and in a count below -32,768, which the start-up reads
// as an empty list and Open refuses.
void checkWidthsAgree(const Outcome &startUp, const Outcome &open)
{
    check(startUp.stored.wfile == open.stored.wfile, "WFile differs between the count widths");
    check(startUp.stored.fline == open.stored.fline, "FLine differs between the count widths");
    const bool hugeNegativeCount = !startUp.failure && startUp.stored.urls.isEmpty()
                                   && open.failure == ListFileError::Kind::CountTooLarge;
    if (hugeNegativeCount)
        return;
    check(startUp.failure == open.failure && startUp.stored.urls == open.stored.urls,
          "the count widths read different lists",
          QStringLiteral("start-up: ") + describe(startUp) + QStringLiteral("; Open: ")
              + describe(open));
}

struct CountResult
{
    std::optional<qint64> value;
    std::optional<ListFileError::Kind> failure;
};

CountResult count(const QString &text, qint64 minimum, qint64 maximum)
{
    CountResult out;
    try {
        out.value = parseListCount(text, minimum, maximum);
        check(*out.value >= minimum && *out.value <= maximum,
              "parseListCount returned a count outside its range",
              text);
    } catch (const ListFileError &error) {
        out.failure = error.kind();
        check(error.kind() == ListFileError::Kind::CountNotNumber
                  || error.kind() == ListFileError::Kind::CountTooLarge,
              "parseListCount failed with a kind other than the two count failures",
              text);
        check(error.detail() == text, "the count failure does not carry the count's text", text);
    } catch (...) {
        fail("parseListCount threw something other than ListFileError", text);
    }
    return out;
}

// The ranges of the two count widths and one inside both, narrowest first: a count that fits a
// range fits every wider one with the same value, and whether a text is a number at all does not
// depend on the range.
void checkCount(const QString &text)
{
    const CountResult none = count(text, 0, 0);
    const CountResult open
        = count(text, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    const CountResult startUp
        = count(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    const CountResult *ranges[] = {&none, &open, &startUp};
    for (int i = 0; i + 1 < 3; ++i) {
        const CountResult &narrow = *ranges[i];
        const CountResult &wide = *ranges[i + 1];
        if (narrow.value)
            check(wide.value == narrow.value, "a wider range reads the count differently", text);
        check((narrow.failure == ListFileError::Kind::CountNotNumber)
                  == (wide.failure == ListFileError::Kind::CountNotNumber),
              "whether a count is a number depends on the range",
              text);
        if (wide.failure == ListFileError::Kind::CountTooLarge)
            check(narrow.failure == ListFileError::Kind::CountTooLarge,
                  "a count too large for a wide range fits a narrower one",
                  text);
    }
    if (text.trimmed().isEmpty())
        check(none.value == 0, "a blank count is not 0", text);

    const CountResult padded = count(QStringLiteral("  ") + text + QStringLiteral(" "),
                                     std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max());
    check(padded.value == startUp.value && padded.failure == startUp.failure,
          "blanks around a count change it",
          text);
}

// Takes the whole text apart value by value. Every value takes at least one character, so the
// reader runs out after at most as many values as the text has characters.
void checkReader(const QString &text)
{
    ListFileReader reader(text);
    for (qsizetype values = 0;; ++values) {
        check(values <= text.size(), "ListFileReader keeps giving values past the text's end");
        QString value;
        try {
            value = reader.readValue();
        } catch (const ListFileError &error) {
            check(error.kind() == ListFileError::Kind::EndsEarly,
                  "ListFileReader failed with a kind other than EndsEarly");
            return;
        } catch (...) {
            fail("ListFileReader threw something other than ListFileError");
        }
        checkValue(value);
        if (values == 2) // where a list file has its count
            checkCount(value);
    }
}

// One temporary folder for the whole run; the input goes to the same file every time.
struct Files
{
    Files()
    {
        if (!dir.isValid())
            fail("no temporary folder", dir.errorString());
        input = dir.filePath(QStringLiteral("input.mvl"));
        written = dir.filePath(QStringLiteral("written.mvl"));
    }
    QTemporaryDir dir;
    QString input;
    QString written;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static Files f;
    {
        QFile file(f.input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            fail("cannot write the input file", file.errorString());
    }

    static const TextCodec cp932(TextCodec::kDefaultName);
    static const TextCodec utf8("UTF-8");
    for (const TextCodec *codec : {&cp932, &utf8}) {
        const Outcome startUp = read(f.input, *codec, ListCountWidth::StartUp);
        const Outcome open = read(f.input, *codec, ListCountWidth::Open);
        checkWidthsAgree(startUp, open);
        if (!startUp.failure)
            checkRoundTrip(startUp, *codec, f.written);
    }
    checkReader(cp932.decode(bytes));
    return 0;
}
