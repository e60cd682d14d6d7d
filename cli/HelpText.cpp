// SPDX-License-Identifier: MIT
#include "cli/HelpText.h"

#include "cli/CliLocale.h"
#include "cli/Options.h"

#include <QStringList>

#include <utility>
#include <vector>

using CliLocale::pick;
using Options::Completion;
using Options::Option;
using Options::Shown;

namespace {

// Builds the tool's descriptions of itself: the help, the roff manual page and the completion
// scripts for bash and zsh. They read the options from Options::table(), so an option added there
// appears in each as far as its scope and its `shown` value allow. The help and the manual share
// listed() and synopsis() and take their prose from a Texts table; the scripts use
// completedNames() and one value helper per shell. The functions return finished strings and keep
// no state besides constant tables. The order of kCommands matters, as several places pair its
// entries with run and convert by index.
const QString kProgram = QStringLiteral("morvane-cli");

// The help's and the manual's words, apart from the options.
struct Texts
{
    // Follows the program's name in the help's first line, and serves the manual for both NAME and
    // DESCRIPTION.
    const char *summary;
    const char *run;
    const char *convert;
    const char *optionsTitle;
    const char *optionsNote; // how options and their values are written
    const char *exitTitle;
    // Pairs of status and meaning, printed in this order. The status is read as Latin-1 and the
    // meaning as UTF-8, so Japanese text belongs in the second place alone.
    std::vector<std::pair<const char *, const char *>> statuses;
    const char *environmentTitle;
    std::vector<std::pair<const char *, const char *>> environment;
};

const Texts &japaneseTexts()
{
    // The values are matched to the members of Texts by position, so a member added or moved there
    // needs the same change in both languages. Since neighbouring literals are plain char pointers
    // of the same type, a swapped pair would still compile. The \n marks are the final line
    // breaks: wrapped() keeps them and does not measure the lines, so each has to fit the width by
    // hand.
    static const Texts texts = {
        "Morvane のダウンロードと変換を画面なしで行います。",
        "リストファイルの URL を順にすべてダウンロードし、各ページをテキストに変換して\n"
        "出力ファイル（リストファイルの 1 行目）に書き込みます。先頭の行はタイトル行\n"
        "（リストファイルの 2 行目）です。進み具合とメッセージは標準エラーに出し、\n"
        "標準出力には何も出しません（--output - のときは出力そのもの）。\n"
        "\"://\" を含む引数（http://… など）は URL で、リストの後に加えます。\n"
        "リストファイルがなければ URL と -i のファイルだけをダウンロードします。",
        "HTML ファイル 1 つ（FILE がないか \"-\" なら標準入力）をダウンロードしたページと\n"
        "同じようにデコードしてテキストに変換し、標準出力にロケールの文字コード、\n"
        "LF で書きます（--output のファイルにはファイルの文字コード、CR LF）。\n"
        "文字コードは BOM、<meta charset>、推測の順に決めます。",
        "オプションの書き方:",
        "オプションはパスの前にも後にも置けます。値はオプションの次の引数にするか、\n"
        "--output=PATH、-oPATH のようにつなげます（\"-\" で始まる値もそのまま\n"
        "受け取ります）。値を取らない短いオプションはまとめられます（-qo out.txt は\n"
        "-q -o out.txt）。長いオプションはほかと区別できるところまで縮められます\n"
        "（--out は --output。候補が 2 つ以上あればその名前を出して止まります）。\n"
        "-- の後の引数はオプションとして読みません。",
        "終了ステータス:",
        {{"0", "完了しました（run: 出力ファイルを書き込みました）"},
         {"1",
          "キャンセルされました（「強行しますか?」に「いいえ」）。\n"
          "何も書き込みません"},
         {"2",
          "失敗しました（空のリスト、出力ファイルや --failed のファイルに書き込め\n"
          "ない、など）。何も書き込みません。ただし --failed のファイルだけが\n"
          "最後に書き込めなかったときは、出力ファイルは書き込んであります"},
         {"3", "リストファイル、URL のファイル、または変換するファイルを読み込めません"},
         {"4",
          "完了しましたが、受け取れなかったページを空のページにしました\n"
          "（その URL は標準エラーに出し、--failed があればそこにも書き出します）"},
         {"64", "コマンドラインが正しくありません"},
         {"130, 143",
          "Ctrl-C（SIGINT）または SIGTERM で止めました。残したもの（元の出力ファイル、"
          "ジャーナルとそのページ数）を標準エラーに 1 行で言います"}},
        "環境変数:",
        {{"MORVANE_CODEPAGE",
          "リストファイル、出力ファイル、convert --output のファイルの\n"
          "文字コード（既定 CP932。例: UTF-8）"},
         {"MORVANE_TEXT",
          "--text を指定しないときのページのテキストにしかた（raw、full、\n"
          "article。既定 raw）"},
         {"MORVANE_CONNECT_TIMEOUT", "接続を待つ秒数（既定 30）"},
         {"MORVANE_LOW_SPEED_TIME",
          "毎秒 1 KiB より遅い転送を打ち切るまでの秒数\n"
          "（既定 60）"},
         {"MORVANE_PAGE_TIMEOUT", "1 ページ全体を待つ秒数（既定 300）。--render でも同じです"},
         {"MORVANE_RENDER_HELPER",
          "--render で使うヘルパーのパス（既定は morvane-cli と\n"
          "同じフォルダ、次にインストール先の libexec と bin）"},
         {"MORVANE_SPOOL",
          "memory なら変換したページを一時ファイルでなくメモリーに\n"
          "置きます"},
         {"TMPDIR",
          "変換したページを置く一時ファイル（morvane-run-*.tmp）の\n"
          "フォルダ（既定 /tmp）。実行の終わりに消します"},
         {"COLUMNS", "標準エラーが端末でないときの進み具合の行の幅（既定 80）"},
         {"SSL_CERT_FILE, SSL_CERT_DIR",
          "https で信頼する証明書のファイル、フォルダ\n"
          "（既定はシステムの証明書）"},
         {"http_proxy, https_proxy, no_proxy", "使うプロキシと、使わないホスト"},
         {"LC_ALL, LC_MESSAGES, LANG",
          "ja で始まれば日本語、そうでなければ英語でメッセージを出します"}},
    };
    return texts;
}

const Texts &englishTexts()
{
    // These texts hold no \n, because a single one would make wrapped() take the text as already
    // broken and leave the rest unwrapped. Where literals are joined, the blank between two words
    // has to stand at the end of the first piece. The manual page uses this table whatever the
    // language, so a change here shows in both places.
    static const Texts texts = {
        "Morvane's download run and conversion without a window.",
        "Downloads every URL of the list in order, turns each page into text and writes all "
        "of it into the output file (line 1 of the list file), after the title line (line 2 "
        "of the list file). Progress and messages go to standard error; standard output stays "
        "empty (unless --output - makes it the output). An argument with \"://\" (http://..., "
        "https://...) is a URL, added after the list's; without a list file only the URLs and "
        "the -i file are downloaded.",
        "Decodes one HTML file (standard input without FILE or with \"-\") as a fetched page "
        "is decoded, turns it into text and writes that to standard output in the locale's "
        "encoding with LF (to a file given by --output in the file text encoding with CR LF). "
        "The page's encoding comes from its byte-order mark, <meta charset>, then a guess.",
        "How options are given:",
        "Options may come before or after the paths. A value is the next argument, or joined on "
        "as --output=PATH or -oPATH; it is taken as it stands, even when it starts with \"-\". "
        "Short options without a value may run together (-qo out.txt is -q -o out.txt). A long "
        "option may be cut to any start that names it alone (--out is --output; a start that "
        "fits several is refused, naming them). Arguments after -- are not options.",
        "Exit status:",
        {{"0", "done (run: the output file was written)"},
         {"1", "cancelled (No to \"Go on anyway?\"); nothing was written"},
         {"2",
          "failed (an empty list, an output file or --failed file that cannot be written, "
          "...); nothing was written, but for the output file when only the --failed file "
          "could not be written at the end"},
         {"3", "the list file, the URL file or the page to convert cannot be read"},
         {"4",
          "done, with pages that could not be fetched written as empty pages (their URLs on "
          "standard error, and in the --failed file if given)"},
         {"64", "a bad command line"},
         {"130, 143",
          "stopped by Ctrl-C (SIGINT) or SIGTERM; one line on standard error says what was kept "
          "(the old output file, the journal and its pages)"}},
        "Environment:",
        {{"MORVANE_CODEPAGE",
          "the encoding of list files, the output file and convert's --output file (default "
          "CP932; for example UTF-8)"},
         {"MORVANE_TEXT",
          "how pages become text when --text is not given (raw, full or article; default raw)"},
         {"MORVANE_CONNECT_TIMEOUT", "seconds to wait for a connection (default 30)"},
         {"MORVANE_LOW_SPEED_TIME",
          "seconds a transfer may stay below 1 KiB a second (default 60)"},
         {"MORVANE_PAGE_TIMEOUT",
          "seconds to wait for a whole page (default 300), rendered pages too"},
         {"MORVANE_RENDER_HELPER",
          "the helper --render uses (default: beside morvane-cli, then the install's libexec "
          "and bin folders)"},
         {"MORVANE_SPOOL",
          "memory keeps the converted pages in memory instead of a temporary file"},
         {"TMPDIR",
          "the folder of the temporary file the converted pages wait in (morvane-run-*.tmp, "
          "removed at the end of the run; default /tmp)"},
         {"COLUMNS",
          "the width of the progress line when standard error is not a terminal (default 80)"},
         {"SSL_CERT_FILE, SSL_CERT_DIR", "the certificates https trusts (default: the system's)"},
         {"http_proxy, https_proxy, no_proxy", "the proxies to use, and the hosts not to"},
         {"LC_ALL, LC_MESSAGES, LANG",
          "messages in Japanese when the first one set starts with ja, else in English"}},
    };
    return texts;
}

// The files the tool reads and writes besides the list, the page and the output file, for the
// manual page.
const std::pair<const char *, const char *> kFiles[] = {
    {"LIST.mvl",
     "A list file: line 1 the output file, line 2 the title line, line 3 the number of URLs, then "
     "the URLs, one a line; each value between double quotes, every line ended by CR LF, in the "
     "file text encoding (MORVANE_CODEPAGE). morvane(1) describes the format. --failed writes "
     "one."},
    {"OUTPUT.morvane-journal",
     "The journal of --resume, beside the output file OUTPUT: the pages already done, so that "
     "an interrupted run goes on where it stopped. It is removed when the run has written the "
     "output file."},
    {"cookies.txt",
     "The files of --load-cookies and --save-cookies, in the Netscape format that curl and wget "
     "use: one cookie a line, seven fields separated by TAB (domain, whether subdomains match, "
     "path, whether https only, expiry in seconds since 1970 or 0 for a session cookie, name, "
     "value); lines starting with # are comments, but for #HttpOnly_ before a domain. At most "
     "the first 4 MiB of a file are read. A saved file is readable by its owner alone."},
    {"morvane-run-*.tmp",
     "The converted pages of a run, in the temporary folder (TMPDIR) until the output file is "
     "written; removed at the end of the run whatever its outcome."},
};

// Printed by the help as they stand and by the manual after escaping, one command a line. The one
// with "--" shows how to pass a list file whose name begins with a minus sign, and the quotes
// around the title keep its blank from splitting it into two arguments.
const char *const kExamples[] = {
    "morvane-cli run weekly.mvl",
    "morvane-cli run -o out.txt https://example.org/a https://example.org/b",
    "morvane-cli run -q -i urls.txt -o out.txt --title 'Weekly notes'",
    "morvane-cli run -qo out.txt --wait 1 --ret 5 -- -list.mvl",
    "grep -v '^#' urls.txt | morvane-cli run -i - -o - --yes > out.txt",
    "morvane-cli convert page.html | less",
    "morvane-cli convert page.html -o page.txt",
    "morvane-cli run --text article -o news.txt https://example.org/news/1",
    "morvane-cli convert --text full page.html",
};

// The options of the scope that the help and the manual list, in the table's order.
std::vector<const Option *> listed(unsigned scope)
{
    // The pointers lead into the option table itself and nothing is copied, so the table must stay
    // in place while the result is in use.
    std::vector<const Option *> options;
    options.reserve(Options::table().size());
    for (const Option &option : Options::table()) {
        // An option offered by the shells but not marked Listed is left out here; completedNames()
        // applies a wider rule.
        if (option.in(scope) && option.shown == Shown::Listed)
            options.push_back(&option);
    }
    return options;
}

// The option's names as the help shows them: "-o, --output PATH".
QString optionNames(const Option &option)
{
    QString names;
    if (option.shortName)
        names += option.shortForm() + QStringLiteral(", ");
    names += option.longForm();
    if (option.takesValue())
        names += u' ' + QLatin1String(option.valueName);
    return names;
}

// A command's synopsis as lines of at most 72 columns: the command and its paths, then each
// option in brackets, the short name where there is one.
QStringList synopsis(const QString &command, unsigned scope)
{
    QStringList words;
    for (const Option *option : listed(scope)) {
        // The option, its value name and the brackets form one word, such as "[-o PATH]", so the
        // line breaking below cannot part an option from its value.
        QString word = option->shortName ? option->shortForm() : option->longForm();
        if (option->takesValue())
            word += u' ' + QLatin1String(option->valueName);
        words << u'[' + word + u']';
    }
    // Starting with the command means there is a last line to extend from the beginning, and a
    // caller may use first() even when the scope has no options.
    QStringList lines{command};
    for (const QString &word : words) {
        // The 1 is the blank put before the word. A line of 65 characters takes a word of 6,
        // reaching 72, but a word of 10 would make 76 and opens a new line. That line begins with
        // three blanks, and the blank added below makes the fourth.
        if (lines.last().size() + 1 + word.size() > 72)
            lines << QStringLiteral("   ");
        lines.last() += u' ' + word;
    }
    return lines;
}

// The text before the first blank is the command's name, which the scripts and the manual cut out
// with section(). Entry 0 has to stay run and entry 1 convert: the help and the manual pair them
// with texts.run and texts.convert, and zshCompletion() with its path rules.
const std::pair<const char *, unsigned> kCommands[] = {
    {"run [LIST.mvl] [URL...]", Options::Run},
    {"convert [FILE]", Options::Convert},
};

// Lines of at most `width` columns: Japanese text keeps its own line breaks, English is wrapped
// at blanks.
QStringList wrapped(const QString &text, int width)
{
    // One line break anywhere turns wrapping off for the whole text, whatever its language.
    if (text.contains(u'\n'))
        return text.split(u'\n');
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // For a width of 5, "ab cd ef" gives "ab cd" (2 + 1 + 2 = 5 still fits) and then "ef". The
        // empty check keeps a word longer than the width from putting an empty line before itself;
        // such a word stands alone, uncut.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // An empty text gives an empty list, so a caller that uses first() needs a text with words in
    // it.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

void addIndented(QString &out, const QString &text, int indent)
{
    // The indent counts towards a total of 78 columns: option descriptions, indented by 6, wrap at
    // 72.
    for (const QString &line : wrapped(text, 78 - indent))
        out += QString(indent, u' ') + line + u'\n';
}

// Each option takes a line with its names, indented by 2, then its description in the chosen
// language, indented by 6 so that the names stand out.
QString optionsHelp(unsigned scope, bool japanese)
{
    QString out;
    for (const Option *option : listed(scope)) {
        out += QStringLiteral("  ") + optionNames(*option) + u'\n';
        addIndented(out, QString::fromUtf8(japanese ? option->japanese : option->english), 6);
    }
    return out;
}

// Text as roff: backslashes and minus signs escaped, no line starting with a control character.
QString roff(const QString &text)
{
    QString out = text;
    // Backslashes go first. The other way round, the backslash just put before a minus sign would
    // be escaped as well, and "-o" would come out as "\e-o" instead of "\-o".
    out.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    // The result is one input line, which roff fills to the page width itself. It also means that
    // a control character can matter only at the very start, where it is checked below.
    out.replace(u'\n', u' ');
    // Characters beyond ASCII by their code points, whatever the reader's input encoding.
    QString ascii;
    for (qsizetype i = 0; i < out.size(); ++i) {
        // A surrogate pair is joined into the one character it stands for; a half without its
        // partner is passed on with its own value.
        const char32_t c = out.at(i).isHighSurrogate() && i + 1 < out.size()
                               ? QChar::surrogateToUcs4(out.at(i), out.at(i + 1))
                               : out.at(i).unicode();
        // The pair's second half has been used and must not be read again as a character.
        if (c > 0xffff)
            ++i;
        // ASCII passes unchanged. Others become a roff escape with at least four hexadecimal
        // digits: "é" (e9) gives "\[u00E9]" and a long dash (2014) gives "\[u2014]".
        if (c < 0x80)
            ascii += QChar(c);
        else
            ascii += QStringLiteral("\\[u")
                     + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') + u']';
    }
    out = ascii;
    // A leading dot or apostrophe would make roff read the line as a request. The \& put before it
    // prints nothing but moves it away from the line's start.
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

// Text in single quotes for a shell: a quote inside as '\''.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // Nothing can be escaped within single quotes, so the string is closed, a quote is added
    // outside and the string is opened again: "it's" becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The options a shell offers after a command (`scope`), or before one (Options::Top).
QStringList completedNames(unsigned scope)
{
    QStringList names;
    for (const Option &option : Options::table()) {
        // Hidden is the one value that keeps an option out altogether.
        if (!option.in(scope) || option.shown == Shown::Hidden)
            continue;
        // An option that is neither Listed nor Hidden is offered by its long name alone, which
        // keeps its short form out of the suggestions.
        if (option.shortName && option.shown == Shown::Listed)
            names << option.shortForm();
        names << option.longForm();
    }
    return names;
}

// What bash offers for an option's value: the lines that fill COMPREPLY from "$cur".
QString bashValueReply(const Option &option)
{
    // An option with Completion::None leaves the switch and gets an empty reply, so the shell
    // suggests nothing for a value that is free text.
    switch (option.completion) {
    case Completion::File:
        return QStringLiteral("COMPREPLY=($(compgen -f -- \"$cur\"))");
    case Completion::ListFile:
        // The -X pattern with "!" removes the names that do not end in .mvl. That drops folders as
        // well, so a second compgen adds them back and a list in another folder can still be
        // reached.
        return QStringLiteral(
            "COMPREPLY=($(compgen -f -X '!*.mvl' -- \"$cur\") $(compgen -d -- \"$cur\"))");
    case Completion::Words:
        // compgen -W splits its argument at blanks, so the option's words have to be separated by
        // them.
        return QStringLiteral("COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))")
            .arg(QLatin1String(option.words));
    case Completion::None:
        break;
    }
    return QStringLiteral("COMPREPLY=()");
}

// zsh's _arguments description of one option: "'(-o --output)'{-o+,--output=}'[...]:path:_files'".
QString zshSpec(const Option &option)
{
    QString description = QString::fromLatin1(option.summary);
    // The description stands between square brackets in the spec, so a bracket within it needs a
    // backslash, or zsh would end the description there.
    description.replace(u'[', QStringLiteral("\\[")).replace(u']', QStringLiteral("\\]"));
    QString after = u'[' + description + u']';
    if (option.takesValue()) {
        // An action of one blank makes zsh show the value's name as a hint and complete nothing.
        // It stays for options whose values cannot be suggested.
        QString action = QStringLiteral(" ");
        if (option.completion == Completion::File)
            action = QStringLiteral("_files");
        else if (option.completion == Completion::ListFile)
            action = QStringLiteral("_files -g \"*.mvl\"");
        else if (option.completion == Completion::Words)
            action = u'(' + QLatin1String(option.words) + u')';
        // The value name in lower case is the message zsh shows: PATH with a file completion gives
        // ":path:_files".
        after += u':' + QString::fromLatin1(option.valueName).toLower() + u':' + action;
    }
    // To _arguments, "=" after a long name means that the value may be joined on with "=" or be
    // the next word. The "+" after a short name below lets it follow directly or as the next word.
    const QString suffix = option.takesValue() ? QStringLiteral("=") : QString();
    if (option.shortName && option.shown == Shown::Listed) {
        const QString shortSuffix = option.takesValue() ? QStringLiteral("+") : QString();
        // The names in parentheses exclude each other, so once -o is typed --output is no longer
        // offered. The braces stay outside the quotes because the shell has to expand them into
        // two specs, one for each name, that share the quoted parts around them.
        return shellQuoted(u'(' + option.shortForm() + u' ' + option.longForm() + u')') + u'{'
               + option.shortForm() + shortSuffix + u',' + option.longForm() + suffix + u'}'
               + shellQuoted(after);
    }
    return shellQuoted(option.longForm() + suffix + after);
}

} // namespace

// Puts the help together from top to bottom in the tool's language: usage, the rules for options,
// each command with its options, exit statuses, environment and examples. The headings written
// here go through pick() and the longer texts come from the Texts table; both follow CliLocale, so
// the languages do not mix.
QString helpText()
{
    const bool japanese = CliLocale::language() == CliLocale::Language::Japanese;
    const Texts &texts = japanese ? japaneseTexts() : englishTexts();
    QString out = kProgram + QStringLiteral(" — ") + QString::fromUtf8(texts.summary) + u'\n';
    out += u'\n' + pick(QStringLiteral("使い方:"), QStringLiteral("Usage:")) + u'\n';
    for (const auto &[command, scope] : kCommands) {
        const QStringList lines = synopsis(QString::fromLatin1(command), scope);
        out += QStringLiteral("  ") + kProgram + u' ' + lines.first() + u'\n';
        // The first line went out beside the program's name; the others are indented by 10, on top
        // of the 4 blanks that synopsis() leads them with.
        for (qsizetype i = 1; i < lines.size(); ++i)
            out += QStringLiteral("          ") + lines[i] + u'\n';
    }
    out += QStringLiteral("  ") + kProgram + QStringLiteral(" --help | -h | help\n");
    out += QStringLiteral("  ") + kProgram + QStringLiteral(" --version\n");
    out += u'\n' + QString::fromUtf8(texts.optionsTitle) + u'\n';
    addIndented(out, QString::fromUtf8(texts.optionsNote), 2);
    out += u'\n' + QString::fromLatin1(kCommands[0].first) + u'\n';
    addIndented(out, QString::fromUtf8(texts.run), 2);
    out += optionsHelp(Options::Run, japanese);
    out += u'\n' + QString::fromLatin1(kCommands[1].first) + u'\n';
    addIndented(out, QString::fromUtf8(texts.convert), 2);
    out += optionsHelp(Options::Convert, japanese);
    out += u'\n' + QString::fromUtf8(texts.exitTitle) + u'\n';
    for (const auto &[status, meaning] : texts.statuses) {
        // The width of 72 leaves room for the indent of 6 on the following lines. A status needs a
        // meaning with at least one word, since first() below must not be called on an empty list.
        const QStringList lines = wrapped(QString::fromUtf8(meaning), 72);
        out += QStringLiteral("  %1").arg(QString::fromLatin1(status), -4) + lines.first() + u'\n';
        for (qsizetype i = 1; i < lines.size(); ++i)
            out += QStringLiteral("      ") + lines[i] + u'\n';
    }
    out += u'\n' + QString::fromUtf8(texts.environmentTitle) + u'\n';
    for (const auto &[name, meaning] : texts.environment) {
        out += QStringLiteral("  ") + QString::fromLatin1(name) + u'\n';
        addIndented(out, QString::fromUtf8(meaning), 6);
    }
    out += u'\n' + pick(QStringLiteral("例:"), QStringLiteral("Examples:")) + u'\n';
    // Examples are not wrapped, so that each can be copied as one command.
    for (const char *example : kExamples)
        out += QStringLiteral("  ") + QString::fromUtf8(example) + u'\n';
    return out;
}

// Writes the page as roff source, always in English and whatever the locale, so that building it
// gives the same text everywhere. Prose and names from the tables mostly pass through roff(),
// while the macros and font changes are written around them by hand; passing those through roff()
// too would print them as text instead of obeying them.
QString manualPage()
{
    const Texts &texts = englishTexts();
    // MORVANE_DATE and MORVANE_VERSION have to be string literals, as they are joined to their
    // neighbours at compile time. They fill the date and source fields of the page's title line.
    QString out = QStringLiteral(".TH MORVANE\\-CLI 1 \"" MORVANE_DATE
                                 "\" \"morvane\\-cli " MORVANE_VERSION "\" \"User Commands\"\n");
    // The form "name \- summary" on one line is what the indexers behind whatis and apropos look
    // for.
    out += QStringLiteral(".SH NAME\nmorvane\\-cli \\- ") + roff(QString::fromUtf8(texts.summary))
           + u'\n';
    out += QStringLiteral(".SH SYNOPSIS\n");
    for (const auto &[command, scope] : kCommands) {
        const QStringList lines = synopsis(QString::fromLatin1(command), scope);
        out += QStringLiteral(".br\n\\fBmorvane\\-cli\\fR ") + roff(lines.first()) + u'\n';
        // The leading blanks are trimmed because roff breaks the line before input that starts
        // with a blank. Without them the pieces flow together as one paragraph.
        for (qsizetype i = 1; i < lines.size(); ++i)
            out += roff(lines[i].trimmed()) + u'\n';
    }
    out += QStringLiteral(".br\n\\fBmorvane\\-cli\\fR \\-\\-help | \\-h | help\n"
                          ".br\n\\fBmorvane\\-cli\\fR \\-\\-version\n");
    out += QStringLiteral(".SH DESCRIPTION\n") + roff(QString::fromUtf8(texts.summary)) + u'\n';
    // The quotes make the heading one argument although the command's usage contains blanks.
    out += QStringLiteral(".SS \"") + roff(QString::fromLatin1(kCommands[0].first))
           + QStringLiteral("\"\n") + roff(QString::fromUtf8(texts.run)) + u'\n';
    out += QStringLiteral(".SS \"") + roff(QString::fromLatin1(kCommands[1].first))
           + QStringLiteral("\"\n") + roff(QString::fromUtf8(texts.convert)) + u'\n';
    out += QStringLiteral(".SH OPTIONS\n") + roff(QString::fromUtf8(texts.optionsNote)) + u'\n';
    for (const auto &[command, scope] : kCommands) {
        // Only the command's name is wanted: section() cuts "run [LIST.mvl] [URL...]" down to
        // "run".
        out += QStringLiteral(".SS \"Options of ")
               + roff(QString::fromLatin1(command).section(u' ', 0, 0)) + QStringLiteral("\"\n");
        for (const Option *option : listed(scope)) {
            // .TP takes the next input line as the tag and what follows as the indented
            // description. The names are therefore built up on a single line, and the line break
            // comes just before the description.
            out += QStringLiteral(".TP\n");
            if (option->shortName)
                out += QStringLiteral("\\fB") + roff(option->shortForm())
                       + QStringLiteral("\\fR, ");
            out += QStringLiteral("\\fB") + roff(option->longForm()) + QStringLiteral("\\fR");
            if (option->takesValue())
                out += QStringLiteral(" \\fI") + QLatin1String(option->valueName)
                       + QStringLiteral("\\fR");
            out += u'\n' + roff(QString::fromUtf8(option->english)) + u'\n';
        }
    }
    out += QStringLiteral(".SH EXIT STATUS\n");
    // Statuses are digits, commas and blanks, which need no escaping, so they skip roff().
    for (const auto &[status, meaning] : texts.statuses)
        out += QStringLiteral(".TP\n") + QString::fromLatin1(status) + u'\n'
               + roff(QString::fromUtf8(meaning)) + u'\n';
    out += QStringLiteral(".SH ENVIRONMENT\n");
    for (const auto &[name, meaning] : texts.environment)
        out += QStringLiteral(".TP\n\\fB") + roff(QString::fromLatin1(name))
               + QStringLiteral("\\fR\n") + roff(QString::fromUtf8(meaning)) + u'\n';
    out += QStringLiteral(".SH FILES\n");
    for (const auto &[name, meaning] : kFiles)
        out += QStringLiteral(".TP\n\\fI") + roff(QString::fromLatin1(name))
               + QStringLiteral("\\fR\n") + roff(QString::fromUtf8(meaning)) + u'\n';
    out += QStringLiteral(".PP\nThe tool keeps no settings file: a run's settings are its list "
                          "file, its options and its environment.\n");
    out += QStringLiteral(".SH EXAMPLES\n");
    // .nf stops roff from filling, so an example keeps its own line, and .fi turns filling on
    // again for what follows.
    for (const char *example : kExamples)
        out += QStringLiteral(".PP\n.nf\n") + roff(QString::fromUtf8(example))
               + QStringLiteral("\n.fi\n");
    out += QStringLiteral(".SH SEE ALSO\n\\fBmorvane\\fR(1), \\fBwget\\fR(1), \\fBcurl\\fR(1)\n");
    return out;
}

QString bashCompletion()
{
    // The opening part finds the option whose value is being typed. For "--text=ar" as one word it
    // sets prev to --text, joined to "--text=" and cur to ar. When bash has split this into three
    // words, prev is "=" and the option is taken from two words back; joined stays empty, as bash
    // then replaces only the part after the sign. The percent signs are shell syntax and survive
    // because this text is not passed through arg().
    QString out = QStringLiteral(
        "# bash completion for morvane-cli, written by morvane-cli --help-bash from the table its\n"
        "# options are read by: the commands, each command's options, and each option's value.\n"
        "_morvane_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    local prev=\"\" joined=\"\"\n"
        "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    # A value joined on with \"=\": one word when COMP_WORDBREAKS has no \"=\", else "
        "three.\n"
        "    if [[ $cur == --*=* ]]; then\n"
        "        prev=${cur%%=*}\n"
        "        joined=$prev=\n"
        "        cur=${cur#*=}\n"
        "    elif [[ $cur == = && $prev == --* ]]; then\n"
        "        cur=\"\"\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
        "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
        "    fi\n"
        "    local command=\"\"\n"
        "    ((COMP_CWORD > 1)) && command=${COMP_WORDS[1]}\n"
        "\n"
        "    case $prev in\n");
    for (const Option &option : Options::table()) {
        // An option without a value gets no branch, so after it the script goes on to suggest
        // options or paths as usual.
        if (!option.takesValue() || option.shown == Shown::Hidden)
            continue;
        out += QStringLiteral("    ");
        if (option.shortName)
            out += option.shortForm() + QStringLiteral(" | ");
        // If the option and its value are one word, bash replaces that whole word, so each
        // suggestion gets the option back in front: article becomes --text=article. The return
        // keeps the paths suggested further down from overwriting the reply.
        out += option.longForm() + QStringLiteral(")\n        ") + bashValueReply(option)
               + QStringLiteral(
                   "\n        [[ -n $joined ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$joined}\")"
                   "\n        return\n        ;;\n");
    }
    // Only run and convert go past this case. For another first word the script offers the
    // commands and the top options while that word itself is being typed, and nothing after it.
    out += QStringLiteral(
               "    esac\n\n    case $command in\n    run | convert) ;;\n    *)\n"
               "        ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W \"run convert help ")
           + completedNames(Options::Top).join(u' ')
           + QStringLiteral("\" -- \"$cur\"))\n        return\n        ;;\n    esac\n"
                            "    if [[ $cur == -* ]]; then\n        case $command in\n");
    // Adds a branch for each command within the test for a word starting with "-", so that run's
    // own options are not suggested after convert.
    for (const auto &[command, scope] : kCommands) {
        out += QStringLiteral("        ") + QString::fromLatin1(command).section(u' ', 0, 0)
               + QStringLiteral(") COMPREPLY=($(compgen -W \"") + completedNames(scope).join(u' ')
               + QStringLiteral("\" -- \"$cur\")) ;;\n");
    }
    // What remains is a path: list files and folders for run, any file for convert. "-o filenames"
    // tells bash to treat the replies as file names, which adds a slash to folders and quotes
    // special characters.
    out += QStringLiteral(
        "        esac\n"
        "        return\n"
        "    fi\n"
        "    case $command in\n"
        "    run) COMPREPLY=($(compgen -f -X '!*.mvl' -- \"$cur\") $(compgen -d -- \"$cur\")) ;;\n"
        "    convert) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
        "    esac\n"
        "}\n"
        "complete -o filenames -F _morvane_cli morvane-cli\n");
    return out;
}

// Writes a script that offers commands and top options for the second word and then leaves the
// rest to zsh's _arguments, with one spec for each option and a last one for the paths.
QString zshCompletion()
{
    // The #compdef line has to remain the first, since compinit reads it there to learn which
    // command the script serves. The closing "compadd --" ends compadd's own options; without it,
    // the names beginning with "-" that are added next would be read as options of compadd.
    QString out = QStringLiteral(
        "#compdef morvane-cli\n"
        "# zsh completion for morvane-cli, written by morvane-cli --help-zsh from the table its\n"
        "# options are read by: the commands, each command's options, and each option's value.\n"
        "\n"
        "_morvane-cli() {\n"
        "  local -a commands\n"
        "  commands=(\n"
        "    'run:download the URLs of a list into one text file'\n"
        "    'convert:turn one HTML page into text'\n"
        "    'help:show the options'\n"
        "  )\n"
        "  if (( CURRENT == 2 )); then\n"
        "    _describe -t commands 'morvane-cli command' commands\n"
        "    compadd -- ");
    out += completedNames(Options::Top).join(u' ');
    // zsh counts array elements from 1, so words[2] is the command. Dropping the program's name
    // and lowering CURRENT by one makes the command look like the program to _arguments, which
    // then counts the paths from the word after it.
    out += QStringLiteral("\n    return\n  fi\n  local command=$words[2]\n  shift words\n"
                          "  (( CURRENT-- ))\n  case $command in\n");
    // Paired with kCommands by index. The "*" lets run take any number of lists and URLs, while
    // the "1" gives convert a single file.
    const char *const paths[]
        = {"'*:list file or URL:_files -g \"*.mvl\"'", "'1:HTML file:_files'"};
    // The bound has to match the length of both kCommands and paths; a new command needs an entry
    // in each.
    for (size_t i = 0; i < 2; ++i) {
        const auto &[command, scope] = kCommands[i];
        // With -s, short options may be run together, and -S stops offering options after "--".
        // Each line ends in a backslash because the whole call is one shell command.
        out += QStringLiteral("    ") + QString::fromLatin1(command).section(u' ', 0, 0)
               + QStringLiteral(")\n      _arguments -s -S \\\n");
        for (const Option &option : Options::table()) {
            // This is the rule of completedNames() for leaving options out, so both shells know
            // the same ones; zshSpec() decides whether the short name appears.
            if (option.in(scope) && option.shown != Shown::Hidden)
                out += QStringLiteral("        ") + zshSpec(option) + QStringLiteral(" \\\n");
        }
        // The path spec comes last and without a backslash, which ends the command begun above.
        out += QStringLiteral("        ") + QLatin1String(paths[i])
               + QStringLiteral("\n      ;;\n");
    }
    // zsh loads the script as a function body at first use. That first run defines _morvane-cli,
    // and this closing call makes it answer the request that caused the loading.
    out += QStringLiteral("  esac\n}\n\n_morvane-cli \"$@\"\n");
    return out;
}
