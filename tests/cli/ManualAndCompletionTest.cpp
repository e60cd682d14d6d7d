// SPDX-License-Identifier: MIT
// The manual pages render without a warning, and the manual and the bash completion name every
// option the help names, command by command.
#include "CliTool.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The options the help lists under each command ("  -o, --output PATH" lines).
QMap<QString, QSet<QString>> helpOptions()
{
    ToolSetup english;
    english.locale = QStringLiteral("C");
    const QString help = QString::fromUtf8(runTool({QStringLiteral("--help")}, english).out);
    QMap<QString, QSet<QString>> options;
    QString command;
    for (const QString &line : help.split(u'\n')) {
        if (line.startsWith(QStringLiteral("run ")) || line.startsWith(QStringLiteral("convert ")))
            command = line.section(u' ', 0, 0);
        else if (line.isEmpty() || !line.startsWith(u' '))
            command.clear();
        else if (!command.isEmpty() && line.startsWith(QStringLiteral("  -")))
            for (QString word : line.split(u' ', Qt::SkipEmptyParts)) {
                if (word.startsWith(u'-'))
                    options[command].insert(word.remove(u','));
            }
    }
    return options;
}

QString runProgram(const QString &program, const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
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
        QString errors;
        QString text = runProgram(QStringLiteral("groff"),
                                  {QStringLiteral("-man"),
                                   QStringLiteral("-Tutf8"),
                                   QStringLiteral("-ww"),
                                   QStringLiteral(MORVANE_MAN_DIR "/") + QLatin1String(page)},
                                  &errors);
        EXPECT_EQ(errors, QString()) << page;
        // groff marks bold by overstriking; what is left is the text.
        text.remove(QRegularExpression(QStringLiteral(".\b")));
        EXPECT_TRUE(text.contains(QStringLiteral("SYNOPSIS"))) << page;
        if (QByteArray(page) == "morvane-cli.1")
            rendered = text;
    }
    const QMap<QString, QSet<QString>> options = helpOptions();
    ASSERT_EQ(options.keys(), QStringList({"convert", "run"}));
    for (const QSet<QString> &names : options)
        for (const QString &name : names)
            EXPECT_TRUE(rendered.contains(name)) << name.toStdString();
    for (const char *section : {"EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "MORVANE_CODEPAGE"})
        EXPECT_TRUE(rendered.contains(QLatin1String(section))) << section;
}

// What the bash completion offers for the words typed so far (the last one being completed).
QStringList completed(const QStringList &words)
{
    QString line = QStringLiteral("source '" BASH_COMPLETION_FILE "'; COMP_WORDS=(");
    for (const QString &word : words)
        line += u'\'' + word + QStringLiteral("' ");
    line += QStringLiteral("); COMP_CWORD=%1; _morvane_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                .arg(words.size() - 1);
    QStringList offered = runProgram(QStringLiteral("bash"), {QStringLiteral("-c"), line})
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

// zsh lists each command's options, as the help names them, on a Tab in a real interactive
// shell (zpty).
TEST(ZshCompletion, ListsEachCommandsOptions)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
        GTEST_SKIP() << "zsh is not installed";
    const QMap<QString, QSet<QString>> options = helpOptions();
    for (const QString &command : {QStringLiteral("run"), QStringLiteral("convert")}) {
        QStringList longOptions;
        for (const QString &name : options.value(command))
            if (name.startsWith(QStringLiteral("--")))
                longOptions << name;
        QProcess zsh;
        zsh.start(QStringLiteral("zsh"),
                  QStringList{QStringLiteral("-f"),
                              QStringLiteral(ZSH_COMPLETE_SCRIPT),
                              QStringLiteral(COMPLETION_FOLDER),
                              QStringLiteral("morvane-cli ") + command + QStringLiteral(" --")}
                      + longOptions);
        ASSERT_TRUE(zsh.waitForFinished(60000));
        EXPECT_EQ(zsh.exitCode(), 0)
            << command.toStdString() << ": " << zsh.readAllStandardOutput().toStdString();
    }
}

} // namespace
