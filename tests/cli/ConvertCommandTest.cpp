// SPDX-License-Identifier: MIT
// morvane-cli convert: one page from a file or standard input, decoded as a fetched page is, then
// converted; the real binary's standard output is compared byte for byte.
#include "CliTool.h"
#include "base/TextCodec.h"
#include "run/Df.h"
#include "support/CountingPump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the convert command on chosen bytes and compares what it writes with a result worked out in
// the test. encoded() makes the bytes of a page, a ToolSetup takes input, locale and environment
// to runTool, and converted() builds the expected bytes by calling HtmlToText and TextCodec
// directly. The tests therefore check how the tool reads, decodes and writes a page, and take the
// rules of the conversion to text as given. The later ones check exit code and message when a page
// cannot be read, is too large or has nowhere to go.
QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    // Which encodings Qt knows beyond the Unicode ones depends on how it was built. Without this
    // check an unknown name would show up later as a puzzling difference in the output.
    EXPECT_TRUE(encoder.isValid()) << encoding;
    return encoder.encode(text);
}

// What convert must write for a page whose text (after decoding) is `page`: by default what a
// pipe gets under the tests' locale (ja_JP.UTF-8), UTF-8 with LF.
QByteArray converted(const QString &page, const QByteArray &codepage = "UTF-8", bool crlf = false)
{
    CountingPump pump;
    QString text = Df::HtmlToText(page, pump);
    // Line ends are changed in the text, before encoding. In UTF-16LE a CR LF is the bytes 0D 00
    // 0A 00, so a search for 0D 0A in the encoded result would miss it. A lone CR or LF is left as
    // it is.
    if (!crlf)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return TextCodec(codepage).encode(text);
}

// Holds line ends of all three kinds (CR LF, LF and CR), a tab, a double space, an entity and a
// run of blank lines. The cases below encode it in UTF-8, windows-31j and EUC-JP, so text added
// here must exist in all of them.
const QString kJapanese = QStringLiteral(
    "<html><head><title>題名</title></head>\r\n<body>\n<p>日本語の  ページ\t本文</p>\r"
    "<p>二行目 &amp; 記号「ー・」</p>\r\n\r\n\r\n<p>終わり</p></body></html>");

// bytes is what the tool reads and pageText what it must make of them. Giving both separately lets
// a wrongly chosen charset show up as a difference.
struct ConvertCase
{
    const char *name;
    QByteArray bytes;
    QStringList options;
    QString pageText; // the page as it must be decoded
    bool viaStandardInput;
    QByteArray codepage; // MORVANE_CODEPAGE; empty: the default, CP932
};

// How the text leaves convert.
struct Destination
{
    const char *name;
    bool toFile; // --output FILE, else standard output
};

class ConvertCommand : public testing::TestWithParam<ConvertCase>
{
protected:
    // Holds the page and the output file of one test, and is deleted with its contents when the
    // fixture goes.
    QTemporaryDir m_work;
};

// Standard output carries the locale's encoding with LF, whatever MORVANE_CODEPAGE says; a file
// given by --output the file text encoding with CR LF, as the run's output file.
TEST_P(ConvertCommand, WritesThePagesTextToStandardOutputOrAFile)
{
    const ConvertCase &c = GetParam();
    for (const Destination destination : {Destination{"standard output", false},
                                          Destination{"a file", true},
                                          Destination{"-o -", false}}) {
        SCOPED_TRACE(destination.name);
        ToolSetup setup;
        QStringList arguments = {QStringLiteral("convert")};
        if (c.viaStandardInput) {
            setup.input = c.bytes;
        } else {
            // The name of the case becomes part of the file name, so it must not hold a slash: the
            // folder that would imply does not exist.
            const QString page = m_work.filePath(QStringLiteral("ページ %1.html").arg(c.name));
            writeBytes(page, c.bytes);
            arguments << page;
        }
        arguments += c.options;
        const QString file = m_work.filePath(QStringLiteral("出力 %1.txt").arg(c.name));
        // The third destination is told from the first by its name, so the text "-o -" here and in
        // the list above must stay the same, or the "-o-" argument is no longer passed.
        if (destination.toFile)
            arguments << QStringLiteral("-o") << file;
        else if (QByteArray(destination.name) == "-o -")
            arguments << QStringLiteral("-o-");
        // Set for all three destinations, though it should matter to the file alone: the output
        // expected on standard output below is UTF-8 in each case.
        if (!c.codepage.isEmpty())
            setup.environment << QStringLiteral("MORVANE_CODEPAGE=")
                                     + QString::fromLatin1(c.codepage);

        const ToolResult result = runTool(arguments, setup);
        EXPECT_EQ(result.exitCode, 0) << result.errText().toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.errText().toStdString();
        // With a file as destination, standard output has to stay empty, and the file holds CR LF
        // in the codepage of the case, or in the codec's default where the case names none.
        if (destination.toFile) {
            EXPECT_TRUE(result.out.isEmpty());
            EXPECT_EQ(
                readFileBytes(file),
                converted(c.pageText,
                          c.codepage.isEmpty() ? QByteArray(TextCodec::kDefaultName) : c.codepage,
                          true));
            // The next destination is standard output again, where the check is that this file
            // does not exist.
            QFile::remove(file);
        } else {
            EXPECT_EQ(result.out, converted(c.pageText));
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        EXPECT_EQ(result.tmpLeftovers, QStringList());
    }
}

// The locale chooses the encoding of what goes to a terminal or a pipe; --codepage and --crlf
// override it (the old CP932 with CR LF among them).
TEST(ConvertLocale, StandardOutputFollowsTheLocaleUnlessTheOptionsSayOtherwise)
{
    const QString page = QStringLiteral("<p>日本語</p>\r\n<p>二行目 ~ ¥</p>");
    // locale, options and environment go to the tool; codepage and crlf are handed to converted()
    // for the expected bytes. The row with --codepage=EUC-JP runs under the C locale, so that
    // encoding can come from the option alone.
    const struct
    {
        const char *name;
        QString locale;
        QStringList options;
        QStringList environment;
        QByteArray codepage;
        bool crlf;
    } cases[] = {
        {"C.UTF-8", QStringLiteral("C.UTF-8"), {}, {}, "UTF-8", false},
        {"the C locale's ASCII becomes UTF-8", QStringLiteral("C"), {}, {}, "UTF-8", false},
        {"English in UTF-8", QStringLiteral("en_US.UTF-8"), {}, {}, "UTF-8", false},
        {"EUC-JP by the locale's name", QStringLiteral("ja_JP.eucJP"), {}, {}, "EUC-JP", false},
        {"MORVANE_CODEPAGE is for files",
         QStringLiteral("C.UTF-8"),
         {},
         {QStringLiteral("MORVANE_CODEPAGE=EUC-JP")},
         "UTF-8",
         false},
        {"--codepage and --crlf: the old bytes",
         QStringLiteral("C.UTF-8"),
         {QStringLiteral("--codepage"), QStringLiteral("windows-31j"), QStringLiteral("--crlf")},
         {},
         TextCodec::kDefaultName,
         true},
        {"--crlf alone", QStringLiteral("C.UTF-8"), {QStringLiteral("--crlf")}, {}, "UTF-8", true},
        {"--codepage=EUC-JP",
         QStringLiteral("C"),
         {QStringLiteral("--codepage=EUC-JP")},
         {},
         "EUC-JP",
         false},
        // Two bytes a line end: the pairs go from the text, not from its bytes.
        {"--codepage UTF-16LE",
         QStringLiteral("C.UTF-8"),
         {QStringLiteral("--codepage"), QStringLiteral("UTF-16LE")},
         {},
         "UTF-16LE",
         false},
    };
    for (const auto &c : cases) {
        ToolSetup setup;
        setup.input = page.toUtf8();
        setup.locale = c.locale;
        setup.environment = c.environment;
        const ToolResult result
            = runTool(QStringList{QStringLiteral("convert")} + c.options, setup);
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.errText().toStdString();
        EXPECT_EQ(result.out, converted(page, c.codepage, c.crlf)) << c.name;
    }
}

// U+FEFF in UTF-8.
const QByteArray kBom = "\xEF\xBB\xBF";

// After the name come bytes, options, pageText, viaStandardInput and codepage. Where a meta tag is
// put before the page, pageText has it too, since it is decoded with the rest. The byte-order mark
// is not in pageText, so decoding has to take it off. The "-" among the options is the path
// argument that names standard input.
INSTANTIATE_TEST_SUITE_P(
    Cli,
    ConvertCommand,
    testing::Values(
        ConvertCase{"utf8", kJapanese.toUtf8(), {}, kJapanese, false, {}},
        ConvertCase{"utf8 from standard input", kJapanese.toUtf8(), {}, kJapanese, true, {}},
        ConvertCase{"utf8 from -", kJapanese.toUtf8(), {"-"}, kJapanese, true, {}},
        ConvertCase{
            "shift_jis named by meta",
            encoded("windows-31j", QStringLiteral("<meta charset=\"Shift_JIS\">") + kJapanese),
            {},
            QStringLiteral("<meta charset=\"Shift_JIS\">") + kJapanese,
            false,
            {}},
        ConvertCase{"shift_jis named by meta, from standard input",
                    encoded("windows-31j",
                            QStringLiteral("<meta http-equiv=\"Content-Type\" "
                                           "content=\"text/html; charset=shift_jis\">")
                                + kJapanese),
                    {},
                    QStringLiteral("<meta http-equiv=\"Content-Type\" "
                                   "content=\"text/html; charset=shift_jis\">")
                        + kJapanese,
                    true,
                    {}},
        // The meta is wrong about the bytes; --charset wins over it, as a header would.
        ConvertCase{"euc-jp forced",
                    encoded("EUC-JP", QStringLiteral("<meta charset=\"utf-8\">") + kJapanese),
                    {"--charset", "EUC-JP"},
                    QStringLiteral("<meta charset=\"utf-8\">") + kJapanese,
                    false,
                    {}},
        ConvertCase{"euc-jp forced, from standard input",
                    encoded("EUC-JP", kJapanese),
                    {"--charset=euc-jp"},
                    kJapanese,
                    true,
                    {}},
        // A byte-order mark wins over everything, --charset too.
        ConvertCase{"utf8 with a byte-order mark",
                    kBom + kJapanese.toUtf8(),
                    {"--charset", "shift_jis"},
                    kJapanese,
                    false,
                    {}},
        ConvertCase{"utf8 output", kJapanese.toUtf8(), {}, kJapanese, false, "UTF-8"},
        ConvertCase{"euc-jp output", kJapanese.toUtf8(), {}, kJapanese, true, "EUC-JP"},
        ConvertCase{"empty page", {}, {}, {}, true, {}},
        ConvertCase{"a lone < swallows the rest",
                    "text <unclosed\r\nrest",
                    {},
                    "text <unclosed\r\nrest",
                    false,
                    {}}),
    [](const auto &info) { return caseName(info.param.name); });

TEST(ConvertLargePage, TensOfMegabytesFromStandardInputAndFromAFile)
{
    const QString block = QStringLiteral(
        "<div class=\"row\">\r\n  <span>行 %1: 日本語のテキスト</span>\t<b>bold</b>\n</div>\r\n");
    QString page;
    // size() counts UTF-16 units and not bytes. The UTF-8 form is larger because each Japanese
    // character takes three bytes, but stays well under the 64 MiB at which convert refuses a
    // page.
    for (int i = 0; page.size() < 12 * 1024 * 1024; ++i)
        page += block.arg(i);
    const QByteArray bytes = page.toUtf8(); // about 20 MB
    const QByteArray expected = converted(page);

    ToolSetup setup;
    setup.input = bytes;
    const ToolResult fromInput = runTool({QStringLiteral("convert")}, setup);
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.errText().toStdString();
    // Comparing the sizes first gives a short hint of what went wrong. The contents are compared
    // inside EXPECT_TRUE, since a failed EXPECT_EQ would print arrays of many megabytes.
    EXPECT_EQ(fromInput.out.size(), expected.size());
    EXPECT_TRUE(fromInput.out == expected);

    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("large.html"));
    writeBytes(file, bytes);
    const ToolResult fromFile = runTool({QStringLiteral("convert"), file});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.errText().toStdString();
    EXPECT_TRUE(fromFile.out == expected);
}

TEST(ConvertUnreadable, SaysWhichFileAndPrintsNothing)
{
    QTemporaryDir work;
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        {"missing", work.filePath(QStringLiteral("ない ファイル.html"))},
        {"a folder", work.path()},
    };
    for (const auto &c : cases) {
        const ToolResult result = runTool({QStringLiteral("convert"), c.path});
        // 3 is the exit code for a page that cannot be read, here and for one that is too large;
        // an output that cannot be written gives 2. The count of line breaks below holds the
        // message to a single line.
        EXPECT_EQ(result.exitCode, 3) << c.name;
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        EXPECT_TRUE(result.errText().contains(c.path))
            << c.name << ": " << result.errText().toStdString();
        EXPECT_EQ(result.errText().count(u'\n'), 1) << c.name;
    }
}

TEST(ConvertTooLarge, APageOverTheFetchCapIsRefusedByName)
{
    QTemporaryDir work;
    const QString sparse = work.filePath(QStringLiteral("大きな ページ.html"));
    writeBytes(sparse, "<p>start</p>");
    // Growing the file by resize need not write the added bytes, so on a file system with sparse
    // files it takes hardly any space. The size is 67108864 + 1 bytes, one over the cap. If the
    // resize failed, the page would be a few bytes long and be converted, hence the ASSERT.
    ASSERT_TRUE(QFile::resize(sparse, qint64(64) * 1024 * 1024 + 1));
    // /dev/zero has no end and no size that would tell so in advance. The tool has to count while
    // it reads and stop past the cap; reading to the end first would not return.
    const struct
    {
        const char *name;
        QString path;      // empty: standard input
        QString inputFile; // standard input's file
    } cases[] = {
        {"one byte past 64 MiB", sparse, {}},
        {"a device without end", QStringLiteral("/dev/zero"), {}},
        {"standard input without end", {}, QStringLiteral("/dev/zero")},
    };
    for (const auto &c : cases) {
        ToolSetup setup;
        setup.inputFile = c.inputFile;
        QStringList arguments{QStringLiteral("convert")};
        if (!c.path.isEmpty())
            arguments << c.path;
        const ToolResult result = runTool(arguments, setup);
        EXPECT_EQ(result.exitCode, 3) << c.name;
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        const QString err = result.errText();
        // Standard input has no path to show, so the message must call it 標準入力.
        EXPECT_TRUE(err.contains(c.path.isEmpty() ? QStringLiteral("標準入力") : c.path))
            << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("64 MiB"))) << c.name << ": " << err.toStdString();
        EXPECT_EQ(err.count(u'\n'), 1) << c.name;
    }
}

} // namespace

namespace {

// A file given by --output that cannot be written: nothing is printed or left, and the message
// names the path and why.
TEST(ConvertOutputFile, ThatCannotBeWrittenIsNamedWithItsReason)
{
    QTemporaryDir work;
    const struct
    {
        const char *name;
        QString path;
        // What the message must say right after the path. For the missing folder it is the
        // system's own error text, for the folder a sentence of the tool.
        QString reason;
    } cases[] = {
        {"a missing folder",
         work.filePath(QStringLiteral("ない/out.txt")),
         QStringLiteral("No such file or directory")},
        {"a folder", work.path(), QStringLiteral("普通のファイルではありません")},
    };
    for (const auto &c : cases) {
        ToolSetup setup;
        // A page that converts without trouble, so the exit code 2 can come from the output alone.
        setup.input = "<p>text</p>";
        const ToolResult result
            = runTool({QStringLiteral("convert"), QStringLiteral("-o"), c.path}, setup);
        EXPECT_EQ(result.exitCode, 2) << c.name;
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        EXPECT_TRUE(result.errText().startsWith(
            QStringLiteral("「") + c.path + QStringLiteral("」に書き込めません: ") + c.reason))
            << c.name << ": " << result.errText().toStdString();
        // In the second case the output path is this very folder. An empty listing shows that it
        // is still there, that the missing folder was not created and that no partial or temporary
        // file stayed behind.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList())
            << c.name;
    }
}

} // namespace
