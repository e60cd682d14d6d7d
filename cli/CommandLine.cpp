// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "base/TextCodec.h"
#include "cli/CliLocale.h"
#include "fetch/PageDecoder.h"

#include <QLocale>

#include <algorithm>
#include <vector>

using CliLocale::pick;

namespace {

const QString kProgram = QStringLiteral("morvane-cli");

bool isHelpWord(const QString &argument)
{
    return argument == u"--help" || argument == u"-h";
}

// A whole number in low..high of at most two decimal digits, and nothing else (no sign or blank).
std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    if (text.isEmpty() || text.size() > 2
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int number = text.toInt();
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

// One option: the commands it belongs to, its names, its value's name, and what it does. The
// help and the manual page are both written from this table.
struct OptionDoc
{
    const char *commands; // "run", "convert" or "run convert"
    const char *shortName;
    const char *longName;
    const char *value; // nullptr: a flag
    const char *japanese;
    const char *english;
};

const std::vector<OptionDoc> &options()
{
    static const std::vector<OptionDoc> table = {
        {"run convert",
         "-o",
         "--output",
         "PATH",
         "リストファイルの出力ファイルの代わりに PATH に書き込みます。\"-\" は標準出力\n"
         "（ページごとに書き進めます。一時ファイルも名前の付け替えもありません）。\n"
         "リストファイルがないときは必ず指定します。convert では標準出力の代わりに\n"
         "PATH にファイルの文字コード、CR LF で書き込みます。",
         "Write the output to PATH instead of the list file's output file. \"-\" is standard "
         "output, written as the run goes (no temporary file, no rename). Required when no list "
         "file is given. For convert: write the text to the file PATH, in the file text "
         "encoding with CR LF, instead of standard output."},
        {"run",
         nullptr,
         "--title",
         "TEXT",
         "リストファイルのタイトル行の代わりに TEXT を使います（リストファイルがない\n"
         "ときの既定は空の行）。",
         "Use TEXT as the title line instead of the list file's (without a list file the "
         "title line is empty unless given)."},
        {"run",
         "-i",
         "--input-file",
         "FILE",
         "FILE の URL を 1 行に 1 つずつ読み込み、リストの後に加えます（\"-\" は標準入力）。\n"
         "空の行と # で始まる行は読み飛ばし、前後の空白は除きます。UTF-8 として\n"
         "正しければ UTF-8、そうでなければファイルの文字コードで読みます。",
         "Read URLs from FILE, one a line, and add them after the list's (\"-\" is standard "
         "input). Blank lines and lines starting with # are skipped, blanks around a URL "
         "removed. The file is read as UTF-8 when it is valid UTF-8, else in the file text "
         "encoding."},
        {"run",
         nullptr,
         "--yes",
         nullptr,
         "取得できないページの「強行しますか?」に毎回「はい」と答えます\n"
         "（そのページは空のページになります）。指定しないときは、\n"
         "標準入力が端末なら y/n で尋ね、端末でなければ「いいえ」\n"
         "（中止、何も書き込みません）と答えます。",
         "Answer Yes to every \"Go on anyway?\" prompt for a page that cannot be fetched (the "
         "page becomes an empty page). Without it the prompt is asked as y/n when standard "
         "input is a terminal, and answered No (the run is cancelled, nothing is written) "
         "otherwise."},
        {"run",
         nullptr,
         "--jobs",
         "N",
         "同時に取得するページの数（1〜64、既定 1）。出力は変わりません。",
         "Fetch up to N pages at once (1 to 64, default 1). The output stays the same."},
        {"run",
         nullptr,
         "--failed",
         "PATH",
         "受け取れずに空のページにしたページの URL を、同じ出力ファイルと\n"
         "タイトル行のリストファイルとして PATH に書き出します（終了\n"
         "ステータスが 4 のときだけ）。run に渡せばそのページだけを\n"
         "もう一度ダウンロードし、出力ファイルをそれで書き直します\n"
         "（残すには --output で別のファイルに）。リストファイルや\n"
         "出力ファイルと同じファイルは指定できません。",
         "Write the URLs of the pages passed as empty to PATH, as a list file with the same "
         "output file and title line (only when the exit status is 4). Given to run, it fetches "
         "just those pages again and rewrites the output file with them (give --output to keep "
         "the first one). It cannot be the list file or the output file."},
        {"run convert",
         "-q",
         "--quiet",
         nullptr,
         "エラーと最後のメッセージだけを標準エラーに出します（ページごとの行も\n"
         "進み具合の行も出しません）。",
         "Print only errors and the closing message on standard error (no line for each page, "
         "no progress line)."},
        {"run",
         nullptr,
         "--resume",
         nullptr,
         "出力ファイルの横のジャーナル（出力ファイル名.morvane-journal）に\n"
         "済んだページを記録しながら進め、途中で止まった実行の続きから\n"
         "始めます（記録のあるページは取得し直しません）。出力ファイルは\n"
         "中断のない実行と同じ内容で最後に書き、ジャーナルは消します。\n"
         "別のリスト・出力ファイル・タイトル行・文字コード・--text の\n"
         "ジャーナルがあれば、何もせずに終わります（終了ステータス 2）。\n"
         "-o - とは一緒に指定できません。",
         "Keep a journal of the pages done beside the output file (its name with "
         ".morvane-journal added) and go on from where an interrupted run stopped (pages in the "
         "journal are not fetched again). The output file is written at the end with the bytes "
         "of an uninterrupted run, and the journal removed. A journal of another list, output "
         "file, title line, encoding or --text ends the run at once (exit status 2). Not with "
         "-o -."},
        {"run",
         nullptr,
         "--retries",
         "N",
         "429、503、接続の失敗、時間切れ、空の応答のページを、1 秒、2 秒、\n"
         "4 秒…（±20 %）後に N 回までもう一度取得します（0〜10、既定 2）。\n"
         "Retry-After は 120 秒まで守り、それより長ければすぐあきらめます。",
         "Fetch a page that got a 429 or 503, a failed connection, a time-out or an empty reply "
         "again up to N times, after 1 s, 2 s, 4 s... (±20 %) (0 to 10, default 2). A "
         "Retry-After is honoured up to 120 s; a longer one fails the page at once."},
        {"run",
         nullptr,
         "--per-host",
         "N",
         "1 つのホスト（スキーム、ホスト、ポート）に同時に行う転送の数\n"
         "（1〜64、既定 2）。--jobs がいくつでもこれを超えません。",
         "At most N transfers at once to one host (scheme, host and port), whatever --jobs is "
         "(1 to 64, default 2)."},
        {"run",
         nullptr,
         "--wait",
         "SECONDS",
         "同じホストへのリクエストを始める間隔の秒数（小数可、既定 0）。",
         "Seconds between the starts of requests to the same host (decimals allowed, default "
         "0)."},
        {"run",
         nullptr,
         "--user-agent",
         "TEXT",
         "User-Agent（既定 Morvane/<バージョン>）。",
         "The User-Agent sent (default Morvane/<version>)."},
        {"run",
         nullptr,
         "--robots",
         nullptr,
         "robots.txt に従います（ホストごとに 1 回取得）。禁じられた\n"
         "ページは取得できなかったページになります。robots.txt が 4xx\n"
         "ならすべて許可、5xx か接続できなければすべて禁止とみなします。",
         "Obey robots.txt (fetched once a host). A page it forbids counts as a page that could "
         "not be fetched. A robots.txt answered 4xx allows everything; 5xx or no connection "
         "forbids the whole host."},
        {"run",
         nullptr,
         "--load-cookies",
         "FILE",
         "Netscape 形式の cookies.txt のクッキーを送ります。書き戻しません\n"
         "（読み込めなければ終了ステータス 3）。",
         "Send the cookies of FILE, in the Netscape cookies.txt format; never written back (a "
         "file that cannot be read: exit status 3)."},
        {"run",
         nullptr,
         "--save-cookies",
         "FILE",
         "実行の終わりに持っているクッキーを FILE に書きます（所有者だけが\n"
         "読み書きできるファイル、一時ファイル経由）。",
         "Write the cookies the run holds at its end to FILE (readable by its owner alone, "
         "through a temporary file)."},
        {"run convert",
         nullptr,
         "--render",
         nullptr,
         "各ページをブラウザーエンジン（ヘルパー morvane-render）で読み込み、\n"
         "スクリプトが書いた文字も含めて、落ち着いたときの HTML を変換します。\n"
         "convert では FILE の代わりにページの URL を指定します。",
         "Load each page in the browser engine (the helper morvane-render) and convert its "
         "HTML once the page has settled, text written by its scripts included. For convert, "
         "give the page's URL instead of FILE."},
        {"run convert",
         nullptr,
         "--text",
         "MODE",
         "ページをテキストにするしかた。raw（既定）はタグを改行にするだけで、\n"
         "&amp; などもそのまま残します。full はページの見える文字すべて、\n"
         "article は本文だけ（見出しと本文。メニュー、サイドバー、コメント、\n"
         "フッターなどを除く）。指定しないときは環境変数 MORVANE_TEXT、\n"
         "それもなければ raw です。",
         "How each page becomes text: raw (the default) turns every tag into a line break and "
         "reads nothing else (&amp; stays as it is); full gives every word a reader sees; "
         "article the article alone (its headline and body, without menus, sidebars, comments "
         "or footers). Without it, MORVANE_TEXT decides, else raw."},
        {"convert",
         nullptr,
         "--charset",
         "NAME",
         "ページの文字コード（utf-8, shift_jis, euc-jp など）。\n"
         "BOM がなければ <meta charset> より優先します。",
         "The page's encoding (utf-8, shift_jis, euc-jp, ...). It wins over <meta charset>, "
         "not over a byte-order mark."},
        {"convert",
         nullptr,
         "--codepage",
         "NAME",
         "書き出すテキストの文字コード（既定はロケールの文字コード、--output の\n"
         "ファイルではファイルの文字コード）。",
         "The encoding of the text written (default: the locale's; for a file given by "
         "--output, the file text encoding)."},
        {"convert",
         nullptr,
         "--crlf",
         nullptr,
         "行末を CR LF にします（既定は LF、--output のファイルでは CR LF）。",
         "End lines with CR LF (default LF; a file given by --output always has CR LF)."},
    };
    return table;
}

const OptionDoc *optionNamed(const QString &name, bool run)
{
    const char *command = run ? "run" : "convert";
    for (const OptionDoc &doc : options()) {
        const bool named = name == QLatin1String(doc.longName)
                           || (doc.shortName && name == QLatin1String(doc.shortName));
        if (named && QByteArray(doc.commands).split(' ').contains(command))
            return &doc;
    }
    return nullptr;
}

class Parser
{
public:
    explicit Parser(const QStringList &arguments)
        : m_arguments(arguments)
    {}

    ParsedCommandLine parse()
    {
        if (m_arguments.isEmpty())
            return fail(pick(QStringLiteral("コマンドがありません（run か convert）。"),
                             QStringLiteral("No command given (run or convert).")));
        const QString &first = m_arguments.first();
        if (isHelpWord(first) || first == u"help")
            return done(CommandLine::Command::Help);
        if (first == u"--help-man") {
            done(CommandLine::Command::Help);
            m_result.line.manual = true;
            return m_result;
        }
        if (first == u"--version")
            return done(CommandLine::Command::Version);
        if (first == u"run")
            m_result.line.command = CommandLine::Command::Run;
        else if (first == u"convert")
            m_result.line.command = CommandLine::Command::Convert;
        else if (first.startsWith(u'-'))
            return fail(unknownOption(first));
        else
            return fail(pick(QStringLiteral("不明なコマンドです: %1"),
                             QStringLiteral("Unknown command: %1"))
                            .arg(first));

        const bool run = m_result.line.command == CommandLine::Command::Run;
        bool optionsEnded = false;
        bool havePath = false;
        for (m_next = 1; m_next < m_arguments.size();) {
            const QString argument = m_arguments.at(m_next++);
            if (!optionsEnded && argument == u"--") {
                optionsEnded = true;
            } else if (!optionsEnded && isHelpWord(argument)) {
                return done(CommandLine::Command::Help);
            } else if (!optionsEnded && argument.startsWith(u'-') && argument != u"-") {
                if (!option(argument))
                    return m_result;
            } else if (run && looksLikeUrl(argument)) {
                m_result.line.urls.append(argument);
            } else if (havePath) {
                return fail(
                    pick(QStringLiteral("余分な引数です: %1"), QStringLiteral("Extra argument: %1"))
                        .arg(argument));
            } else {
                m_result.line.path = argument;
                havePath = true;
            }
        }
        const CommandLine &line = m_result.line;
        if (run && !havePath && line.urls.isEmpty() && !line.inputFile)
            return fail(pick(QStringLiteral("リストファイルを指定してください。"),
                             QStringLiteral("Give a list file, URLs or --input-file.")));
        if (run && !havePath && !line.outputPath)
            return fail(pick(QStringLiteral("リストファイルがないため、出力ファイルを -o "
                                            "（--output）で指定してください。"),
                             QStringLiteral("Give the output file with -o (--output): there is "
                                            "no list file to name one.")));
        if (line.command == CommandLine::Command::Convert && line.render
            && (!havePath || line.path == u"-"))
            return fail(pick(QStringLiteral("--render にはページの URL を指定してください。"),
                             QStringLiteral("--render needs the page's URL.")));
        if (line.resume && line.outputPath && *line.outputPath == u"-")
            return fail(pick(QStringLiteral("--resume と -o - は一緒に指定できません。"),
                             QStringLiteral("--resume and -o - cannot be given together.")));
        if (line.render && !line.charset.isEmpty())
            return fail(pick(QStringLiteral("--charset と --render は一緒に指定できません。"),
                             QStringLiteral("--charset and --render cannot be given together.")));
        return m_result;
    }

private:
    ParsedCommandLine done(CommandLine::Command command)
    {
        m_result.line = CommandLine();
        m_result.line.command = command;
        return m_result;
    }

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

    // Takes one option (and its value); false, with the error set, when it is not good.
    bool option(const QString &argument)
    {
        QString name = argument;
        std::optional<QString> value;
        const qsizetype equals = argument.indexOf(u'=');
        if (argument.startsWith(u"--") && equals > 2) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        } else if (!argument.startsWith(u"--") && argument.size() > 2) {
            // "-ovalue": a short option with its value joined on.
            name = argument.left(2);
            value = argument.mid(2);
        }

        CommandLine &line = m_result.line;
        const bool run = line.command == CommandLine::Command::Run;
        const OptionDoc *doc = optionNamed(name, run);
        if (!doc) {
            fail(unknownOption(argument));
            return false;
        }
        const QString longName = QLatin1String(doc->longName);
        if (!doc->value) {
            if (value) {
                fail(pick(QStringLiteral("%1 は値を取りません: %2"),
                          QStringLiteral("%1 takes no value: %2"))
                         .arg(name, argument));
                return false;
            }
            if (longName == u"--yes")
                line.yes = true;
            else if (longName == u"--quiet")
                line.quiet = true;
            else if (longName == u"--render")
                line.render = true;
            else if (longName == u"--resume")
                line.resume = true;
            else if (longName == u"--robots")
                line.robots = true;
            else
                line.crlf = true;
            return true;
        }
        if (run && isFetchOption(longName))
            return fetchOption(longName, value);
        if (!value) {
            if (m_next >= m_arguments.size()) {
                fail(pick(QStringLiteral("%1 の値がありません。"),
                          QStringLiteral("%1 needs a value."))
                         .arg(name));
                return false;
            }
            value = m_arguments.at(m_next++);
        }

        if (longName == u"--output") {
            line.outputPath = *value;
        } else if (longName == u"--title") {
            line.titleLine = *value;
        } else if (longName == u"--failed") {
            line.failedPath = *value;
        } else if (longName == u"--input-file") {
            line.inputFile = *value;
        } else if (longName == u"--jobs") {
            if (!takeWholeNumber(longName, *value, 1, kMaxJobs, line.jobs))
                return false;
        } else if (longName == u"--text") {
            line.textMode = textModeNamed(*value);
            if (!line.textMode) {
                fail(pick(QStringLiteral("--text には %1 のどれかを指定してください: %2"),
                          QStringLiteral("--text takes one of %1: %2"))
                         .arg(textModeNames(), *value));
                return false;
            }
        } else if (longName == u"--codepage") {
            const QByteArray name = value->toUtf8();
            if (name.isEmpty() || !TextCodec(name).isValid()) {
                fail(pick(QStringLiteral("--codepage の文字コードを知りません: %1"),
                          QStringLiteral("Unknown --codepage encoding: %1"))
                         .arg(*value));
                return false;
            }
            line.codepage = name;
        } else {
            const QByteArray label = value->toUtf8();
            if (PageDecoder::encodingForLabel(label).isEmpty()) {
                fail(pick(QStringLiteral("--charset の文字コードを知りません: %1"),
                          QStringLiteral("Unknown --charset encoding: %1"))
                         .arg(*value));
                return false;
            }
            line.charset = label;
        }
        return true;
    }

    // The value of an option that takes a whole number in low..high, into its field.
    bool takeWholeNumber(const QString &name, const QString &value, int low, int high, int &into)
    {
        const std::optional<int> number = wholeNumber(value, low, high);
        if (!number) {
            fail(pick(QStringLiteral("%1 には %2 から %3 までの整数を指定してください: %4"),
                      QStringLiteral("%1 takes a whole number from %2 to %3: %4"))
                     .arg(name)
                     .arg(low)
                     .arg(high)
                     .arg(value));
            return false;
        }
        into = *number;
        return true;
    }

    // Retries, politeness and cookies of a run.
    static bool isFetchOption(const QString &name)
    {
        static const QStringList names = {QStringLiteral("--retries"),
                                          QStringLiteral("--per-host"),
                                          QStringLiteral("--wait"),
                                          QStringLiteral("--user-agent"),
                                          QStringLiteral("--robots"),
                                          QStringLiteral("--load-cookies"),
                                          QStringLiteral("--save-cookies")};
        return names.contains(name);
    }

    bool fetchOption(const QString &name, std::optional<QString> value)
    {
        CommandLine &line = m_result.line;
        if (name == u"--robots") {
            if (value) {
                fail(pick(QStringLiteral("%1 は値を取りません: %1=%2"),
                          QStringLiteral("%1 takes no value: %1=%2"))
                         .arg(name, *value));
                return false;
            }
            line.robots = true;
            return true;
        }
        if (!value) {
            if (m_next >= m_arguments.size()) {
                fail(pick(QStringLiteral("%1 の値がありません。"),
                          QStringLiteral("%1 needs a value."))
                         .arg(name));
                return false;
            }
            value = m_arguments.at(m_next++);
        }
        if (name == u"--retries") {
            if (!takeWholeNumber(name, *value, 0, kMaxRetries, line.retries))
                return false;
        } else if (name == u"--per-host") {
            if (!takeWholeNumber(name, *value, 1, kMaxJobs, line.perHost))
                return false;
        } else if (name == u"--wait") {
            // Decimal digits with at most one point: no sign, exponent, "inf" or "nan".
            bool ok = !value->isEmpty() && value->count(u'.') <= 1 && *value != u"."
                      && std::all_of(value->begin(), value->end(), [](QChar c) {
                             return (c >= u'0' && c <= u'9') || c == u'.';
                         });
            const double seconds = ok ? QLocale::c().toDouble(*value, &ok) : 0;
            if (!ok || seconds > kMaxWaitSeconds) {
                fail(pick(QStringLiteral("--wait には 0 から %1 までの秒数を指定してください: %2"),
                          QStringLiteral("--wait takes seconds from 0 to %1: %2"))
                         .arg(kMaxWaitSeconds)
                         .arg(*value));
                return false;
            }
            line.waitSeconds = seconds;
        } else if (name == u"--user-agent") {
            // A line break would end the header and start another.
            if (value->isEmpty() || std::any_of(value->begin(), value->end(), [](QChar c) {
                    return c.unicode() < 0x20 || c.unicode() == 0x7f;
                })) {
                fail(pick(QStringLiteral("--user-agent には制御文字のない空でない文字列を指定して"
                                         "ください。"),
                          QStringLiteral("--user-agent takes a text that is not empty and has no "
                                         "control characters.")));
                return false;
            }
            line.userAgent = value->toUtf8();
        } else if (value->isEmpty()) {
            fail(pick(QStringLiteral("%1 のファイルを指定してください。"),
                      QStringLiteral("%1 needs a file."))
                     .arg(name));
            return false;
        } else if (name == u"--load-cookies") {
            line.loadCookies = *value;
        } else {
            line.saveCookies = *value;
        }
        return true;
    }

    const QStringList &m_arguments;
    qsizetype m_next = 0;
    ParsedCommandLine m_result;
};

// The help's and the manual's words, apart from the options.
struct Texts
{
    const char *summary;
    const char *run;
    const char *convert;
    const char *exitTitle;
    std::vector<std::pair<const char *, const char *>> statuses;
    const char *environmentTitle;
    std::vector<std::pair<const char *, const char *>> environment;
};

const Texts &japaneseTexts()
{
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
         {"64", "コマンドラインが正しくありません"}},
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
         {"64", "a bad command line"}},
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
         {"SSL_CERT_FILE, SSL_CERT_DIR", "the certificates https trusts (default: the system's)"},
         {"http_proxy, https_proxy, no_proxy", "the proxies to use, and the hosts not to"},
         {"LC_ALL, LC_MESSAGES, LANG",
          "messages in Japanese when the first one set starts with ja, else in English"}},
    };
    return texts;
}

const char *const kSynopsis[] = {
    "run [LIST.mvl] [URL...] [-o PATH] [--title TEXT] [-i FILE]",
    "    [--yes] [--jobs N] [--failed PATH] [-q] [--render] [--resume]",
    "    [--retries N] [--per-host N] [--wait SECONDS] [--user-agent TEXT] [--robots]",
    "    [--load-cookies FILE] [--save-cookies FILE] [--text MODE]",
    "convert [FILE] [-o PATH] [--text MODE] [--charset NAME]",
    "    [--codepage NAME] [--crlf] [-q]",
    "convert --render URL [-o PATH] [--text MODE] [--codepage NAME]",
    "    [--crlf] [-q]",
    "--help | -h | help",
    "--version",
};

const char *const kExamples[] = {
    "morvane-cli run weekly.mvl",
    "morvane-cli run -o out.txt https://example.org/a https://example.org/b",
    "morvane-cli run -q -i urls.txt -o out.txt --title 'Weekly notes'",
    "grep -v '^#' urls.txt | morvane-cli run -i - -o - --yes > out.txt",
    "morvane-cli convert page.html | less",
    "morvane-cli convert page.html -o page.txt",
    "morvane-cli run --text article -o news.txt https://example.org/news/1",
    "morvane-cli convert --text full page.html",
};

// The option's names as the help shows them: "-o, --output PATH".
QString optionNames(const OptionDoc &doc)
{
    QString names;
    if (doc.shortName)
        names += QLatin1String(doc.shortName) + QStringLiteral(", ");
    names += QLatin1String(doc.longName);
    if (doc.value)
        names += u' ' + QLatin1String(doc.value);
    return names;
}

// Lines of at most `width` columns: Japanese text keeps its own line breaks, English is wrapped
// at blanks.
QStringList wrapped(const QString &text, int width)
{
    if (text.contains(u'\n'))
        return text.split(u'\n');
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

void addIndented(QString &out, const QString &text, int indent)
{
    for (const QString &line : wrapped(text, 78 - indent))
        out += QString(indent, u' ') + line + u'\n';
}

QString optionsHelp(const char *command, bool japanese)
{
    QString out;
    for (const OptionDoc &doc : options()) {
        if (!QByteArray(doc.commands).split(' ').contains(command))
            continue;
        out += QStringLiteral("  ") + optionNames(doc) + u'\n';
        addIndented(out, QString::fromUtf8(japanese ? doc.japanese : doc.english), 6);
    }
    return out;
}

// Text as roff: backslashes and minus signs escaped, no line starting with a control character.
QString roff(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    out.replace(u'\n', u' ');
    // Characters beyond ASCII by their code points, whatever the reader's input encoding.
    QString ascii;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char32_t c = out.at(i).isHighSurrogate() && i + 1 < out.size()
                               ? QChar::surrogateToUcs4(out.at(i), out.at(i + 1))
                               : out.at(i).unicode();
        if (c > 0xffff)
            ++i;
        if (c < 0x80)
            ascii += QChar(c);
        else
            ascii += QStringLiteral("\\[u")
                     + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') + u']';
    }
    out = ascii;
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

} // namespace

bool looksLikeUrl(const QString &argument)
{
    const qsizetype colon = argument.indexOf(QStringLiteral("://"));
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
    return Parser(arguments).parse();
}

QString versionText()
{
    return kProgram + QStringLiteral(" " MORVANE_VERSION);
}

QString usageErrorText(const QString &problem)
{
    return kProgram + QStringLiteral(": ") + problem + u'\n'
           + pick(QStringLiteral("使い方は %1 --help で表示します。"),
                  QStringLiteral("Try '%1 --help' for the options."))
                 .arg(kProgram);
}

QString helpText()
{
    const bool japanese = CliLocale::language() == CliLocale::Language::Japanese;
    const Texts &texts = japanese ? japaneseTexts() : englishTexts();
    QString out = kProgram + QStringLiteral(" — ") + QString::fromUtf8(texts.summary) + u'\n';
    out += u'\n' + pick(QStringLiteral("使い方:"), QStringLiteral("Usage:")) + u'\n';
    for (const char *line : kSynopsis) {
        const QString text = QString::fromUtf8(line);
        out += (text.startsWith(u' ') ? QStringLiteral("             ") : QStringLiteral("  "))
               + (text.startsWith(u' ') ? text.trimmed() : kProgram + u' ' + text) + u'\n';
    }
    out += QStringLiteral("\nrun [LIST.mvl] [URL...]\n");
    addIndented(out, QString::fromUtf8(texts.run), 2);
    out += optionsHelp("run", japanese);
    out += QStringLiteral("\nconvert [FILE]\n");
    addIndented(out, QString::fromUtf8(texts.convert), 2);
    out += optionsHelp("convert", japanese);
    out += u'\n' + QString::fromUtf8(texts.exitTitle) + u'\n';
    for (const auto &[status, meaning] : texts.statuses) {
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
    for (const char *example : kExamples)
        out += QStringLiteral("  ") + QString::fromUtf8(example) + u'\n';
    return out;
}

QString manualPage()
{
    const Texts &texts = englishTexts();
    QString out = QStringLiteral(".TH MORVANE\\-CLI 1 \"\" \"morvane\\-cli " MORVANE_VERSION
                                 "\" \"User Commands\"\n");
    out += QStringLiteral(".SH NAME\nmorvane\\-cli \\- ") + roff(QString::fromUtf8(texts.summary))
           + u'\n';
    out += QStringLiteral(".SH SYNOPSIS\n");
    for (const char *line : kSynopsis) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(u' '))
            out += roff(text.trimmed()) + u'\n';
        else
            out += QStringLiteral(".br\n\\fBmorvane\\-cli\\fR ") + roff(text) + u'\n';
    }
    out += QStringLiteral(".SH DESCRIPTION\n.SS run [LIST.mvl] [URL...]\n")
           + roff(QString::fromUtf8(texts.run)) + u'\n';
    auto addOptions = [&out](const char *command) {
        for (const OptionDoc &doc : options()) {
            if (!QByteArray(doc.commands).split(' ').contains(command))
                continue;
            out += QStringLiteral(".TP\n");
            if (doc.shortName)
                out += QStringLiteral("\\fB") + roff(QLatin1String(doc.shortName))
                       + QStringLiteral("\\fR, ");
            out += QStringLiteral("\\fB") + roff(QLatin1String(doc.longName))
                   + QStringLiteral("\\fR");
            if (doc.value)
                out += QStringLiteral(" \\fI") + QLatin1String(doc.value) + QStringLiteral("\\fR");
            out += u'\n' + roff(QString::fromUtf8(doc.english)) + u'\n';
        }
    };
    addOptions("run");
    out += QStringLiteral(".SS convert [FILE]\n") + roff(QString::fromUtf8(texts.convert)) + u'\n';
    addOptions("convert");
    out += QStringLiteral(".SH EXIT STATUS\n");
    for (const auto &[status, meaning] : texts.statuses)
        out += QStringLiteral(".TP\n") + QString::fromLatin1(status) + u'\n'
               + roff(QString::fromUtf8(meaning)) + u'\n';
    out += QStringLiteral(".SH ENVIRONMENT\n");
    for (const auto &[name, meaning] : texts.environment)
        out += QStringLiteral(".TP\n\\fB") + roff(QString::fromLatin1(name))
               + QStringLiteral("\\fR\n") + roff(QString::fromUtf8(meaning)) + u'\n';
    out += QStringLiteral(".SH EXAMPLES\n");
    for (const char *example : kExamples)
        out += QStringLiteral(".PP\n.nf\n") + roff(QString::fromUtf8(example))
               + QStringLiteral("\n.fi\n");
    out += QStringLiteral(".SH SEE ALSO\n\\fBmorvane\\fR(1), \\fBwget\\fR(1)\n");
    return out;
}
