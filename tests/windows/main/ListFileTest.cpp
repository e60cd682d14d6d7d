// SPDX-License-Identifier: MIT
#include "lists/ListFile.h"
#include "base/TextCodec.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the reading and writing of list files below the window, with a target that merely records
// what the reader hands over. The target starts with old values, so a test can tell a part that
// was never delivered from one that was delivered empty. A table of file contents is run through
// readListFile under both the start-up's and Open's count rules, comparing the recorded values and
// the kind of failure. Further tests cover paths that cannot be opened, the choice of text
// encoding, a round trip with writeListFile, and the parsing of the count alone.
class RecordingTarget : public ListFileTarget
{
public:
    QString wfile = QStringLiteral("old-wfile");
    QString fline = QStringLiteral("old-fline");
    QStringList urls{QStringLiteral("old-url")};
    void setWFile(const QString &value) override { wfile = value; }
    void setFLine(const QString &value) override { fline = value; }
    // Clearing is a call of its own, apart from appending. An empty list after a read therefore
    // means the reader cleared it, while old-url means it never got that far.
    void clearUrls() override { urls.clear(); }
    void appendUrl(const QString &url) override { urls << url; }
};

// One file content with the results expected under both sets of rules. Path and title are shared
// because the rules differ only from the count on.
struct ReadCase
{
    const char *name;
    QByteArray bytes;
    // What the reader leaves, by the start-up's rules and by Open's.
    QString wfile;
    QString fline;
    // The two lists differ when a count is present but refused: the start-up has already emptied
    // the list by then, while Open still holds the old one. If the file ends before the count,
    // both keep the old list.
    QStringList startUpUrls;
    QStringList openUrls;
    // No value means the read must finish without throwing. Count -32769 is such a case for the
    // start-up, which accepts it and reads no URL, while Open reports CountTooLarge.
    std::optional<ListFileError::Kind> startUpError;
    std::optional<ListFileError::Kind> openError;
};

// Must stay equal to the URL a RecordingTarget starts with, since the cases use it to say that the
// list was not touched.
const QString kOld = QStringLiteral("old-url");
using Kind = ListFileError::Kind;

// Values follow each other by commas as well as line ends, which explains the odder cases. In the
// title line "a"b,c the quoted part gives the title a, b is dropped, and c is taken as the next
// value, the count, which then is not a number. In "say "hi" there" no comma follows, so the rest
// of the line is dropped and the count is read from the next line. A count of 2.5 rounds to 2, so
// the third URL stays unread.
std::vector<ReadCase> readCases()
{
    const QStringList ab{"http://a/", "http://b/"};
    return {
        {"two quoted URLs",
         "\"out.txt\"\r\n\"Title\"\r\n2\r\n\"http://a/\"\r\n\"http://b/\"\r\n",
         "out.txt",
         "Title",
         ab,
         ab,
         {},
         {}},
        {"commas inside quotes stay",
         "\"c:\\a,b.txt\"\r\n\"x, y\"\r\n1\r\n\"http://h/?q=1,2\"\r\n",
         "c:\\a,b.txt",
         "x, y",
         {"http://h/?q=1,2"},
         {"http://h/?q=1,2"},
         {},
         {}},
        {"a quote inside a value cuts it; the rest of the line is dropped",
         "\"o\"\r\n\"say \"hi\" there\"\r\n1\r\n\"u\"\r\n",
         "o",
         "say ",
         {"u"},
         {"u"},
         {},
         {}},
        {"a quote then a comma: the text after the comma is the next value",
         "\"o\"\r\n\"a\"b,c\r\n1\r\n\"u\"\r\n",
         "o",
         "a",
         {},
         {kOld},
         Kind::CountNotNumber,
         Kind::CountNotNumber},
        {"unquoted values end at a comma or line end",
         "out.txt\r\nTitle\r\n2\r\nhttp://a/,http://b/\r\n",
         "out.txt",
         "Title",
         ab,
         ab,
         {},
         {}},
        {"blanks before a value are skipped",
         "  \"o\"\r\n   t\r\n  1\r\n   \"u\"\r\n",
         "o",
         "t",
         {"u"},
         {"u"},
         {},
         {}},
        {"empty lines give empty values",
         "\r\n\r\n2\r\n\r\n\"\"\r\n",
         "",
         "",
         {"", ""},
         {"", ""},
         {},
         {}},
        {"empty quoted values", "\"\"\r\n\"\"\r\n0\r\n", "", "", {}, {}, {}, {}},
        {"lone LF and lone CR end lines",
         "\"o\"\n\"t\"\r2\n\"a\"\r\"b\"",
         "o",
         "t",
         {"a", "b"},
         {"a", "b"},
         {},
         {}},
        {"lines after the count are never read",
         "\"o\"\r\n\"t\"\r\n1\r\n\"a\"\r\n\"b\"\r\n",
         "o",
         "t",
         {"a"},
         {"a"},
         {},
         {}},
        {"too few URL lines keep what was read",
         "\"o\"\r\n\"t\"\r\n3\r\n\"a\"\r\n",
         "o",
         "t",
         {"a"},
         {"a"},
         Kind::EndsEarly,
         Kind::EndsEarly},
        {"the file ends before the count",
         "\"o\"\r\n\"t\"\r\n",
         "o",
         "t",
         {kOld},
         {kOld},
         Kind::EndsEarly,
         Kind::EndsEarly},
        {"the file ends before the title line",
         "\"o\"\r\n",
         "o",
         "old-fline",
         {kOld},
         {kOld},
         Kind::EndsEarly,
         Kind::EndsEarly},
        {"an empty file",
         "",
         "old-wfile",
         "old-fline",
         {kOld},
         {kOld},
         Kind::EndsEarly,
         Kind::EndsEarly},
        {"count 0", "\"o\"\r\n\"t\"\r\n0\r\n\"a\"\r\n", "o", "t", {}, {}, {}, {}},
        {"count -1 reads no URL", "\"o\"\r\n\"t\"\r\n-1\r\n\"a\"\r\n", "o", "t", {}, {}, {}, {}},
        {"an empty count reads as 0", "\"o\"\r\n\"t\"\r\n\r\n\"a\"\r\n", "o", "t", {}, {}, {}, {}},
        {"a count with a fraction is rounded, halves to even",
         "\"o\"\r\n\"t\"\r\n2.5\r\n\"a\"\r\n\"b\"\r\n\"c\"\r\n",
         "o",
         "t",
         {"a", "b"},
         {"a", "b"},
         {},
         {}},
        {"a count that is not a number",
         "\"o\"\r\n\"t\"\r\nmany\r\n\"a\"\r\n",
         "o",
         "t",
         {},
         {kOld},
         Kind::CountNotNumber,
         Kind::CountNotNumber},
        {"a quoted count", "\"o\"\r\n\"t\"\r\n\"1\"\r\n\"a\"\r\n", "o", "t", {"a"}, {"a"}, {}, {}},
        {"count 32767 with too few lines",
         "\"o\"\r\n\"t\"\r\n32767\r\n\"a\"\r\n",
         "o",
         "t",
         {"a"},
         {"a"},
         Kind::EndsEarly,
         Kind::EndsEarly},
        {"count 32768",
         "\"o\"\r\n\"t\"\r\n32768\r\n\"a\"\r\n",
         "o",
         "t",
         {},
         {kOld},
         Kind::CountTooLarge,
         Kind::CountTooLarge},
        {"count 2147483648",
         "\"o\"\r\n\"t\"\r\n2147483648\r\n",
         "o",
         "t",
         {},
         {kOld},
         Kind::CountTooLarge,
         Kind::CountTooLarge},
        {"count -32769 is outside Open's range only",
         "\"o\"\r\n\"t\"\r\n-32769\r\n",
         "o",
         "t",
         {},
         {kOld},
         {},
         Kind::CountTooLarge},
    };
}

class ListFileRead : public ::testing::Test
{
protected:
    // Writes to one fixed name, so each call replaces the file of the call before and the returned
    // path is the same every time.
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("list.mvl"));
        QFile file(path);
        // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(ListFileRead, FollowsTheReadingRules)
{
    const TextCodec codec("windows-31j");
    for (const ReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.bytes);
        // The same file is read under both widths, each time into a new target, so one read cannot
        // hide what the other left out.
        for (ListCountWidth width : {ListCountWidth::StartUp, ListCountWidth::Open}) {
            const bool startUp = width == ListCountWidth::StartUp;
            SCOPED_TRACE(startUp ? "start-up" : "open");
            RecordingTarget target;
            // Stays empty if the read throws nothing, and so compares equal to an expectation of
            // no failure.
            std::optional<Kind> error;
            try {
                readListFile(path, codec, width, target);
            } catch (const ListFileError &e) {
                error = e.kind();
            }
            EXPECT_EQ(error, startUp ? c.startUpError : c.openError);
            // The values are compared after a failure as well, since the reader passes on each
            // part as it goes and does not take back what came before the failure.
            EXPECT_EQ(target.wfile, c.wfile);
            EXPECT_EQ(target.fline, c.fline);
            EXPECT_EQ(target.urls, startUp ? c.startUpUrls : c.openUrls);
        }
    }
}

TEST_F(ListFileRead, MissingFileChangesNothing)
{
    const TextCodec codec("windows-31j");
    // An empty path, a path wrapped in quotes and a directory must all fail in the same way as a
    // file that does not exist.
    for (const QString &path : {m_dir.filePath(QStringLiteral("none.mvl")),
                                QString(),
                                QStringLiteral("\"") + m_dir.filePath("list.mvl") + "\"",
                                m_dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        RecordingTarget target;
        try {
            readListFile(path, codec, ListCountWidth::StartUp, target);
            // Reached only if the read did not throw. Without it the test would pass when no error
            // came at all.
            ADD_FAILURE() << "no failure";
        } catch (const ListFileError &e) {
            EXPECT_EQ(e.kind(), Kind::CannotOpen);
        }
        EXPECT_EQ(target.wfile, "old-wfile");
        EXPECT_EQ(target.urls, QStringList{kOld});
    }
}

TEST_F(ListFileRead, DecodesTheFileTextEncoding)
{
    const QString japanese = QStringLiteral("日本語のタイトル～");
    QByteArray bytes
        = "\"C:\\出力.txt\"\r\n\"" + japanese.toUtf8() + "\"\r\n1\r\n\"http://例え.jp/\"\r\n";
    const TextCodec cp932("windows-31j");
    // The literal is UTF-8, so it is turned into a QString first and then encoded, which gives the
    // same text in the bytes of the other encoding.
    const QString path = write(cp932.encode(QString::fromUtf8(bytes)));
    RecordingTarget target;
    readListFile(path, cp932, ListCountWidth::StartUp, target);
    EXPECT_EQ(target.wfile, QStringLiteral("C:\\出力.txt"));
    EXPECT_EQ(target.fline, japanese);
    EXPECT_EQ(target.urls, QStringList{QStringLiteral("http://例え.jp/")});

    const TextCodec utf8("UTF-8");
    // Replaces the file behind path, so the read below sees the UTF-8 bytes although path was set
    // by the first write.
    write(bytes);
    RecordingTarget fromUtf8;
    readListFile(path, utf8, ListCountWidth::StartUp, fromUtf8);
    EXPECT_EQ(fromUtf8.fline, japanese);
}

// A list written by hand in UTF-8, with or without a byte-order mark, reads as UTF-8 while the
// file text encoding is CP932; saving writes CP932 again, and a saved list whose title is all
// half-width katakana (bytes that are valid UTF-8 too) reads back as it was saved.
TEST_F(ListFileRead, ReadsAListWrittenInUtf8AndSavesTheFileTextEncoding)
{
    const TextCodec cp932("windows-31j");
    const QString title = QStringLiteral("日本語のタイトル・テスト");
    const QByteArray text
        = "\"/tmp/出力.txt\"\r\n\"" + title.toUtf8() + "\"\r\n1\r\n\"http://例え.jp/\"\r\n";
    for (const QByteArray &bytes : {text, "\xEF\xBB\xBF" + text}) {
        // Only the content without the mark begins with the quote of the first value, which tells
        // the two rounds apart in the trace.
        SCOPED_TRACE(bytes.startsWith('"') ? "no byte-order mark" : "byte-order mark");
        RecordingTarget target;
        // The reader is given CP932 although the bytes are UTF-8, so it has to find out from the
        // content itself that the codec does not apply.
        readListFile(write(bytes), cp932, ListCountWidth::Open, target);
        EXPECT_EQ(target.wfile, QStringLiteral("/tmp/出力.txt"));
        EXPECT_EQ(target.fline, title);
        EXPECT_EQ(target.urls, QStringList{QStringLiteral("http://例え.jp/")});

        const QString saved = m_dir.filePath(QStringLiteral("saved.mvl"));
        writeListFile(saved, target.wfile, target.fline, target.urls, cp932);
        // Both rounds expect the same bytes, made from the text without the mark, so neither the
        // mark nor the UTF-8 form may survive a save.
        EXPECT_EQ(readFileBytes(saved), cp932.encode(QString::fromUtf8(text)));
    }

    const QString saved = m_dir.filePath(QStringLiteral("kana.mvl"));
    // In CP932 each of these katakana is one byte, and pairs of them form valid two-byte UTF-8
    // sequences: C3 BD and C4 B1 would read as ý and ı. A reader that went by valid UTF-8 alone
    // would spoil the title and the path.
    writeListFile(saved, QStringLiteral("ﾃｽﾄｱ.txt"), QStringLiteral("ﾃｽﾄｱ"), {}, cp932);
    // Makes sure the saved bytes really are ambiguous. If they were not valid UTF-8, the checks
    // below would pass without testing anything.
    ASSERT_TRUE(QByteArrayView(readFileBytes(saved)).isValidUtf8());
    RecordingTarget target;
    readListFile(saved, cp932, ListCountWidth::Open, target);
    EXPECT_EQ(target.wfile, QStringLiteral("ﾃｽﾄｱ.txt"));
    EXPECT_EQ(target.fline, QStringLiteral("ﾃｽﾄｱ"));
}

TEST(ListCount, ParsesNumbers)
{
    struct Case
    {
        const char *text;
        // Halves go to the even neighbour, so 0.5 gives 0, 1.5 gives 2 and both 2.5 and -2.5 keep
        // the 2, while 2.51 gives 3. Blank text counts as 0. The whole text must be one finite
        // decimal number, so 12abc, 1 2, inf and 0x10 fail.
        std::optional<qint64> value; // nullopt: a failure
    } cases[] = {
        {"0", 0},           {"", 0},        {"  ", 0},    {" 12 ", 12},     {"+3", 3},
        {"-4", -4},         {"0.5", 0},     {"1.5", 2},   {"2.5", 2},       {"2.51", 3},
        {"-2.5", -2},       {"1e2", 100},   {"abc", {}},  {"12abc", {}},    {"1 2", {}},
        {"inf", {}},        {"nan", {}},    {"0x10", {}}, {"32767", 32767}, {"32768", {}},
        {"-32768", -32768}, {"-32769", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<qint64> got;
        try {
            // Both bounds are inclusive: 32767 and -32768 are returned, and one step beyond either
            // of them throws.
            got = parseListCount(QString::fromLatin1(c.text), -32768, 32767);
        } catch (const ListFileError &) {
        }
        // A throw leaves got empty, so a wrongly accepted text and a wrongly refused number both
        // show up here. The kind of error is not looked at.
        EXPECT_EQ(got, c.value);
    }
}

} // namespace
