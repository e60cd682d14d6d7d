// SPDX-License-Identifier: MIT
#include "CliTool.h"
#include "cli/CommandLineParser.h"
#include "cli/Options.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using Command = CommandLine::Command;

// Feeds argument lists to parseCommandLine and checks the ParsedCommandLine that comes back, its
// error text as well as the fields of its line. A GoodCase row holds one accepted command line and
// the fields expected from it. Later tests parse two spellings of the same request and compare the
// resulting lines with each other, so they need no list of fields, and one of them walks the
// option table itself. The rows are aggregates filled by position, so the order of the members
// here is the order of the values in the table below.
struct GoodCase
{
    // Printed when an expectation fails and turned by caseName into the name of the test, so the
    // rows need names that stay distinct.
    const char *name;
    QStringList arguments;
    Command command;
    QString path;
    // nullopt means the option was not given. An empty string that is present means it was given
    // with an empty value, as "--title=" does for titleLine.
    std::optional<QString> outputPath;
    std::optional<QString> titleLine;
    bool yes;
    int jobs;
    QByteArray charset;
    // Last and with a default, so that a row which says nothing of --failed can stop at charset
    // and still expect nullopt.
    std::optional<QString> failedPath = {};
};

class GoodCommandLines : public testing::TestWithParam<GoodCase>
{};

// The ASSERT ends the test for a refused line at once, so the parser's own message is reported and
// not a run of field mismatches. Fields that GoodCase does not hold, such as urls and quiet, are
// not compared here but in the tests further down.
TEST_P(GoodCommandLines, AreReadAsMeant)
{
    const GoodCase &c = GetParam();
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    ASSERT_EQ(parsed.error, QString()) << c.name;
    EXPECT_EQ(parsed.line.command, c.command);
    EXPECT_EQ(parsed.line.path, c.path);
    EXPECT_EQ(parsed.line.outputPath, c.outputPath);
    EXPECT_EQ(parsed.line.titleLine, c.titleLine);
    EXPECT_EQ(parsed.line.yes, c.yes);
    EXPECT_EQ(parsed.line.jobs, c.jobs);
    EXPECT_EQ(parsed.line.charset, c.charset);
    EXPECT_EQ(parsed.line.failedPath, c.failedPath);
}

// The space and the Japanese letters show that a path arrives whole: an argument is not split
// again at its spaces.
const QString kList = QStringLiteral("リスト ファイル.mvl");

// After the path come outputPath, titleLine, yes, jobs, charset and, in two rows, failedPath.
// "--output=a=b.txt" is cut at the first = only and gives "a=b.txt". "convert" alone leaves the
// path empty while "convert -" keeps "-", so the two stay apart in the result. The row with --help
// among run's options expects an empty path and yes false although both were given before it:
// asking for help leaves nothing of the values already read, and the unknown "--bogus" after it
// raises no error.
INSTANTIATE_TEST_SUITE_P(
    Cli,
    GoodCommandLines,
    testing::Values(
        GoodCase{"run with defaults", {"run", kList}, Command::Run, kList, {}, {}, false, 1, {}},
        GoodCase{
            "options after the path",
            {"run", kList, "--output", "出力 先.txt", "--title", "題名", "--yes", "--jobs", "4"},
            Command::Run,
            kList,
            QStringLiteral("出力 先.txt"),
            QStringLiteral("題名"),
            true,
            4,
            {}},
        GoodCase{"--failed, as a pair and with =",
                 {"run", kList, "--failed", "もう一度 の.mvl", "--failed=-x.mvl"},
                 Command::Run,
                 kList,
                 {},
                 {},
                 false,
                 1,
                 {},
                 QStringLiteral("-x.mvl")},
        GoodCase{"--failed with a value that looks like an option",
                 {"run", "--failed", "--yes", kList},
                 Command::Run,
                 kList,
                 {},
                 {},
                 false,
                 1,
                 {},
                 QStringLiteral("--yes")},
        GoodCase{"options before the path, with =",
                 {"run", "--jobs=64", "--output=a=b.txt", "--title=", kList},
                 Command::Run,
                 kList,
                 QStringLiteral("a=b.txt"),
                 QString(""),
                 false,
                 64,
                 {}},
        GoodCase{"values that look like options",
                 {"run", "--title", "--yes", "--output", "-", kList},
                 Command::Run,
                 kList,
                 QStringLiteral("-"),
                 QStringLiteral("--yes"),
                 false,
                 1,
                 {}},
        GoodCase{"the last of a repeated option",
                 {"run", kList, "--jobs", "2", "--jobs", "3"},
                 Command::Run,
                 kList,
                 {},
                 {},
                 false,
                 3,
                 {}},
        GoodCase{"-- before a path that starts with -",
                 {"run", "--yes", "--", "-list.mvl"},
                 Command::Run,
                 "-list.mvl",
                 {},
                 {},
                 true,
                 1,
                 {}},
        GoodCase{
            "convert from standard input", {"convert"}, Command::Convert, {}, {}, {}, false, 1, {}},
        GoodCase{"convert from -", {"convert", "-"}, Command::Convert, "-", {}, {}, false, 1, {}},
        GoodCase{"convert with a charset",
                 {"convert", "--charset", "EUC-JP", "page.html"},
                 Command::Convert,
                 "page.html",
                 {},
                 {},
                 false,
                 1,
                 "EUC-JP"},
        GoodCase{"--help", {"--help"}, Command::Help, {}, {}, {}, false, 1, {}},
        GoodCase{"-h", {"-h"}, Command::Help, {}, {}, {}, false, 1, {}},
        GoodCase{"help", {"help"}, Command::Help, {}, {}, {}, false, 1, {}},
        GoodCase{"help among a command's options",
                 {"run", kList, "--yes", "--help", "--bogus"},
                 Command::Help,
                 {},
                 {},
                 {},
                 false,
                 1,
                 {}},
        GoodCase{"--version", {"--version"}, Command::Version, {}, {}, {}, false, 1, {}},
        GoodCase{"-o as a pair and joined, the last one wins",
                 {"run", kList, "-o", "first.txt", "-osecond.txt"},
                 Command::Run,
                 kList,
                 QStringLiteral("second.txt"),
                 {},
                 false,
                 1,
                 {}},
        GoodCase{"-o - is a value",
                 {"run", "-o", "-", kList},
                 Command::Run,
                 kList,
                 "-",
                 {},
                 false,
                 1,
                 {}}),
    [](const auto &info) { return caseName(info.param.name); });

// The wget-like parts: URLs among the arguments, -i, -q; the rule that tells a URL from a path.
TEST(WgetLikeCommandLines, UrlsInputFileAndQuiet)
{
    // The list path stands between the two URLs, yet path holds the list alone and urls keeps the
    // others in the order given. The scheme in capitals counts as a URL too and is stored as
    // typed.
    const ParsedCommandLine parsed = parseCommandLine({"run",
                                                       "-q",
                                                       "https://a.example/1",
                                                       kList,
                                                       "-i",
                                                       "-",
                                                       "HTTP://b.example/2",
                                                       "-o",
                                                       "out.txt"});
    ASSERT_EQ(parsed.error, QString());
    EXPECT_EQ(parsed.line.path, kList);
    EXPECT_EQ(parsed.line.urls, QStringList({"https://a.example/1", "HTTP://b.example/2"}));
    EXPECT_EQ(parsed.line.inputFile, QStringLiteral("-"));
    EXPECT_TRUE(parsed.line.quiet);
    EXPECT_EQ(parseCommandLine({"run", "-ilist.txt", "-o", "o"}).line.inputFile,
              QStringLiteral("list.txt"));
    // A URL is enough for run: with one among the arguments the line is accepted without a list
    // path.
    EXPECT_EQ(parseCommandLine({"run", "http://x/", "--output=o"}).error, QString());

    const struct
    {
        const char *argument;
        bool url;
    } cases[] = {
        {"http://example.org/a", true},
        {"svn+ssh://host/x", true},
        {"x-y.z://h", true},
        {"list.mvl", false},
        {"./http://not-a-url", false},
        {"://nothing", false},
        {"1http://h", false},
        {"ひらがな://h", false},
        {"C:\\out\\list.mvl", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikeUrl(QString::fromUtf8(c.argument)), c.url) << c.argument;
}

// The command line as getopt_long reads it: short options run together, the first one that takes
// a value taking the rest of the argument or the next one; long names cut to a start that names
// one option alone; "--" ending the options. Each line reads as the line it spells out in full.
TEST(GetoptConventions, ReadAsTheLineSpelledOutInFull)
{
    // Both spellings go through the parser. In "-qoout.txt" the q is a flag, then o takes the
    // rest, "out.txt"; in "-oq" the o comes first, so q is its value and quiet stays off. "--ret"
    // is long enough to mean --retries, whereas "--re" would fit --render and --resume as well.
    // Repeating a flag, as in "-qqq", is the same as giving it once.
    const struct
    {
        const char *name;
        QStringList arguments;
        QStringList inFull;
    } cases[] = {
        {"-qo out.txt",
         {"run", "-qo", "out.txt", "a.mvl"},
         {"run", "-q", "-o", "out.txt", "a.mvl"}},
        {"-qi list.txt",
         {"run", "-qi", "list.txt", "-o", "o"},
         {"run", "--quiet", "--input-file", "list.txt", "-o", "o"}},
        {"-qoout.txt", {"run", "a.mvl", "-qoout.txt"}, {"run", "a.mvl", "-q", "-o", "out.txt"}},
        {"-qo-: the value is taken as it stands",
         {"run", "a.mvl", "-qo-"},
         {"run", "a.mvl", "-q", "--output=-"}},
        {"-qqq", {"run", "a.mvl", "-qqq"}, {"run", "a.mvl", "-q"}},
        {"-oq: the rest is -o's value", {"run", "a.mvl", "-oq"}, {"run", "a.mvl", "-o", "q"}},
        {"-qh asks for the help", {"run", "a.mvl", "-qh", "--bogus"}, {"--help"}},
        {"starts of long names",
         {"run", "--out", "o.txt", "--ret=5", "--per", "3", "--ti=T", "--jo", "2", "a.mvl"},
         {"run",
          "--output",
          "o.txt",
          "--retries",
          "5",
          "--per-host",
          "3",
          "--title",
          "T",
          "--jobs",
          "2",
          "a.mvl"}},
        {"starts of flags",
         {"run", "a.mvl", "--y", "--qu", "--rob", "--res"},
         {"run", "a.mvl", "--yes", "--quiet", "--robots", "--resume"}},
        {"starts of convert's options",
         {"convert", "--ch", "euc-jp", "--co=utf-8", "--cr", "--te", "full", "p.html"},
         {"convert",
          "--charset",
          "euc-jp",
          "--codepage",
          "utf-8",
          "--crlf",
          "--text",
          "full",
          "p.html"}},
        {"a start of help", {"run", "a.mvl", "--he"}, {"--help"}},
        {"a start of version before the command", {"--vers"}, {"--version"}},
        {"a start of help before the command", {"--h"}, {"--help"}},
        {"-- ends the options", {"run", "-q", "--", "-qo"}, {"run", "--quiet", "./-qo"}},
        {"-- before a value-looking URL",
         {"run", "-o", "o", "--", "http://h/--yes"},
         {"run", "--output=o", "http://h/--yes"}},
        {"a value after -- stays a value",
         {"run", "a.mvl", "--title", "--"},
         {"run", "a.mvl", "--title=--"}},
    };
    for (const auto &c : cases) {
        // Adds the row's name to a failure inside this pass, including the two ASSERTs, which
        // print no name themselves.
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_EQ(parsed.error, QString());
        // The full spelling has to be accepted too. Without the check after it, a slip in that
        // column would show up as two unequal lines and hide the parser's message.
        ParsedCommandLine inFull = parseCommandLine(c.inFull);
        ASSERT_EQ(inFull.error, QString());
        // A path that starts with - cannot be written without "--", so that row's full spelling
        // says "./-qo". Taking off the first two characters leaves "-qo", the path the other line
        // must hold. This is why inFull is not const.
        if (inFull.line.path.startsWith(QStringLiteral("./")))
            inFull.line.path.remove(0, 2);
        EXPECT_TRUE(parsed.line == inFull.line) << c.arguments.join(u' ').toStdString();
    }
}

// A good value for an option of each kind, and what its field holds afterwards.
QString goodValue(const Options::Option &option)
{
    // The value must be one the parser accepts for the kind, and it must differ from the option's
    // default, or the test below would see no change in the parsed line. For a whole number the
    // top of the option's range is used.
    switch (option.kind) {
    case Options::Kind::WholeNumber:
        return QString::number(option.high);
    case Options::Kind::Seconds:
        return QStringLiteral("1.5");
    case Options::Kind::TextMode:
        return QStringLiteral("full");
    case Options::Kind::PageCharset:
        return QStringLiteral("euc-jp");
    case Options::Kind::Codepage:
        return QStringLiteral("utf-8");
    // Serves the kinds not listed above. It starts with -, and holds a space and an =, so it also
    // shows that a value is not mistaken for an option and that "--name=-v a=b" is cut at its
    // first = only.
    default:
        return QStringLiteral("-v a=b");
    }
}

// Every option that takes a value, of each command: "--name value", "--name=value", the shortest
// start of its name that names it alone, and the short letter as "-x value" and "-xvalue", all
// read the same, and the value lands in a field of its own.
TEST(EveryOptionWithAValue, ReadsTheSameInEverySpelling)
{
    // scope picks the options that belong to the command, and command is the line they are
    // appended to. That line has to parse by itself, which the check on plain makes sure of, so
    // that the appended option is the one difference between the lines compared.
    const struct
    {
        unsigned scope;
        QStringList command;
    } commands[] = {
        {Options::Run, {"run", "a.mvl"}},
        {Options::Convert, {"convert", "p.html"}},
    };
    int options = 0;
    for (const auto &command : commands) {
        const ParsedCommandLine plain = parseCommandLine(command.command);
        ASSERT_EQ(plain.error, QString());
        // Taken by reference because the loop below compares its address with the pointer that
        // matchLong returns; a copy would match nothing.
        for (const Options::Option &option : Options::table()) {
            if (!option.in(command.scope) || !option.takesValue())
                continue;
            ++options;
            const QString value = goodValue(option);
            const QString name = option.longForm();
            SCOPED_TRACE((command.command.first() + u' ' + name + u' ' + value).toStdString());
            // Drops one character at a time from the end while the next shorter start still finds
            // this very option. matchLong is given the name without its dashes, hence mid(2), and
            // chopped(1) tries the cut before it is made. For run, --retries shrinks to --ret, as
            // "re" fits three options. --jobs goes down to --j, where the limit of three
            // characters keeps one letter after the dashes.
            QString shortest = name;
            while (shortest.size() > 3
                   && Options::matchLong(shortest.mid(2).chopped(1), command.scope).option
                          == &option)
                shortest.chop(1);
            QList<QStringList> spellings = {
                {name, value}, {name + u'=' + value}, {shortest, value}, {shortest + u'=' + value}};
            // An option with a short letter is tried in six spellings, one without in four.
            if (option.shortName)
                spellings << QStringList{option.shortForm(), value}
                          << QStringList{option.shortForm() + value};
            // The full name and its value as a pair is the yardstick for the other spellings. It
            // must itself change the line first: if the parser dropped the value, all the
            // spellings would agree with each other and prove nothing.
            const ParsedCommandLine first = parseCommandLine(command.command + spellings.first());
            ASSERT_EQ(first.error, QString());
            EXPECT_FALSE(first.line == plain.line) << "the value went nowhere";
            for (const QStringList &spelling : spellings) {
                const ParsedCommandLine parsed = parseCommandLine(command.command + spelling);
                ASSERT_EQ(parsed.error, QString()) << spelling.join(u' ').toStdString();
                EXPECT_TRUE(parsed.line == first.line) << spelling.join(u' ').toStdString();
            }
            // Without its value, at the end of the line, it says which option needs one.
            const QString missing = parseCommandLine(command.command + QStringList{shortest}).error;
            // The option was given by its shortest start, but the message has to hold the full
            // name: "--ret" at the end of the line is reported as --retries.
            EXPECT_TRUE(missing.contains(name)) << missing.toStdString();
        }
    }
    // Keeps the test from passing with nothing tried, as it would if the table were empty or the
    // filter above skipped all of it. An option of both commands is counted twice, which does not
    // matter here.
    EXPECT_GT(options, 0);
}

// A start of a long name that fits several options is refused with every candidate named, in
// alphabetical order; a whole name wins over the longer names it starts.
TEST(AmbiguousStarts, NameEveryCandidate)
{
    // error is the whole message, compared letter for letter, and "" stands for a line that is
    // accepted. The candidates come from the command in use: "--r" fits four options of run, "--c"
    // three of convert. In "--r=1" the message repeats the name without the value.
    const struct
    {
        QStringList arguments;
        const char *error;
    } cases[] = {
        {{"run", "a.mvl", "--re"},
         "あいまいなオプションです: --re（--render, --resume, --retries のどれか）"},
        {{"run", "a.mvl", "--r=1"},
         "あいまいなオプションです: --r（--render, --resume, --retries, --robots のどれか）"},
        {{"convert", "--c", "p.html"},
         "あいまいなオプションです: --c（--charset, --codepage, --crlf のどれか）"},
        {{"run", "a.mvl", "--j", "2"}, ""},
        {{"--help"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(parseCommandLine(c.arguments).error, QString::fromUtf8(c.error));
    }
    // "--help" is also the start of "--help-man". An empty error would not show which of the two
    // was taken, so the document asked for is checked for both.
    EXPECT_EQ(parseCommandLine({"--help"}).line.document, CommandLine::Document::Help);
    EXPECT_EQ(parseCommandLine({"--help-man"}).line.document, CommandLine::Document::Manual);
}

class BadCommandLines : public testing::TestWithParam<BadCommandLine>
{};

// Holds the message to its shape and not to its wording: it is not empty, contains the part the
// row names and has no line break. The last matters because usageErrorText adds a line of its own,
// and its result is expected to be two lines.
TEST_P(BadCommandLines, SayWhatIsWrong)
{
    const BadCommandLine &c = GetParam();
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    EXPECT_FALSE(parsed.error.isEmpty()) << c.name;
    EXPECT_FALSE(parsed.error.contains(u'\n')) << c.name;
    EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.namedInError)))
        << c.name << ": " << parsed.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cli,
                         BadCommandLines,
                         testing::ValuesIn(badCommandLines()),
                         [](const auto &info) { return caseName(info.param.name); });

// --text names the mode of run and of convert, in any case; without it the line names none, so
// that MORVANE_TEXT, else raw, decides. An unknown mode's error names the modes there are.
TEST(TextOption, NamesTheModeOfRunAndConvert)
{
    // In the row with two --text options the last one wins and its letter case is ignored: "full",
    // then "RAW" gives Raw. Two rows add --render, before and after --text, to show that it leaves
    // the mode alone.
    const struct
    {
        QStringList arguments;
        std::optional<TextMode> mode;
    } cases[] = {
        {{"run", "a.mvl"}, std::nullopt},
        {{"run", "a.mvl", "--text", "full"}, TextMode::Full},
        {{"run", "--text=article", "--render", "a.mvl"}, TextMode::Article},
        {{"run", "a.mvl", "--text", "full", "--text", "RAW"}, TextMode::Raw},
        {{"convert", "--text", "Article", "page.html"}, TextMode::Article},
        {{"convert", "--render", "--text", "full", "http://127.0.0.1/"}, TextMode::Full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_EQ(parsed.error, QString());
        EXPECT_EQ(parsed.line.textMode, c.mode);
    }
    // The message lists the modes and ends with the word as typed after a colon. Its other wording
    // is left open.
    const QString error = parseCommandLine({"convert", "--text", "reader"}).error;
    EXPECT_TRUE(error.contains(QStringLiteral("raw, full, article"))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(": reader"))) << error.toStdString();
}

TEST(UsageErrorText, NamesTheProblemThenTheHelp)
{
    // The first line is the tool's name and the error handed in, the second points to the help.
    // Two lines come out only because the error itself has no line break.
    const QStringList lines
        = usageErrorText(QStringLiteral("不明なオプションです: --x")).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("morvane-cli: 不明なオプションです: --x"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("morvane-cli --help")));
}

// The fetching options, their defaults and their values as given.
TEST(FetchOptions, AreReadWithTheirDefaults)
{
    // The defaults are written out as numbers, so changing one in the parser means changing it
    // here. To Qt an empty and a null QByteArray are equal, so the user agent check accepts both,
    // while the cookie files must be nullopt and not merely empty.
    const ParsedCommandLine plain = parseCommandLine({"run", "a.mvl"});
    ASSERT_EQ(plain.error, QString());
    EXPECT_EQ(plain.line.retries, 2);
    EXPECT_EQ(plain.line.perHost, 2);
    EXPECT_EQ(plain.line.waitSeconds, 0.0);
    EXPECT_EQ(plain.line.userAgent, QByteArray());
    EXPECT_FALSE(plain.line.robots);
    EXPECT_EQ(plain.line.loadCookies, std::nullopt);
    EXPECT_EQ(plain.line.saveCookies, std::nullopt);

    // The values sit at an edge or look like something else: 0 retries is a real value and not
    // "unset", ".25" has no digit before its point, "-bot 1" starts with - as an argument of its
    // own, and "-out.txt" does so after an =. The path comes last, so it also shows that no option
    // took one argument too many.
    const ParsedCommandLine given = parseCommandLine({"run",
                                                      "--retries=0",
                                                      "--per-host",
                                                      "64",
                                                      "--wait",
                                                      ".25",
                                                      "--user-agent",
                                                      "-bot 1",
                                                      "--robots",
                                                      "--load-cookies",
                                                      "in.txt",
                                                      "--save-cookies=-out.txt",
                                                      "a.mvl"});
    ASSERT_EQ(given.error, QString());
    EXPECT_EQ(given.line.path, QStringLiteral("a.mvl"));
    EXPECT_EQ(given.line.retries, 0);
    EXPECT_EQ(given.line.perHost, 64);
    // A quarter is exact in binary, so plain equality is enough for the floating-point value.
    EXPECT_EQ(given.line.waitSeconds, 0.25);
    EXPECT_EQ(given.line.userAgent, QByteArray("-bot 1"));
    EXPECT_TRUE(given.line.robots);
    EXPECT_EQ(given.line.loadCookies, QStringLiteral("in.txt"));
    EXPECT_EQ(given.line.saveCookies, QStringLiteral("-out.txt"));
}

} // namespace
