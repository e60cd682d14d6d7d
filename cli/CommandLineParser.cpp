// SPDX-License-Identifier: MIT
#include "cli/CommandLineParser.h"

#include "base/TextCodec.h"
#include "cli/CliLocale.h"
#include "cli/Options.h"
#include "fetch/PageDecoder.h"

#include <QLocale>

#include <algorithm>

using CliLocale::pick;
using Options::Kind;
using Options::Option;

namespace {

// A whole number in low..high written in decimal digits alone (no sign or blank).
std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    // Nine digits at most keeps the number below the int limit, since 999999999 fits, so toInt
    // cannot overflow. Leading zeros count towards the nine. The empty test is needed because
    // all_of is true of an empty text, and the comparison with u'0' and u'9' refuses digits of
    // other scripts.
    if (text.isEmpty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int number = text.toInt();
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

// Seconds in 0..high: decimal digits with at most one point, and no sign, exponent, "inf" or
// "nan".
std::optional<double> seconds(const QString &text, int high)
{
    bool ok = !text.isEmpty() && text.count(u'.') <= 1 && text != u"."
              && std::all_of(text.begin(), text.end(), [](QChar c) {
                     return (c >= u'0' && c <= u'9') || c == u'.';
                 });
    const double value = ok ? QLocale::c().toDouble(text, &ok) : 0;
    // Zero needs no test, as a text without a sign cannot be negative. The bound itself is
    // allowed: with a high of 60, "60" is taken and "60.5" is refused.
    if (!ok || value > high)
        return std::nullopt;
    return value;
}

// The field of the command line that an option's value goes into.
template<typename T> T &field(CommandLine &line, const Option &option)
{
    // The type asked for must be the one the option's target holds, or std::get throws
    // std::bad_variant_access. A kind and the type of its field therefore have to change together,
    // in the option table and in act(), read() and readEncodingOrHeader().
    return line.*std::get<T CommandLine::*>(option.target);
}

// Anything but Run is named "convert", so this is meant for those two commands alone; elsewhere()
// deals with the scope before the command first.
QString commandName(CommandLine::Command command)
{
    return command == CommandLine::Command::Run ? QStringLiteral("run") : QStringLiteral("convert");
}

// Reads the arguments once from left to right, for one call of parse(). The first argument sets
// the command and m_scope, which decides the options that are found. Each later option goes
// through argument() to longOption() or shortOptions(), then take(), which hands it to act() or
// read() to fill m_result.line. They share m_next: take() moves it past a value that is an
// argument of its own, so parse() does not see that value again. The helpers return false once the
// error is set, and parsing stops there.
class Parser
{
public:
    // The list is held by reference and must outlive the parser.
    explicit Parser(const QStringList &arguments)
        : m_arguments(arguments)
    {}

    ParsedCommandLine parse()
    {
        if (m_arguments.isEmpty())
            return fail(pick(QStringLiteral("コマンドがありません（run か convert）。"),
                             QStringLiteral("No command given (run or convert).")));
        const QString &first = m_arguments.first();
        // Set before any option is read, because take() looks for a separate value from here on.
        m_next = 1;
        if (first == u"help")
            return done(CommandLine::Command::Help);
        if (first == u"run") {
            // The command and the scope are set as a pair: the scope selects the options, the
            // command is what checked() and the messages go by.
            m_result.line.command = CommandLine::Command::Run;
            m_scope = Options::Run;
        } else if (first == u"convert") {
            m_result.line.command = CommandLine::Command::Convert;
            m_scope = Options::Convert;
        } else if (first.startsWith(u'-') && first != u"-") {
            // An option before the command asks for the help, a document of the build or the
            // version; whatever follows it is left unread.
            m_scope = Options::Top;
            if (!argument(first))
                return m_result;
            // An option that is accepted here but asks for nothing is refused as well, so m_asked
            // holds a value when it is read below.
            if (!m_asked)
                return fail(unknownOption(first));
            return done(*m_asked);
        } else {
            return fail(pick(QStringLiteral("不明なコマンドです: %1"),
                             QStringLiteral("Unknown command: %1"))
                            .arg(first));
        }

        // Only run sorts its arguments into URLs and a list file. For convert a URL is the path
        // like any other, which is how --render gets its page.
        const bool run = m_result.line.command == CommandLine::Command::Run;
        bool optionsEnded = false;
        bool havePath = false;
        while (m_next < m_arguments.size()) {
            // The index moves on before the argument is handled, so that take() finds an option's
            // value at m_next.
            const QString argument = m_arguments.at(m_next++);
            // Only the first "--" is dropped; a second one is an ordinary argument. After it a
            // leading "-" means nothing: "run -- -list.txt" gives the path "-list.txt".
            if (!optionsEnded && argument == u"--") {
                optionsEnded = true;
            } else if (!optionsEnded && argument.startsWith(u'-') && argument != u"-") {
                if (!this->argument(argument))
                    return m_result;
                // The first request ends the parsing, so order matters: "run -h --bad" gives the
                // help, while "run --bad -h" fails on --bad.
                if (m_asked)
                    return done(*m_asked);
            } else if (run && looksLikeUrl(argument)) {
                m_result.line.urls.append(argument);
            } else if (havePath) {
                return fail(
                    pick(QStringLiteral("余分な引数です: %1"), QStringLiteral("Extra argument: %1"))
                        .arg(argument));
            } else {
                m_result.line.path = argument;
                // A flag rather than a test of the path's text, since an empty argument also
                // counts as a path given.
                havePath = true;
            }
        }
        // These checks wait for the last argument because options may come in any order.
        return checked(havePath);
    }

private:
    // The options that cannot go together, and what a command needs besides its options.
    ParsedCommandLine checked(bool havePath)
    {
        const CommandLine &line = m_result.line;
        const bool run = line.command == CommandLine::Command::Run;
        if (run && !havePath && line.urls.isEmpty() && !line.inputFile)
            return fail(pick(QStringLiteral("リストファイルを指定してください。"),
                             QStringLiteral("Give a list file, URLs or --input-file.")));
        // URLs given as arguments or by --input-file bring no output path with them, while a list
        // file does.
        if (run && !havePath && !line.outputPath)
            return fail(pick(QStringLiteral("リストファイルがないため、出力ファイルを -o "
                                            "（--output）で指定してください。"),
                             QStringLiteral("Give the output file with -o (--output): there is "
                                            "no list file to name one.")));
        // Without --render, convert may go without a path and reads standard input. With it the
        // path is the address to load, and "-" names none.
        if (line.command == CommandLine::Command::Convert && line.render
            && (!havePath || line.path == u"-"))
            return fail(pick(QStringLiteral("--render にはページの URL を指定してください。"),
                             QStringLiteral("--render needs the page's URL.")));
        if (line.resume && line.outputPath && *line.outputPath == u"-")
            return fail(pick(QStringLiteral("--resume と -o - は一緒に指定できません。"),
                             QStringLiteral("--resume and -o - cannot be given together.")));
        // A rendered page arrives as text already, so there are no bytes left for a charset to
        // decode.
        if (line.render && !line.charset.isEmpty())
            return fail(pick(QStringLiteral("--charset と --render は一緒に指定できません。"),
                             QStringLiteral("--charset and --render cannot be given together.")));
        return m_result;
    }

    // The help, the version or a document, with nothing else of the line.
    ParsedCommandLine done(CommandLine::Command command)
    {
        // Drops what earlier options put into the line. m_asked and m_document are kept outside it
        // so that they outlast this.
        m_result.line = CommandLine();
        m_result.line.command = command;
        m_result.line.document = m_document;
        return m_result;
    }

    // The line stays as far as it was filled, so a caller must look at the error before using it.
    ParsedCommandLine fail(const QString &error)
    {
        m_result.error = error;
        return m_result;
    }

    static QString unknownOption(const QString &argument)
    {
        return pick(QStringLiteral("不明なオプションです: %1"),
                    QStringLiteral("Unknown option: %1"))
            .arg(argument);
    }

    // One argument that starts with "-": a long option, or one or more short ones. False, with
    // the error set, when it is not good.
    bool argument(const QString &argument)
    {
        return argument.startsWith(u"--") ? longOption(argument) : shortOptions(argument);
    }

    // "--name", "--name=value" or "--name value"; the name may be cut short.
    bool longOption(const QString &argument)
    {
        const QString body = argument.mid(2);
        // The first "=" splits the argument: "--output=a=b" has the name "output" and the value
        // "a=b".
        const qsizetype equals = body.indexOf(u'=');
        const QString name = equals < 0 ? body : body.left(equals);
        std::optional<QString> value;
        // "--name=" gives an empty value, not a missing one, so take() does not go on to the next
        // argument.
        if (equals >= 0)
            value = body.mid(equals + 1);

        const Options::LongMatch match = Options::matchLong(name, m_scope);
        if (!match.option) {
            // Several candidates mean that the name was cut too short. Both texts go into one
            // arg() call, so a "%2" typed in the name is not filled in.
            if (!match.candidates.isEmpty())
                return failed(pick(QStringLiteral("あいまいなオプションです: --%1（%2 のどれか）"),
                                   QStringLiteral("Ambiguous option: --%1 (%2)"))
                                  .arg(name, match.candidates.join(QStringLiteral(", "))));
            // This second look-up is made without the scope, to tell an option of another place
            // from an unknown one.
            return failed(elsewhere(Options::anyNamed(name), argument));
        }
        return take(*match.option, match.option->longForm(), value, argument);
    }

    // "-q", "-o value", "-ovalue", "-qo value", "-qovalue": letters without a value run together,
    // the first one that takes a value takes the rest of the argument, or the next one.
    bool shortOptions(const QString &argument)
    {
        // For "-qo out.txt", q is acted on at 1; o at 2 takes a value and nothing follows it, so
        // take() reads "out.txt" from the next argument. An "=" is not special here: "-o=x" gives
        // the value "=x".
        for (qsizetype i = 1; i < argument.size(); ++i) {
            const Option *option = Options::matchShort(argument.at(i), m_scope);
            if (!option) {
                // A character beyond the 16-bit range fills two QChars; both are taken so that the
                // message does not show half of it.
                const qsizetype length = argument.at(i).isHighSurrogate() ? 2 : 1;
                const QString letter = u'-' + argument.mid(i, length);
                QString error = elsewhere(nullptr, letter);
                if (argument.size() > 2)
                    error += pick(QStringLiteral("（%1 の中）"), QStringLiteral(" (in %1)"))
                                 .arg(argument);
                return failed(error);
            }
            if (option->takesValue()) {
                std::optional<QString> value;
                if (i + 1 < argument.size())
                    value = argument.mid(i + 1);
                return take(*option, option->shortForm(), value, argument);
            }
            if (!take(*option, option->shortForm(), std::nullopt, argument))
                return false;
            // Letters after a request are left unread, and true only says that there is no error;
            // parse() then looks at m_asked.
            if (m_asked)
                return true;
        }
        return true;
    }

    // Why a name is no option here: it belongs to another command, it goes before the command,
    // or it is nobody's.
    QString elsewhere(const Option *named, const QString &argument) const
    {
        // A hidden option is reported as unknown, so the message does not give it away.
        if (!named || named->shown == Options::Shown::Hidden)
            return unknownOption(argument);
        if (m_scope == Options::Top)
            return pick(QStringLiteral("%1 はコマンド（run か convert）の後に指定します。"),
                        QStringLiteral("%1 goes after the command (run or convert)."))
                .arg(named->longForm());
        return pick(QStringLiteral("%1 は %2 のオプションではありません。"),
                    QStringLiteral("%1 is not an option of %2."))
            .arg(named->longForm(), commandName(m_result.line.command));
    }

    // The counterpart of fail() for the helpers that return bool: it sets the error and gives the
    // false they pass up.
    bool failed(const QString &error)
    {
        m_result.error = error;
        return false;
    }

    // An option found, with the value joined on to it if any; `shown` is its name in messages.
    bool take(const Option &option,
              const QString &shown,
              std::optional<QString> value,
              const QString &argument)
    {
        if (!option.takesValue()) {
            // Even an empty value is refused, as in "--quiet=".
            if (value)
                return failed(pick(QStringLiteral("%1 は値を取りません: %2"),
                                   QStringLiteral("%1 takes no value: %2"))
                                  .arg(shown, argument));
            act(option);
            return true;
        }
        if (!value) {
            if (m_next >= m_arguments.size())
                return failed(pick(QStringLiteral("%1 の値がありません。"),
                                   QStringLiteral("%1 needs a value."))
                                  .arg(shown));
            // The next argument is taken whatever it is, even "--", which then does not end the
            // options.
            value = m_arguments.at(m_next++);
        }
        return read(option, shown, *value);
    }

    // An option without a value.
    void act(const Option &option)
    {
        switch (option.kind) {
        case Kind::Help:
            m_asked = CommandLine::Command::Help;
            break;
        case Kind::Version:
            m_asked = CommandLine::Command::Version;
            break;
        case Kind::Document:
            m_asked = CommandLine::Command::Help;
            m_document = std::get<CommandLine::Document>(option.target);
            break;
        default:
            // Each remaining kind without a value must have a bool field as its target.
            field<bool>(m_result.line, option) = true;
            break;
        }
    }

    // An option's value, read by the option's kind into its field.
    bool read(const Option &option, const QString &shown, const QString &value)
    {
        // Fields are simply assigned, so when an option is repeated the last value stands. A value
        // that is refused leaves its field as it was.
        CommandLine &line = m_result.line;
        switch (option.kind) {
        case Kind::Text:
            // An empty text is accepted, and an optional that holds one is not the same as
            // nullopt: run then uses an empty title instead of the list file's.
            field<std::optional<QString>>(line, option) = value;
            return true;
        case Kind::File:
            // Only an empty name is refused here; whether the file can be used is found out when
            // the command runs.
            if (value.isEmpty())
                return failed(pick(QStringLiteral("%1 のファイルを指定してください。"),
                                   QStringLiteral("%1 needs a file."))
                                  .arg(shown));
            field<std::optional<QString>>(line, option) = value;
            return true;
        case Kind::WholeNumber:
            if (const std::optional<int> number = wholeNumber(value, option.low, option.high)) {
                field<int>(line, option) = *number;
                return true;
            }
            // The typed value is filled in last, so a "%" and digit inside it cannot be taken for
            // a place still to be filled.
            return failed(
                pick(QStringLiteral("%1 には %2 から %3 までの整数を指定してください: %4"),
                     QStringLiteral("%1 takes a whole number from %2 to %3: %4"))
                    .arg(shown)
                    .arg(option.low)
                    .arg(option.high)
                    .arg(value));
        case Kind::Seconds:
            if (const std::optional<double> number = seconds(value, option.high)) {
                field<double>(line, option) = *number;
                return true;
            }
            return failed(pick(QStringLiteral("%1 には 0 から %2 までの秒数を指定してください: %3"),
                               QStringLiteral("%1 takes seconds from 0 to %2: %3"))
                              .arg(shown)
                              .arg(option.high)
                              .arg(value));
        case Kind::TextMode:
            if (const std::optional<TextMode> mode = textModeNamed(value)) {
                field<std::optional<TextMode>>(line, option) = mode;
                return true;
            }
            return failed(pick(QStringLiteral("%1 には %2 のどれかを指定してください: %3"),
                               QStringLiteral("%1 takes one of %2: %3"))
                              .arg(shown, textModeNames(), value));
        default:
            // Every kind not listed above lands here, and its field must be a QByteArray.
            return readEncodingOrHeader(option, shown, value);
        }
    }

    bool readEncodingOrHeader(const Option &option, const QString &shown, const QString &value)
    {
        const QByteArray bytes = value.toUtf8();
        bool good = !bytes.isEmpty();
        // The label and the code page are tried with the same classes that later decode the page
        // and encode the text.
        if (option.kind == Kind::PageCharset)
            good = good && !PageDecoder::encodingForLabel(bytes).isEmpty();
        else if (option.kind == Kind::Codepage)
            good = good && TextCodec(bytes).isValid();
        else
            // A line break would end the header and start another.
            good = good && std::none_of(value.begin(), value.end(), [](QChar c) {
                       // Below 0x20 lie tab and NUL as well as CR and LF, and 0x7f is DEL.
                       // Characters from 0x80 up are allowed and stored as UTF-8.
                       return c.unicode() < 0x20 || c.unicode() == 0x7f;
                   });
        if (good) {
            field<QByteArray>(m_result.line, option) = bytes;
            return true;
        }
        // This message leaves out the value, which may hold the very control characters it was
        // refused for.
        if (option.kind == Kind::HeaderText)
            return failed(pick(QStringLiteral("%1 には制御文字のない空でない文字列を指定して"
                                              "ください。"),
                               QStringLiteral("%1 takes a text that is not empty and has no "
                                              "control characters."))
                              .arg(shown));
        return failed(pick(QStringLiteral("%1 の文字コードを知りません: %2"),
                           QStringLiteral("Unknown %1 encoding: %2"))
                          .arg(shown, value));
    }

    const QStringList &m_arguments;
    // Index of the first argument not yet read.
    qsizetype m_next = 0;
    unsigned m_scope = Options::Top;
    // The help, the version or a document asked for by an option.
    std::optional<CommandLine::Command> m_asked;
    // Changed only by an option of kind Document; a plain request for help keeps this default.
    CommandLine::Document m_document = CommandLine::Document::Help;
    ParsedCommandLine m_result;
};

} // namespace

bool looksLikeUrl(const QString &argument)
{
    const qsizetype colon = argument.indexOf(QStringLiteral("://"));
    // Below 1 covers both no "://" at all (-1) and nothing in front of it (0). isLetter() is also
    // true of letters outside ASCII, hence the limit of 0x7f.
    if (colon < 1 || !argument.at(0).isLetter() || argument.at(0).unicode() > 0x7f)
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = argument.at(i);
        const bool scheme
            = (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'+' || c == u'-' || c == u'.';
        if (!scheme)
            return false;
    }
    return true;
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    // A new parser for each call, as its index and result are not reset.
    return Parser(arguments).parse();
}
