// SPDX-License-Identifier: MIT
// morvane-cli: the download run and the conversion without a window. Progress and messages go to
// standard error; standard output carries only what a command is asked to print (the converted
// text, the help, the version).
#include "base/MessageLanguage.h"
#include "cli/CliLocale.h"
#include "cli/CommandLineParser.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ConsoleUi.h"
#include "cli/HelpText.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// convert holds a page three times over, one after another: the bytes read, the decoded page
// (which becomes the text) and the bytes written. Large blocks are normally mapped afresh and
// given back when freed, so each of the three faults in new pages; kept in the heap instead, the
// bytes written reuse the pages of the bytes read. The process ends right after.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

QString document(CommandLine::Document document)
{
    switch (document) {
    case CommandLine::Document::Manual:
        return manualPage();
    case CommandLine::Document::BashCompletion:
        return bashCompletion();
    case CommandLine::Document::ZshCompletion:
        return zshCompletion();
    case CommandLine::Document::Help:
        break;
    }
    return helpText();
}

int runList(const CommandLine &line, Console &log)
{
    ConsoleUi::Answers answers = ConsoleUi::Answers::No;
    if (line.yes)
        answers = ConsoleUi::Answers::Yes;
    else if (::isatty(STDIN_FILENO) == 1)
        answers = ConsoleUi::Answers::AskOnTerminal;

    // With standard error going to a file, the question is asked on the terminal itself.
    struct CloseFile
    {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, CloseFile> terminalFile;
    std::unique_ptr<Console> terminal;
    if (answers == ConsoleUi::Answers::AskOnTerminal && !log.isTerminal()) {
        terminalFile.reset(std::fopen("/dev/tty", "w"));
        if (terminalFile)
            terminal = std::make_unique<Console>(terminalFile.get(), true);
    }
    ConsoleUi ui(log, answers, stdin, terminal.get());
    ui.setQuiet(line.quiet);
    return Commands::run(line, log, ui, stdin);
}

} // namespace

int main(int argc, char **argv)
{
    CliLocale::adoptEnvironment();
    CliLocale::setLanguage(CliLocale::languageFromEnvironment());
    // The core's own messages (a journal's, the rendering helper's) in the same language.
    MessageLanguage::setEnglish(CliLocale::language() != CliLocale::Language::Japanese);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    Console log(stderr);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.error.isEmpty()) {
        log.printLine(usageErrorText(parsed.error));
        return ExitUsage;
    }

    try {
        switch (parsed.line.command) {
        case CommandLine::Command::Help:
            writeOut(document(parsed.line.document));
            return ExitCompleted;
        case CommandLine::Command::Version:
            writeOut(versionText() + u'\n');
            return ExitCompleted;
        case CommandLine::Command::Run:
            return runList(parsed.line, log);
        case CommandLine::Command::Convert:
            keepFreedMemory();
            return Commands::convert(parsed.line, log, stdin, stdout);
        }
    } catch (const std::exception &error) {
        log.printLine(
            CliLocale::pick(QStringLiteral("morvane-cli: 思いがけない失敗で終了します（%1）。"),
                            QStringLiteral("morvane-cli: ending on an unexpected "
                                           "failure (%1)."))
                .arg(QString::fromLocal8Bit(error.what())));
    }
    return ExitFailed;
}
