// SPDX-License-Identifier: MIT
// The manual pages render without a warning, in a UTF-8 locale and in the C locale, and the manual
// and the completions name every option the help names, command by command; the completions
// offer each option's value by its kind.
#include "CliTool.h"
#include "cli/Options.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The options the help lists under each command ("  -o, --output PATH" lines).
QMap<QString, QSet<QString>> helpOptions()
{
    ToolSetup english;
    // The parser below matches the command headings by fixed text, so the help is asked for in one
    // fixed locale rather than in whatever the machine uses.
    english.locale = QStringLiteral("C");
    const QString help = QString::fromUtf8(runTool({QStringLiteral("--help")}, english).out);
    QMap<QString, QSet<QString>> options;
    QString command;
    for (const QString &line : help.split(u'\n')) {
        // A heading at the left margin opens a command's section; an empty or other unindented
        // line closes it, so options listed outside the two sections are not collected. Within a
        // section just the lines indented by exactly two spaces count, which passes over deeper
        // continuation lines.
        if (line.startsWith(QStringLiteral("run ")) || line.startsWith(QStringLiteral("convert ")))
            command = line.section(u' ', 0, 0);
        else if (line.isEmpty() || !line.startsWith(u' '))
            command.clear();
        else if (!command.isEmpty() && line.startsWith(QStringLiteral("  -")))
            for (QString word : line.split(u' ', Qt::SkipEmptyParts)) {
                // From "  -o, --output PATH" this keeps -o, without its comma, and --output, and
                // drops PATH.
                if (word.startsWith(u'-'))
                    options[command].insert(word.remove(u','));
            }
    }
    return options;
}

QString runProgram(const QString &program,
                   const QStringList &arguments,
                   QString *errors = nullptr,
                   const QString &folder = QString(),
                   const QStringList &environmentNames = {QStringLiteral("LC_ALL=C.UTF-8")})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : environmentNames)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(Manual, BothPagesRenderWithoutWarningsAndNameEveryOption)
{
    if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
        GTEST_SKIP() << "groff is not installed";
    QString rendered;
    for (const char *page : {"morvane-cli.1", "morvane.1"}) {
        const QString file = QStringLiteral(MORVANE_MAN_DIR "/") + QLatin1String(page);
        // -Tascii is what man uses in the C locale: a character it has no glyph for is a warning.
        for (const char *device : {"-Tutf8", "-Tascii"}) {
            QString errors;
            QString text = runProgram(QStringLiteral("groff"),
                                      // -P-c: bold by overstriking, as man shows it, not as SGR
                                      // escape sequences (which newer groff writes by default).
                                      {QStringLiteral("-man"),
                                       QLatin1String(device),
                                       QStringLiteral("-P-c"),
                                       QStringLiteral("-ww"),
                                       file},
                                      &errors);
            EXPECT_EQ(errors, QString()) << page << " " << device;
            // groff marks bold by overstriking; what is left is the text.
            text.remove(QRegularExpression(QStringLiteral(".\b")));
            for (const char *section : {"NAME",
                                        "SYNOPSIS",
                                        "DESCRIPTION",
                                        "OPTIONS",
                                        "EXIT STATUS",
                                        "ENVIRONMENT",
                                        "FILES",
                                        "EXAMPLES",
                                        "SEE ALSO"})
                EXPECT_TRUE(text.contains(u'\n' + QLatin1String(section) + u'\n'))
                    << page << " " << section;
            if (QByteArray(device) == "-Tascii") {
                EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\x00-\\x7f]"))))
                    << page;
            }
            if (QByteArray(page) == "morvane-cli.1")
                rendered = text;
        }
        const QString source = QString::fromUtf8(readFileBytes(file));
        EXPECT_TRUE(source.contains(
            QRegularExpression(QStringLiteral("^\\.TH \\S+ 1 \"\\d{4}-\\d\\d-\\d\\d\" "))))
            << page << ": the page's date";
    }
    const QMap<QString, QSet<QString>> options = helpOptions();
    ASSERT_EQ(options.keys(), QStringList({"convert", "run"}));
    for (const QSet<QString> &names : options)
        for (const QString &name : names)
            EXPECT_TRUE(rendered.contains(name)) << name.toStdString();
    for (const char *named : {"MORVANE_CODEPAGE", ".morvane-journal", "cookies.txt", "morvane(1)"})
        EXPECT_TRUE(rendered.contains(QLatin1String(named))) << named;
}

// man itself, in the C locale at 80 columns, shows both pages in ASCII and without a complaint;
// morvane(1) describes the list file.
TEST(Manual, ManShowsBothPagesInTheCLocale)
{
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        GTEST_SKIP() << "man is not installed";
    for (const char *page : {"morvane-cli.1", "morvane.1"}) {
        QString errors;
        const QString text = runProgram(
            QStringLiteral("man"),
            {QStringLiteral("-l"), QStringLiteral(MORVANE_MAN_DIR "/") + QLatin1String(page)},
            &errors,
            QString(),
            {QStringLiteral("LANG=C"),
             QStringLiteral("LC_ALL=C"),
             QStringLiteral("MANWIDTH=80"),
             QStringLiteral("MANPAGER=cat"),
             QStringLiteral("PAGER=cat")});
        EXPECT_EQ(errors, QString()) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("EXIT STATUS"))) << page;
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\x00-\\x7f]")))) << page;
        if (QByteArray(page) == "morvane.1") {
            EXPECT_TRUE(text.contains(QStringLiteral("LIST FILES")));
            EXPECT_TRUE(text.contains(QStringLiteral("\"https://example.org/a.html\"")));
        }
    }
}

// What the bash completion offers for the words typed so far (the last one being completed), in
// the folder given.
QStringList completed(const QStringList &words, const QString &folder = QString())
{
    QString line = QStringLiteral("source '" BASH_COMPLETION_FILE "'; COMP_WORDS=(");
    for (const QString &word : words)
        line += u'\'' + word + QStringLiteral("' ");
    line += QStringLiteral("); COMP_CWORD=%1; _morvane_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                .arg(words.size() - 1);
    QStringList offered
        = runProgram(QStringLiteral("bash"), {QStringLiteral("-c"), line}, nullptr, folder)
              .split(u'\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

TEST(BashCompletion, OffersTheCommandsAndEachCommandsOptions)
{
    EXPECT_EQ(completed({"morvane-cli", ""}),
              QStringList({"--help", "--version", "convert", "help", "run"}));
    EXPECT_EQ(completed({"morvane-cli", "r"}), QStringList({"run"}));
    const QMap<QString, QSet<QString>> options = helpOptions();
    for (const QString &command : {QStringLiteral("run"), QStringLiteral("convert")}) {
        QStringList expected = options.value(command).values();
        expected << QStringLiteral("--help");
        expected.sort();
        EXPECT_EQ(completed({"morvane-cli", command, "-"}), expected) << command.toStdString();
    }
    EXPECT_EQ(completed({"morvane-cli", "run", "list.mvl", "--q"}), QStringList({"--quiet"}));
    EXPECT_EQ(completed({"morvane-cli", "run", "--jobs", "6"}), QStringList({"64"}));
    EXPECT_EQ(completed({"morvane-cli", "convert", "--text", ""}),
              QStringList({"article", "full", "raw"}));
}

// A folder holding a file, a list file and a folder, for the completions of paths.
class PathsFolder
{
public:
    PathsFolder()
    {
        writeBytes(m_folder.filePath(QStringLiteral("page.html")), "<p>x</p>");
        writeBytes(m_folder.filePath(QStringLiteral("weekly.mvl")), "\"o\"\r\n\"t\"\r\n0\r\n");
        QDir(m_folder.path()).mkdir(QStringLiteral("lists"));
    }
    QString path() const { return m_folder.path(); }

    // What a shell should offer for an option's value here.
    static QStringList expected(const Options::Option &option)
    {
        QStringList names;
        switch (option.completion) {
        case Options::Completion::File:
            names = {"lists", "page.html", "weekly.mvl"};
            break;
        case Options::Completion::ListFile:
            names = {"lists", "weekly.mvl"};
            break;
        case Options::Completion::Words:
            names = option.wordList();
            break;
        case Options::Completion::None:
            break;
        }
        names.sort();
        return names;
    }

private:
    QTemporaryDir m_folder;
};

// Every option that takes a value, of each command, has its value completed by its kind: paths
// for files, list files and folders for a list file, the words of a word list, nothing for a free
// text (neither files nor options). Given as the next word, or joined on with "=" as bash splits
// it by default.
TEST(BashCompletion, OffersEachOptionsValueByItsKind)
{
    const PathsFolder folder;
    int options = 0;
    for (const Options::Option &option : Options::table()) {
        if (!option.takesValue() || option.shown == Options::Shown::Hidden)
            continue;
        const QString command
            = option.in(Options::Run) ? QStringLiteral("run") : QStringLiteral("convert");
        SCOPED_TRACE((command + u' ' + option.longForm()).toStdString());
        ++options;
        const QStringList expected = PathsFolder::expected(option);
        EXPECT_EQ(completed({"morvane-cli", command, option.longForm(), ""}, folder.path()),
                  expected);
        EXPECT_EQ(completed({"morvane-cli", command, option.longForm(), "=", ""}, folder.path()),
                  expected);
        if (option.shortName) {
            EXPECT_EQ(completed({"morvane-cli", command, option.shortForm(), ""}, folder.path()),
                      expected);
        }
    }
    EXPECT_GT(options, 0);
    // One word, when COMP_WORDBREAKS has no "=": the reply keeps the option in front.
    EXPECT_EQ(completed({"morvane-cli", "convert", "--text=fu"}), QStringList({"--text=full"}));
    EXPECT_EQ(completed({"morvane-cli", "run", "--text", "=", "ar"}), QStringList({"article"}));
}

// zsh completes the value of every option that has files or words to offer, on a Tab in a real
// interactive shell.
TEST(ZshCompletion, OffersEachOptionsValue)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
        GTEST_SKIP() << "zsh is not installed";
    const PathsFolder folder;
    for (const Options::Option &option : Options::table()) {
        if (!option.takesValue() || option.shown == Options::Shown::Hidden
            || option.completion == Options::Completion::None)
            continue;
        const QString command
            = option.in(Options::Run) ? QStringLiteral("run") : QStringLiteral("convert");
        SCOPED_TRACE((command + u' ' + option.longForm()).toStdString());
        QProcess zsh;
        zsh.setWorkingDirectory(folder.path());
        // The terminal zsh draws its lists for, whatever TERM the tests run under.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
        zsh.setProcessEnvironment(environment);
        zsh.start(
            QStringLiteral("zsh"),
            QStringList{QStringLiteral("-f"),
                        QStringLiteral(ZSH_COMPLETE_SCRIPT),
                        QStringLiteral(COMPLETION_FOLDER),
                        QStringLiteral("morvane-cli ") + command + u' ' + option.longForm() + u' '}
                + PathsFolder::expected(option));
        ASSERT_TRUE(zsh.waitForFinished(60000));
        EXPECT_EQ(zsh.exitCode(), 0) << zsh.readAllStandardOutput().toStdString();
    }
}

// zsh lists each command's options, as the help names them, on a Tab in a real interactive
// shell (zpty).
TEST(ZshCompletion, ListsEachCommandsOptions)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
        GTEST_SKIP() << "zsh is not installed";
    const QMap<QString, QSet<QString>> options = helpOptions();
    for (const QString &command : {QStringLiteral("run"), QStringLiteral("convert")}) {
        QStringList longOptions;
        // The typed line ends in "--", so short names cannot be among the matches.
        for (const QString &name : options.value(command))
            if (name.startsWith(QStringLiteral("--")))
                longOptions << name;
        QProcess zsh;
        // The -f option skips the user's own startup files. The script receives the completion
        // folder, the line to type and then the names to look for, and reports by its exit status.
        zsh.start(QStringLiteral("zsh"),
                  QStringList{QStringLiteral("-f"),
                              QStringLiteral(ZSH_COMPLETE_SCRIPT),
                              QStringLiteral(COMPLETION_FOLDER),
                              QStringLiteral("morvane-cli ") + command + QStringLiteral(" --")}
                      + longOptions);
        // An unfinished shell has no exit code worth checking, so the test stops here.
        ASSERT_TRUE(zsh.waitForFinished(60000));
        EXPECT_EQ(zsh.exitCode(), 0)
            << command.toStdString() << ": " << zsh.readAllStandardOutput().toStdString();
    }
}

} // namespace
