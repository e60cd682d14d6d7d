// SPDX-License-Identifier: MIT
#include "cli/ConsoleUi.h"

#include "cli/CliLocale.h"
#include "cli/Console.h"
#include "run/DownLoadAll.h"

#include <QByteArray>
#include <QRegularExpression>

using CliLocale::pick;

namespace {

// Shows a run's messages on a console and settles its Yes/No questions. MsgBox passes each text
// through shownText, which recognises known Japanese texts by their wording and turns them into
// English unless the tool speaks Japanese. An OK box is then printed, while a question is answered
// from the Answers value; AskOnTerminal leads to ask, which repeats readLine and answerFor until a
// line means Yes or No or the input ends. Because texts are matched by wording, a changed message
// in the run needs the same change in shownText, or it is shown in Japanese.
const QString kYes = QStringLiteral("はい");
const QString kNo = QStringLiteral("いいえ");

QString yesWord()
{
    return pick(kYes, QStringLiteral("yes"));
}

QString noWord()
{
    return pick(kNo, QStringLiteral("no"));
}

} // namespace

QString ConsoleUi::shownText(const QString &text)
{
    if (CliLocale::language() == CliLocale::Language::Japanese)
        return text;
    const QString crlf = QStringLiteral("\r\n");
    // split() gives at least one element, even for an empty text, so first() and last() below have
    // something to return.
    QStringList lines = text.split(crlf);
    if (text == u"Non File")
        return QStringLiteral("Non File: the list holds no URL. Nothing was written.");
    if (text == u"キャンセルされました")
        return QStringLiteral("Cancelled.");
    if (text == u"書き込みファイルが正しく指定されていません")
        return QStringLiteral("The output file is not given correctly.");
    // The failure prompt: its first line the window's guess, or the cause in the core's
    // language, which is the tool's; the URL; the question.
    if (lines.size() >= 3 && lines.last() == u"強行しますか?") {
        // The URL is whatever stands between the first and last line. With three lines that is
        // mid(1, 1); with four it is two lines joined again by CR LF, so an item holding a line
        // break is still compared whole.
        const QString url = lines.mid(1, lines.size() - 2).join(crlf);
        // Building the prompt again from the URL tells the general guess from a specific cause.
        // Only the guess is replaced; a cause stays as it came.
        if (text == DownloadRunner::failurePromptText(url))
            lines.first() = QStringLiteral(
                "The URL may be wrong, or there is no connection to the Internet.");
        lines.last() = QStringLiteral("Go on anyway?");
        return lines.join(crlf);
    }
    if (lines.first() == u"完了しました") {
        lines.first() = QStringLiteral("Done.");
        // The patterns are anchored at both ends, so a line that merely contains such words, such
        // as a listed URL, is left alone.
        static const QRegularExpression skipped(QStringLiteral(
            "^受け取れなかった(\\d+)ページは空のページ（区切りの行だけ）にしました。$"));
        static const QRegularExpression more(QStringLiteral("^ほか(\\d+)件$"));
        static const QRegularExpression replaced(QStringLiteral(
            "^出力ファイルの文字コードで表せない文字 (\\d+) 個を「\\?」にしました$"));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (const QRegularExpressionMatch match = replaced.match(lines[i]); match.hasMatch())
                lines[i] = (match.captured(1) == u"1"
                                ? QStringLiteral("%1 character that the output's code page cannot "
                                                 "hold was written as \"?\".")
                                : QStringLiteral("%1 characters that the output's code page cannot "
                                                 "hold were written as \"?\"."))
                               .arg(match.captured(1));
            else if (const QRegularExpressionMatch match = skipped.match(lines[i]);
                     match.hasMatch())
                lines[i] = (match.captured(1) == u"1"
                                ? QStringLiteral("%1 page that could not be fetched was written as "
                                                 "an empty page (its separator line alone):")
                                : QStringLiteral("%1 pages that could not be fetched were written "
                                                 "as empty pages (their separator lines alone):"))
                               .arg(match.captured(1));
            else if (lines[i] == u"（空の項目）")
                lines[i] = QStringLiteral("(an empty item)");
        }
        // The count of further items is looked for in the last line alone, and only when a line
        // stands between it and the first. "ほか3件" becomes "and 3 more".
        const QRegularExpressionMatch rest = more.match(lines.last());
        if (lines.size() > 2 && rest.hasMatch())
            lines.last() = QStringLiteral("and %1 more").arg(rest.captured(1));
        return lines.join(crlf);
    }
    // A text not recognised above is shown as it came rather than lost.
    return text;
}

// The log is held by reference and the input and terminal by plain pointer, so the caller keeps
// them alive as long as this object is used.
ConsoleUi::ConsoleUi(Console &log, Answers answers, std::FILE *input, Console *terminal)
    : m_log(log)
    , m_answers(answers)
    , m_input(input)
    , m_terminal(terminal)
{}

MsgResult ConsoleUi::MsgBox(const QString &text, const QString & /*title*/, MsgButtons buttons)
{
    const QString shown = shownText(text);
    if (buttons == MsgButtons::Ok) {
        // The test reads the untranslated text, since completedText() is compared with what the
        // run sent and not with the English shown.
        if (m_quiet && text.startsWith(DownloadRunner::completedText({}))) {
            const qsizetype firstLineEnd = shown.indexOf(QStringLiteral("\r\n"));
            // Without a CR LF the message is its first line alone, and nothing is printed.
            // Otherwise the 2 skips the CR LF itself.
            if (firstLineEnd >= 0)
                m_log.printLine(shown.mid(firstLineEnd + 2));
            return MsgResult::Ok;
        }
        m_log.printLine(shown);
        return MsgResult::Ok;
    }
    switch (m_answers) {
    case Answers::Yes:
        m_log.printLine(shown + QStringLiteral(" → ") + yesWord() + QStringLiteral(" (--yes)"));
        return MsgResult::Yes;
    case Answers::No:
        m_log.printLine(shown + QStringLiteral(" → ") + noWord()
                        + pick(QStringLiteral("（標準入力が端末でないため。続けるには --yes）"),
                               QStringLiteral(" (standard input is not a terminal; --yes goes "
                                              "on)")));
        return MsgResult::No;
    case Answers::AskOnTerminal:
        break;
    }
    const MsgResult answer = ask(shown);
    // With a separate terminal the log has not seen the question yet. Without one, ask() has
    // already put it on the log, and a second line would repeat it.
    if (m_terminal)
        m_log.printLine(shown + QStringLiteral(" → ")
                        + (answer == MsgResult::Yes ? yesWord() : noWord()));
    return answer;
}

QString ConsoleUi::InputBox(const QString & /*prompt*/, const QString & /*title*/)
{
    return QString();
}

std::optional<MsgResult> ConsoleUi::answerFor(const QString &typed)
{
    const QString word = typed.trimmed().toLower();
    // The words of both languages count whatever language the tool speaks.
    if (word == u"y" || word == u"yes" || word == kYes)
        return MsgResult::Yes;
    if (word == u"n" || word == u"no" || word == kNo)
        return MsgResult::No;
    // An empty line ends here too, so pressing Enter alone is not taken as an answer.
    return std::nullopt;
}

MsgResult ConsoleUi::ask(const QString &text)
{
    Console &terminal = m_terminal ? *m_terminal : m_log;
    terminal.print(text + QStringLiteral(" (y/n) "));
    for (;;) {
        const std::optional<QString> typed = readLine();
        if (!typed) {
            // The end of the input (Ctrl-D): nobody can say Yes any more.
            terminal.printLine(noWord());
            return MsgResult::No;
        }
        if (const std::optional<MsgResult> answer = answerFor(*typed))
            return *answer;
        terminal.print(pick(QStringLiteral("y か n で答えてください (y/n) "),
                            QStringLiteral("Answer y or n (y/n) ")));
    }
}

std::optional<QString> ConsoleUi::readLine()
{
    QByteArray line;
    // fgets() stores at most 255 bytes and a closing NUL, so a longer line is gathered over
    // several passes until its line feed arrives.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, m_input)) {
        line += buffer;
        if (line.endsWith('\n')) {
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            // Decoding waits for the whole line, so a multibyte character split between two
            // buffers is not broken.
            return QString::fromLocal8Bit(line);
        }
    }
    // Ctrl-D after some text gives that text; at the start of a line, the end.
    std::clearerr(m_input);
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}
