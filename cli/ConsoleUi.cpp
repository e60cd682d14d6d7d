#include "ConsoleUi.h"

#include "Console.h"

#include <QByteArray>

namespace {

const QString kYes = QStringLiteral("はい");
const QString kNo = QStringLiteral("いいえ");

} // namespace

ConsoleUi::ConsoleUi(Console &log, Answers answers, std::FILE *input, Console *terminal)
    : m_log(log)
    , m_answers(answers)
    , m_input(input)
    , m_terminal(terminal)
{}

MsgResult ConsoleUi::MsgBox(const QString &text, const QString & /*title*/, MsgButtons buttons)
{
    if (buttons == MsgButtons::Ok) {
        m_log.printLine(text);
        return MsgResult::Ok;
    }
    switch (m_answers) {
    case Answers::Yes:
        m_log.printLine(text + QStringLiteral(" → ") + kYes + QStringLiteral(" (--yes)"));
        return MsgResult::Yes;
    case Answers::No:
        m_log.printLine(text + QStringLiteral(" → ") + kNo
                        + QStringLiteral("（標準入力が端末でないため。続けるには --yes）"));
        return MsgResult::No;
    case Answers::AskOnTerminal:
        break;
    }
    const MsgResult answer = ask(text);
    if (m_terminal)
        m_log.printLine(text + QStringLiteral(" → ") + (answer == MsgResult::Yes ? kYes : kNo));
    return answer;
}

QString ConsoleUi::InputBox(const QString & /*prompt*/, const QString & /*title*/)
{
    return QString();
}

std::optional<MsgResult> ConsoleUi::answerFor(const QString &typed)
{
    const QString word = typed.trimmed().toLower();
    if (word == u"y" || word == u"yes" || word == kYes)
        return MsgResult::Yes;
    if (word == u"n" || word == u"no" || word == kNo)
        return MsgResult::No;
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
            terminal.printLine(kNo);
            return MsgResult::No;
        }
        if (const std::optional<MsgResult> answer = answerFor(*typed))
            return *answer;
        terminal.print(QStringLiteral("y か n で答えてください (y/n) "));
    }
}

std::optional<QString> ConsoleUi::readLine()
{
    QByteArray line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, m_input)) {
        line += buffer;
        if (line.endsWith('\n')) {
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            return QString::fromLocal8Bit(line);
        }
    }
    // Ctrl-D after some text gives that text; at the start of a line, the end.
    std::clearerr(m_input);
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}
