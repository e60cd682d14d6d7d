// SPDX-License-Identifier: MIT
#include "CliTool.h"

#include "base/TextCodec.h"
#include "run/Df.h"
#include "run/DownLoadAll.h"
#include "support/CountingPump.h"
#include "text/PageText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

// gtest finds this by argument-dependent lookup, so it has to stay in the global namespace, where
// QString lives. The text is written as UTF-8 without escaping, and a null string prints like an
// empty one.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// "--jobs 0" becomes "__jobs_0". Different names can fall together, as "a b" and "a-b" do, and
// gtest wants the names of a parameterized test to be unique, so cases must still differ after the
// replacement.
std::string caseName(const char *name)
{
    std::string result;
    // The cast matters: isalnum() is undefined for a negative char, which a non-ASCII byte may be.
    for (const char *c = name; *c; ++c)
        result += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return result;
}

// Starts from the machine's own environment, takes out or overwrites what would change the tool's
// behaviour, and applies `extra` last, so that a case can override any setting made here, TERM or
// LC_ALL included.
QProcessEnvironment
toolEnvironment(const QString &tmpDir, const QStringList &extra, const QString &locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tests talk to 127.0.0.1 only, whatever proxy this machine's environment names.
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
    environment.remove(QStringLiteral("MORVANE_CODEPAGE"));
    environment.remove(QStringLiteral("MORVANE_TEXT"));
    environment.remove(QStringLiteral("COLUMNS"));
    // A terminal that takes control sequences, whatever TERM the tests run under (a case that
    // wants a dumb one says so).
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    environment.insert(QStringLiteral("MORVANE_CONNECT_TIMEOUT"), QStringLiteral("10"));
    environment.insert(QStringLiteral("TMPDIR"), tmpDir);
    // gettext prefers LANGUAGE to LC_ALL when it picks messages, so an inherited value could
    // change the language of the log. The other two would show through if a case emptied LC_ALL.
    for (const char *name : {"LANGUAGE", "LC_MESSAGES", "LC_CTYPE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("LC_ALL"), locale);
    // This replaces any inherited LSAN_OPTIONS. The path is a string macro joined in at compile
    // time, and print_suppressions=0 keeps the list of matched suppressions out of the standard
    // error that tests read. A build without the sanitizer ignores the variable.
    environment.insert(
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" CLI_LSAN_SUPPRESSIONS ":print_suppressions=0"));
    for (const QString &setting : extra) {
        // Only the first equals sign splits, so "A=b=c" sets A to "b=c" and "A=" sets it to an
        // empty value. Each entry must contain one.
        const qsizetype equals = setting.indexOf(u'=');
        environment.insert(setting.left(equals), setting.mid(equals + 1));
    }
    return environment;
}

QStringList folderEntries(const QString &folder)
{
    // The System flag adds sockets, pipes and broken links, which would otherwise go unseen.
    // Subfolders are named but not entered, and a folder that does not exist gives an empty list,
    // just like an empty one.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Blocks until the tool has ended or been killed. A failed start or a time-out is recorded as a
// test failure here, yet the caller still gets a result, so it should expect `finished` to be
// false and the exit code -1.
ToolResult runTool(const QStringList &arguments, const ToolSetup &setup)
{
    ToolResult result;
    // The folder is deleted when this object goes out of scope, so it has to outlive the process
    // and the listing of leftovers below.
    QTemporaryDir tmp;
    EXPECT_TRUE(tmp.isValid());
    const QProcessEnvironment environment
        = toolEnvironment(tmp.path(), setup.environment, setup.locale);

    QProcess process;
    process.setProcessEnvironment(environment);
    if (!setup.inputFile.isEmpty())
        process.setStandardInputFile(setup.inputFile);
    if (!setup.workingDirectory.isEmpty())
        process.setWorkingDirectory(setup.workingDirectory);
    // ptyOptions win over a wrapper when both are set. A wrapper of {"nice", "-n", "5"} runs nice
    // -n 5, then the tool's path, then the arguments.
    if (!setup.wrapper.isEmpty() && setup.ptyOptions.isEmpty()) {
        process.start(setup.wrapper.first(),
                      setup.wrapper.mid(1) + QStringList{QStringLiteral(MORVANE_CLI_BINARY)}
                          + arguments);
    } else if (setup.ptyOptions.isEmpty()) {
        process.start(QStringLiteral(MORVANE_CLI_BINARY), arguments);
    } else {
        process.start(QStringLiteral("python3"),
                      QStringList{QStringLiteral(PTY_RUN_SCRIPT)} + setup.ptyOptions
                          + QStringList{QStringLiteral("--"), QStringLiteral(MORVANE_CLI_BINARY)}
                          + arguments);
    }
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "morvane-cli did not start: " << process.errorString().toStdString();
        return result;
    }
    if (!setup.input.isEmpty())
        process.write(setup.input);
    // Closing the channel gives the tool end of file once the input is written; a tool that reads
    // to the end would otherwise wait until the time-out.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(setup.timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waiting again after the kill lets the process be reaped before its output is read and
        // before QProcess is destroyed.
        process.waitForFinished(10000);
        ADD_FAILURE() << "morvane-cli did not end in time";
    }
    // A tool ended by a signal, our own kill included, has no exit code of its own and is reported
    // as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.tmpLeftovers = folderEntries(tmp.path());
    return result;
}

// One URL gives four lines: the quoted wfile, the quoted fline, 1 without quotes, and the quoted
// URL. Values are not escaped, so a quote inside one goes into the file as it is.
QByteArray listFileBytes(const QString &wfile,
                         const QString &fline,
                         const QStringList &urls,
                         const QString &count)
{
    const QString crlf = QStringLiteral("\r\n");
    // The test is for null, not empty: a case can pass a non-null empty string for a blank third
    // line, or "3" with one URL for a count that does not match.
    QString text = u'"' + wfile + u'"' + crlf + u'"' + fline + u'"' + crlf
                   + (count.isNull() ? QString::number(urls.size()) : count) + crlf;
    for (const QString &url : urls)
        text += u'"' + url + u'"' + crlf;
    return TextCodec(TextCodec::kDefaultName).encode(text);
}

// Replaces a file that already exists. A failed ASSERT leaves only this function, so the caller
// goes on unless it checks for a fatal failure itself.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// For title T and one URL u the text is T, an empty line, --u--, the page text and a closing CR
// LF. Pages are a list of pairs, not a map, so order and repeated URLs are kept.
QByteArray
expectedOutput(const QString &title, const QList<QPair<QString, QString>> &pages, TextMode mode)
{
    const QString crlf = QStringLiteral("\r\n");
    CountingPump pump;
    QString text = title + crlf;
    // Any mode other than Full and Article takes the HtmlToText branch, a newly added one too. The
    // expectation uses the Df and PageText functions themselves, so it moves with them when they
    // change.
    for (const auto &[url, page] : pages)
        text += crlf + QStringLiteral("--") + url + QStringLiteral("--") + crlf
                + (mode == TextMode::Full      ? PageText::fullText(page)
                   : mode == TextMode::Article ? PageText::articleText(page)
                                               : Df::HtmlToText(page, pump));
    text += crlf;
    return TextCodec(TextCodec::kDefaultName).encode(text);
}

// Two URLs give [1/2] twice, then [2/2] twice, downloading before converting, then the closing
// line; an empty list gives the closing line alone. That line is fixed in Japanese, to suit
// ToolSetup's default locale.
QString expectedLog(const QStringList &urls)
{
    QString log;
    const qsizetype count = urls.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString counter = QStringLiteral("[%1/%2] ").arg(i + 1).arg(count);
        log += counter + DownloadRunner::downloadingCaption(urls[i]) + u'\n';
        log += counter + DownloadRunner::convertingCaption(urls[i]) + u'\n';
    }
    return log + QStringLiteral("完了しました\n");
}

QString withoutPerHostNotices(const QString &log, int *notices)
{
    static const QRegularExpression notice(
        QStringLiteral("^--jobs \\d+ (ですが、|, but at most \\d+ at once to )\\S+( へは同時に "
                       "\\d+ 件までです)?: "
                       "--per-host\\n"),
        QRegularExpression::MultilineOption);
    QString kept = log;
    int count = 0;
    // The search starts again after each removal because the offsets of a match hold only for the
    // text it was made on. It ends because each match is non-empty and shortens the text.
    for (QRegularExpressionMatch match = notice.match(kept); match.hasMatch();
         match = notice.match(kept)) {
        kept.remove(match.capturedStart(), match.capturedLength());
        ++count;
    }
    // The count is stored even when it is 0, so the caller need not initialise its variable; a
    // null pointer means it is not wanted.
    if (notices)
        *notices = count;
    return kept;
}

// The table is built at the first call and lives to the end of the process, so the reference stays
// valid. A new case needs a name that is still unique after caseName().
const std::vector<BadCommandLine> &badCommandLines()
{
    // The last field is the text to look for in the error: the bad value where there is one ("65"
    // for --jobs 65), otherwise the option. For -qx it is ": -x", so the error must name the
    // unknown letter by itself, not the group. For --re it is --retries, one of the options that
    // start could mean.
    static const std::vector<BadCommandLine> cases = {
        {"nothing", {}, "run"},
        {"unknown command", {"fetch", "list.mvl"}, "fetch"},
        {"unknown top-level option", {"--verbose"}, "--verbose"},
        {"run without a list", {"run"}, ""},
        {"run without a list, options only", {"run", "--yes"}, ""},
        {"two lists", {"run", "a.mvl", "b.mvl"}, "b.mvl"},
        {"unknown option", {"run", "a.mvl", "--bogus"}, "--bogus"},
        {"an option of the other command", {"convert", "--yes"}, "--yes"},
        {"an option of the other command, 2", {"run", "a.mvl", "--charset", "utf-8"}, "--charset"},
        {"--output without its value", {"run", "a.mvl", "--output"}, "--output"},
        {"--title without its value", {"run", "a.mvl", "--title"}, "--title"},
        {"--jobs without its value", {"run", "a.mvl", "--jobs"}, "--jobs"},
        {"--failed without its value", {"run", "a.mvl", "--failed"}, "--failed"},
        {"--failed for convert", {"convert", "--failed", "f.mvl"}, "--failed"},
        {"--jobs 0", {"run", "a.mvl", "--jobs", "0"}, "0"},
        {"--jobs 65", {"run", "a.mvl", "--jobs", "65"}, "65"},
        {"--jobs -1", {"run", "a.mvl", "--jobs", "-1"}, "-1"},
        {"--jobs a word", {"run", "a.mvl", "--jobs", "four"}, "four"},
        {"--jobs with a fraction", {"run", "a.mvl", "--jobs", "1.5"}, "1.5"},
        {"--jobs with a blank", {"run", "a.mvl", "--jobs", " 2"}, " 2"},
        {"--jobs empty", {"run", "a.mvl", "--jobs="}, "--jobs"},
        {"--yes with a value", {"run", "a.mvl", "--yes=no"}, "--yes"},
        {"unknown charset", {"convert", "--charset", "klingon"}, "klingon"},
        {"empty charset", {"convert", "--charset", ""}, "--charset"},
        {"two pages", {"convert", "a.html", "b.html"}, "b.html"},
        {"--version after a command", {"run", "a.mvl", "--version"}, "--version"},
        {"URLs without an output path", {"run", "http://127.0.0.1/a"}, "-o"},
        {"-i without an output path", {"run", "-i", "urls.txt"}, "-o"},
        {"-o without its value", {"run", "a.mvl", "-o"}, "-o"},
        {"-i without its value", {"run", "a.mvl", "-i"}, "-i"},
        {"-q run together with an unknown letter", {"run", "a.mvl", "-qx"}, ": -x"},
        {"-o run together after a letter that is no option", {"run", "a.mvl", "-xo", "o"}, "-x"},
        {"a short option joined on with =", {"run", "a.mvl", "-q=1"}, "-="},
        {"an ambiguous start of a long option", {"run", "a.mvl", "--re"}, "--retries"},
        {"an ambiguous start with a value", {"run", "a.mvl", "--re=1"}, "--re"},
        {"an ambiguous start of a convert option", {"convert", "--c", "p.html"}, "--crlf"},
        {"the start of an option of the other command", {"run", "a.mvl", "--char=utf-8"}, "--char"},
        {"a flag's start with a value", {"run", "a.mvl", "--ye=no"}, "--yes"},
        {"a value option run together at the end", {"run", "a.mvl", "-qo"}, "-o"},
        {"a run option before the command", {"--yes", "run", "a.mvl"}, "--yes"},
        {"the build's own options are not cut short", {"--help-m"}, "--help-m"},
        {"--help-man after the command", {"run", "a.mvl", "--help-man"}, "--help-man"},
        {"an unknown short option", {"run", "a.mvl", "-x"}, "-x"},
        {"--charset for run", {"run", "a.mvl", "--charset", "utf-8"}, "--charset"},
        {"-i for convert", {"convert", "-i", "urls.txt"}, "-i"},
        {"unknown codepage", {"convert", "--codepage", "klingon"}, "klingon"},
        {"an unknown text mode", {"run", "a.mvl", "--text", "reader"}, "reader"},
        {"an empty text mode", {"convert", "--text="}, "--text"},
        {"--text without its value", {"run", "a.mvl", "--text"}, "--text"},
        {"a list and a second path among URLs", {"run", "a.mvl", "http://h/x", "b.mvl"}, "b.mvl"},
        {"--render with a value", {"run", "a.mvl", "--render=yes"}, "--render"},
        {"--resume to standard output", {"run", "a.mvl", "--resume", "-o", "-"}, "--resume"},
        {"convert --render without a URL", {"convert", "--render"}, "--render"},
        {"convert --render from standard input", {"convert", "--render", "-"}, "--render"},
        {"convert --render with --charset",
         {"convert", "--render", "http://a/", "--charset", "utf-8"},
         "--render"},
        {"--retries 11", {"run", "a.mvl", "--retries", "11"}, "11"},
        {"--retries -1", {"run", "a.mvl", "--retries=-1"}, "-1"},
        {"--per-host 0", {"run", "a.mvl", "--per-host", "0"}, "0"},
        {"--per-host 65", {"run", "a.mvl", "--per-host", "65"}, "65"},
        {"--wait negative", {"run", "a.mvl", "--wait", "-1"}, "-1"},
        {"--wait a word", {"run", "a.mvl", "--wait", "inf"}, "inf"},
        {"--wait with an exponent", {"run", "a.mvl", "--wait", "1e3"}, "1e3"},
        {"--wait over an hour", {"run", "a.mvl", "--wait", "3600.5"}, "3600.5"},
        {"--wait two points", {"run", "a.mvl", "--wait", "1.2.3"}, "1.2.3"},
        {"--user-agent with a line break",
         {"run", "a.mvl", "--user-agent", "a\r\nX: y"},
         "--user-agent"},
        {"--user-agent empty", {"run", "a.mvl", "--user-agent="}, "--user-agent"},
        {"--robots with a value", {"run", "a.mvl", "--robots=yes"}, "--robots"},
        {"--load-cookies without its value", {"run", "a.mvl", "--load-cookies"}, "--load-cookies"},
        {"--save-cookies empty", {"run", "a.mvl", "--save-cookies="}, "--save-cookies"},
        {"--retries for convert", {"convert", "--retries", "1"}, "--retries"},
    };
    return cases;
}
