// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include <QByteArray>

namespace Options {

namespace {

// The one list of options, which table() hands out. It is built on the first call and then stays
// unchanged until the program ends, so pointers to its rows, such as those matchLong(),
// matchShort() and anyNamed() return, stay good and must not be deleted. matchShort() and
// anyNamed() take the first row that fits: a long name should stand in one row only, and a short
// letter in one row for each scope.
const std::vector<Option> &rows()
{
    // The fields of a row depend on each other. `low` and `high` hold a range only for WholeNumber
    // and Seconds, and are 0 elsewhere. `words` is set just where `completion` is Words.
    // `valueName` is null where the option takes no value. `target` is the CommandLine member to
    // fill, a Document value for the build's options, or empty for help and version. The ranges in
    // the texts are typed by hand: a change of kMaxJobs or kMaxRetries must also be made in "1 to
    // 64" or "0 to 10", in both languages, and perhaps in `words`.
    static const std::vector<Option> options = {
        {.longName = "output",
         .shortName = 'o',
         .scope = Run | Convert,
         .kind = Kind::Text,
         .target = &CommandLine::outputPath,
         .low = 0,
         .high = 0,
         .valueName = "PATH",
         .completion = Completion::File,
         .words = nullptr,
         .summary = "write the output to a file (- is standard output)",
         .japanese
         = "リストファイルの出力ファイルの代わりに PATH に書き込みます。\"-\" は標準出力\n"
           "（ロケールの文字コード、LF。一時ファイルも名前の付け替えもありません）。\n"
           "リストファイルがないときは必ず指定します。ファイルにはファイルの文字コード、\n"
           "CR LF で書き込みます（convert では標準出力の代わりに PATH に）。",
         .english = "Write the output to PATH instead of the list file's output file. \"-\" is "
                    "standard output, in the locale's encoding with LF (no temporary file, no "
                    "rename). Required when no list file is given. A file gets the file text "
                    "encoding with CR LF (for convert: PATH instead of standard output).",
         .shown = Shown::Listed},
        {.longName = "title",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Text,
         .target = &CommandLine::titleLine,
         .low = 0,
         .high = 0,
         .valueName = "TEXT",
         .completion = Completion::None,
         .words = nullptr,
         .summary = "the title line",
         .japanese = "リストファイルのタイトル行の代わりに TEXT を使います（リストファイルがない\n"
                     "ときの既定は空の行）。",
         .english = "Use TEXT as the title line instead of the list file's (without a list file "
                    "the title line is empty unless given).",
         .shown = Shown::Listed},
        {.longName = "input-file",
         .shortName = 'i',
         .scope = Run,
         .kind = Kind::Text,
         .target = &CommandLine::inputFile,
         .low = 0,
         .high = 0,
         .valueName = "FILE",
         .completion = Completion::File,
         .words = nullptr,
         .summary = "read URLs from a file, one a line (- is standard input)",
         .japanese
         = "FILE の URL を 1 行に 1 つずつ読み込み、リストの後に加えます（\"-\" は標準入力）。\n"
           "空の行と # で始まる行は読み飛ばし、前後の空白は除きます。UTF-8 として\n"
           "正しければ UTF-8、そうでなければファイルの文字コードで読みます。",
         .english = "Read URLs from FILE, one a line, and add them after the list's (\"-\" is "
                    "standard input). Blank lines and lines starting with # are skipped, blanks "
                    "around a URL removed. The file is read as UTF-8 when it is valid UTF-8, else "
                    "in the file text encoding.",
         .shown = Shown::Listed},
        {.longName = "yes",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Flag,
         .target = &CommandLine::yes,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "answer Yes to every prompt for a page that cannot be fetched",
         .japanese = "取得できないページの「強行しますか?」に毎回「はい」と答えます\n"
                     "（そのページは空のページになります）。指定しないときは、\n"
                     "標準入力が端末なら y/n で尋ね、端末でなければ「いいえ」\n"
                     "（中止、何も書き込みません）と答えます。",
         .english
         = "Answer Yes to every \"Go on anyway?\" prompt for a page that cannot be fetched (the "
           "page becomes an empty page). Without it the prompt is asked as y/n when standard input "
           "is a terminal, and answered No (the run is cancelled, nothing is written) otherwise.",
         .shown = Shown::Listed},
        {.longName = "jobs",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::WholeNumber,
         .target = &CommandLine::jobs,
         .low = 1,
         .high = kMaxJobs,
         .valueName = "N",
         .completion = Completion::Words,
         .words = "1 2 4 8 16 32 64",
         .summary = "pages fetched at once",
         .japanese = "同時に取得するページの数（1〜64、既定 1）。出力は変わりません。",
         .english = "Fetch up to N pages at once (1 to 64, default 1). The output stays the same.",
         .shown = Shown::Listed},
        {.longName = "failed",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Text,
         .target = &CommandLine::failedPath,
         .low = 0,
         .high = 0,
         .valueName = "PATH",
         .completion = Completion::ListFile,
         .words = nullptr,
         .summary = "write the pages passed as empty to a list file",
         .japanese = "受け取れずに空のページにしたページの URL を、同じ出力ファイルと\n"
                     "タイトル行のリストファイルとして PATH に書き出します（終了\n"
                     "ステータスが 4 のときだけ）。run に渡せばそのページだけを\n"
                     "もう一度ダウンロードし、出力ファイルをそれで書き直します\n"
                     "（残すには --output で別のファイルに）。リストファイルや\n"
                     "出力ファイルと同じファイルは指定できません。",
         .english
         = "Write the URLs of the pages passed as empty to PATH, as a list file with the same "
           "output file and title line (only when the exit status is 4). Given to run, it fetches "
           "just those pages again and rewrites the output file with them (give --output to keep "
           "the first one). It cannot be the list file or the output file.",
         .shown = Shown::Listed},
        {.longName = "quiet",
         .shortName = 'q',
         .scope = Run | Convert,
         .kind = Kind::Flag,
         .target = &CommandLine::quiet,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "only errors and the closing message",
         .japanese = "うまくいかなかったことだけを標準エラーに出します（受け取れなかった\n"
                     "ページ、\"?\" にした文字、キャンセル、失敗。問い合わせとその答えも）。\n"
                     "うまくいった実行は何も出しません。",
         .english = "Print only what went wrong on standard error (pages that could not be "
                    "fetched, characters written as \"?\", a cancel, a failure, and the prompt "
                    "with its answer); a run that goes well prints nothing.",
         .shown = Shown::Listed},
        {.longName = "resume",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Flag,
         .target = &CommandLine::resume,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "keep a journal and go on from where an interrupted run stopped",
         .japanese = "出力ファイルの横のジャーナル（出力ファイル名.morvane-journal）に\n"
                     "済んだページを記録しながら進め、途中で止まった実行の続きから\n"
                     "始めます（記録のあるページは取得し直しません）。出力ファイルは\n"
                     "中断のない実行と同じ内容で最後に書き、ジャーナルは消します。\n"
                     "別のリスト・出力ファイル・タイトル行・文字コード・--text の\n"
                     "ジャーナルがあれば、何もせずに終わります（終了ステータス 2）。\n"
                     "-o - とは一緒に指定できません。",
         .english = "Keep a journal of the pages done beside the output file (its name with "
                    ".morvane-journal added) and go on from where an interrupted run stopped "
                    "(pages in the journal are not fetched again). The output file is written at "
                    "the end with the bytes of an uninterrupted run, and the journal removed. A "
                    "journal of another list, output file, title line, encoding or --text ends the "
                    "run at once (exit status 2). Not with -o -.",
         .shown = Shown::Listed},
        {.longName = "retries",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::WholeNumber,
         .target = &CommandLine::retries,
         .low = 0,
         .high = kMaxRetries,
         .valueName = "N",
         .completion = Completion::Words,
         .words = "0 1 2 3 5 10",
         .summary = "tries after the first for a 429, 503, reset or time-out",
         .japanese = "429、503、接続の失敗、時間切れ、空の応答のページを、1 秒、2 秒、\n"
                     "4 秒…（±20 %）後に N 回までもう一度取得します（0〜10、既定 2）。\n"
                     "Retry-After は 120 秒まで守り、それより長ければすぐあきらめます。",
         .english
         = "Fetch a page that got a 429 or 503, a failed connection, a time-out or an empty reply "
           "again up to N times, after 1 s, 2 s, 4 s... (±20 %) (0 to 10, default 2). A "
           "Retry-After is honoured up to 120 s; a longer one fails the page at once.",
         .shown = Shown::Listed},
        {.longName = "per-host",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::WholeNumber,
         .target = &CommandLine::perHost,
         .low = 1,
         .high = kMaxJobs,
         .valueName = "N",
         .completion = Completion::Words,
         .words = "1 2 4 8",
         .summary = "transfers at once to one host",
         .japanese = "1 つのホスト（スキーム、ホスト、ポート）に同時に行う転送の数\n"
                     "（1〜64、既定 2）。--jobs がいくつでもこれを超えません。そのために\n"
                     "ジョブが空いて待つときは、ホストごとに一度そう言います。",
         .english = "At most N transfers at once to one host (scheme, host and port), whatever "
                    "--jobs is (1 to 64, default 2). When this keeps pages waiting while jobs "
                    "are free, the log says so once for each host.",
         .shown = Shown::Listed},
        {.longName = "wait",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Seconds,
         .target = &CommandLine::waitSeconds,
         .low = 0,
         .high = static_cast<int>(kMaxWaitSeconds),
         .valueName = "SECONDS",
         .completion = Completion::Words,
         .words = "0 0.5 1 2 5 10",
         .summary = "seconds between the starts of requests to one host",
         .japanese = "同じホストへのリクエストを始める間隔の秒数（小数可、既定 0）。",
         .english
         = "Seconds between the starts of requests to the same host (decimals allowed, default 0).",
         .shown = Shown::Listed},
        {.longName = "user-agent",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::HeaderText,
         .target = &CommandLine::userAgent,
         .low = 0,
         .high = 0,
         .valueName = "TEXT",
         .completion = Completion::None,
         .words = nullptr,
         .summary = "the User-Agent sent",
         .japanese = "User-Agent（既定 Morvane/<バージョン>）。",
         .english = "The User-Agent sent (default Morvane/<version>).",
         .shown = Shown::Listed},
        {.longName = "robots",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::Flag,
         .target = &CommandLine::robots,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "obey robots.txt",
         .japanese = "robots.txt に従います（ホストごとに 1 回取得）。禁じられた\n"
                     "ページは取得できなかったページになります。robots.txt が 4xx\n"
                     "ならすべて許可、5xx か接続できなければすべて禁止とみなします。",
         .english = "Obey robots.txt (fetched once a host). A page it forbids counts as a page "
                    "that could not be fetched. A robots.txt answered 4xx allows everything; 5xx "
                    "or no connection forbids the whole host.",
         .shown = Shown::Listed},
        {.longName = "load-cookies",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::File,
         .target = &CommandLine::loadCookies,
         .low = 0,
         .high = 0,
         .valueName = "FILE",
         .completion = Completion::File,
         .words = nullptr,
         .summary = "send the cookies of a cookies.txt file",
         .japanese = "Netscape 形式の cookies.txt のクッキーを送ります。書き戻しません\n"
                     "（読み込めなければ終了ステータス 3）。",
         .english = "Send the cookies of FILE, in the Netscape cookies.txt format; never written "
                    "back (a file that cannot be read: exit status 3).",
         .shown = Shown::Listed},
        {.longName = "save-cookies",
         .shortName = 0,
         .scope = Run,
         .kind = Kind::File,
         .target = &CommandLine::saveCookies,
         .low = 0,
         .high = 0,
         .valueName = "FILE",
         .completion = Completion::File,
         .words = nullptr,
         .summary = "write the cookies of the run to a file at its end",
         .japanese = "実行の終わりに持っているクッキーを FILE に書きます（所有者だけが\n"
                     "読み書きできるファイル、一時ファイル経由）。",
         .english = "Write the cookies the run holds at its end to FILE (readable by its owner "
                    "alone, through a temporary file).",
         .shown = Shown::Listed},
        {.longName = "render",
         .shortName = 0,
         .scope = Run | Convert,
         .kind = Kind::Flag,
         .target = &CommandLine::render,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "load each page in the browser engine and convert what it shows",
         .japanese = "各ページをブラウザーエンジン（ヘルパー morvane-render）で読み込み、\n"
                     "スクリプトが書いた文字も含めて、落ち着いたときの HTML を変換します。\n"
                     "convert では FILE の代わりにページの URL を指定します。",
         .english = "Load each page in the browser engine (the helper morvane-render) and convert "
                    "its HTML once the page has settled, text written by its scripts included. For "
                    "convert, give the page's URL instead of FILE.",
         .shown = Shown::Listed},
        {.longName = "text",
         .shortName = 0,
         .scope = Run | Convert,
         .kind = Kind::TextMode,
         .target = &CommandLine::textMode,
         .low = 0,
         .high = 0,
         .valueName = "MODE",
         .completion = Completion::Words,
         .words = "raw full article",
         .summary = "how each page becomes text",
         .japanese = "ページをテキストにするしかた。raw（既定）はタグを除くだけで、\n"
                     "&amp; などもそのまま残します。full はページの見える文字すべて、\n"
                     "article は本文だけ（見出しと本文。メニュー、サイドバー、コメント、\n"
                     "フッターなどを除く）。指定しないときは環境変数 MORVANE_TEXT、\n"
                     "それもなければ raw です。",
         .english = "How each page becomes text: raw (the default) only takes the tags out "
                    "and reads nothing else (&amp; stays as it is); full gives every word a "
                    "reader sees; article the article alone (its headline and body, without menus, "
                    "sidebars, comments or footers). Without it, MORVANE_TEXT decides, else raw.",
         .shown = Shown::Listed},
        {.longName = "charset",
         .shortName = 0,
         .scope = Convert,
         .kind = Kind::PageCharset,
         .target = &CommandLine::charset,
         .low = 0,
         .high = 0,
         .valueName = "NAME",
         .completion = Completion::Words,
         .words = "utf-8 shift_jis windows-31j euc-jp iso-2022-jp",
         .summary = "the page encoding",
         .japanese = "ページの文字コード（utf-8, shift_jis, euc-jp など）。\n"
                     "BOM がなければ <meta charset> より優先します。",
         .english = "The page's encoding (utf-8, shift_jis, euc-jp, ...). It wins over <meta "
                    "charset>, not over a byte-order mark.",
         .shown = Shown::Listed},
        {.longName = "codepage",
         .shortName = 0,
         .scope = Run | Convert,
         .kind = Kind::Codepage,
         .target = &CommandLine::codepage,
         .low = 0,
         .high = 0,
         .valueName = "NAME",
         .completion = Completion::Words,
         .words = "utf-8 shift_jis windows-31j euc-jp",
         .summary = "the encoding of the text written",
         .japanese = "書き出すテキストの文字コード（既定はロケールの文字コード、--output の\n"
                     "ファイルではファイルの文字コード）。",
         .english = "The encoding of the text written (default: the locale's; for a file given by "
                    "--output, the file text encoding).",
         .shown = Shown::Listed},
        {.longName = "crlf",
         .shortName = 0,
         .scope = Run | Convert,
         .kind = Kind::Flag,
         .target = &CommandLine::crlf,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "end lines with CR LF",
         .japanese = "行末を CR LF にします（既定は LF、--output のファイルでは CR LF）。",
         .english = "End lines with CR LF (default LF; a file given by --output always has CR LF).",
         .shown = Shown::Listed},
        // Before the command, and among a command's options: the help.
        {.longName = "help",
         .shortName = 'h',
         .scope = Top | Run | Convert,
         .kind = Kind::Help,
         .target = {},
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "show the options",
         .japanese = "",
         .english = "",
         .shown = Shown::Completed},
        {.longName = "version",
         .shortName = 0,
         .scope = Top,
         .kind = Kind::Version,
         .target = {},
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "show the version",
         .japanese = "",
         .english = "",
         .shown = Shown::Completed},
        // The build writes the manual page and the completions with these.
        {.longName = "help-man",
         .shortName = 0,
         .scope = Top,
         .kind = Kind::Document,
         .target = CommandLine::Document::Manual,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "",
         .japanese = "",
         .english = "",
         .shown = Shown::Hidden},
        {.longName = "help-bash",
         .shortName = 0,
         .scope = Top,
         .kind = Kind::Document,
         .target = CommandLine::Document::BashCompletion,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "",
         .japanese = "",
         .english = "",
         .shown = Shown::Hidden},
        {.longName = "help-zsh",
         .shortName = 0,
         .scope = Top,
         .kind = Kind::Document,
         .target = CommandLine::Document::ZshCompletion,
         .low = 0,
         .high = 0,
         .valueName = nullptr,
         .completion = Completion::None,
         .words = nullptr,
         .summary = "",
         .japanese = "",
         .english = "",
         .shown = Shown::Hidden},
    };
    // The vector is a local static, so the reference stays valid after the return and no row is
    // copied.
    return options;
}

} // namespace

// The table keeps names without dashes, because matchLong() and anyNamed() compare bare names. The
// dashes are added here for text shown to the user: "per-host" becomes "--per-host".
QString Option::longForm() const
{
    return QStringLiteral("--") + QLatin1String(longName);
}

// A `shortName` of 0 (the number, not the digit) means the option has no letter. The result is
// then an empty string rather than a lone "-", so a caller can test for it with isEmpty(). With
// 'o' it is "-o".
QString Option::shortForm() const
{
    return shortName ? QStringLiteral("-") + QLatin1Char(shortName) : QString();
}

// Splits the one string of the row at its spaces: "1 2 4 8" gives four words. A word can therefore
// hold no space itself. Rows without `words` have a null pointer there and give an empty list.
QStringList Option::wordList() const
{
    // Skipping empty parts means that a doubled space in a row adds no empty word. The text is
    // read as Latin-1, so characters outside it cannot be used in `words`.
    return words ? QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts) : QStringList();
}

// The way to the rows from outside, since rows() is local to this file. The matching functions
// below go through it too, so they see the same rows in the same order as any other reader of the
// table.
const std::vector<Option> &table()
{
    return rows();
}

// Finds the option for a long name given without its dashes, whole or shortened. The result has
// one of three forms: an option and no candidates when the name is exact or fits a single option;
// no option and two or more candidates when it is ambiguous; neither when nothing in the scope
// fits. Adding a row can make a short form ambiguous that used to work, for example a second shown
// option starting with "j" would end "--j" for jobs.
LongMatch matchLong(const QString &name, unsigned scope)
{
    LongMatch match;
    // Every name starts with the empty string, so without this exit an empty name would list all
    // shown options of the scope as candidates.
    if (name.isEmpty())
        return match;
    // The last row that started with the name. It says something only when there turns out to be
    // exactly one candidate, and is read in that case alone.
    const Option *started = nullptr;
    for (const Option &option : table()) {
        // The scope is checked before the name, so an option of another command neither matches
        // nor makes a short form ambiguous. "r" in the Convert scope can only be render, while in
        // the Run scope it fits resume, retries, robots and render. "ch" finds charset in Convert
        // and nothing in Run.
        if (!option.in(scope))
            continue;
        const QLatin1String full(option.longName);
        // A whole name wins at once over longer names that start with it, so an option stays
        // reachable even if a later row extends its name. This test comes before the one for
        // hidden options, which is how "help-man" is found although "help-m" is not.
        if (name == full) {
            match.option = &option;
            // Rows passed earlier may already have been noted as candidates because they start
            // with the same letters. They are dropped, so that the result does not look ambiguous
            // and the order of the rows makes no difference.
            match.candidates.clear();
            return match;
        }
        // The build's own options are taken by their whole names alone.
        if (option.shown != Shown::Hidden && full.startsWith(name)) {
            // Goes on after a hit instead of returning, because only the whole table can show
            // whether a second option starts the same way, or whether a later row has exactly this
            // name.
            started = &option;
            // Candidates are kept in the form the user types, with the dashes, so they can be put
            // into a message as they are.
            match.candidates << option.longForm();
        }
    }
    // One candidate settles it: "jo" in the Run scope fits only jobs. With more, `option` is left
    // unset and the names are sorted, so the list does not depend on the table's order. "re" in
    // Run collects --resume, --retries, --render and gives --render, --resume, --retries. With
    // none, sorting the empty list does nothing.
    if (match.candidates.size() == 1)
        match.option = started;
    else
        match.candidates.sort();
    // Takes out the single candidate that was just turned into `option`. Callers can then rely on
    // candidates being there only when the name was ambiguous.
    if (match.option)
        match.candidates.clear();
    return match;
}

// Finds the option for one letter, given without its dash. There is nothing to shorten here, so
// the answer is a row or null. The scope counts as it does for long names: 'i' is input-file in
// Run and nothing in Convert, while 'h' is help in Top, Run and Convert.
const Option *matchShort(QChar letter, unsigned scope)
{
    for (const Option &option : table()) {
        // The test of `shortName` keeps out the rows that have no letter. Their 0 would otherwise
        // equal a null character passed as `letter`. Upper and lower case are different letters,
        // so 'O' does not find output.
        if (option.in(scope) && option.shortName && letter == QLatin1Char(option.shortName))
            return &option;
    }
    // Null means that no option of this scope has the letter, even if one of another scope does.
    // The caller has to test for it before using the result.
    return nullptr;
}

// Looks a name up without regard to scope, unlike matchLong(). It can therefore tell an option
// that exists but belongs to another command from one that does not exist: "charset" is found here
// although matchLong() finds nothing for it in the Run scope. The name must be whole and without
// dashes; short forms such as "char" give null. Hidden options are found as well.
const Option *anyNamed(const QString &longName)
{
    for (const Option &option : table()) {
        // An exact comparison that minds case. The first row with the name is returned, so if two
        // rows shared a long name for different scopes, the second could not be reached from here.
        if (longName == QLatin1String(option.longName))
            return &option;
    }
    // Reached when no row has this name in any scope, which also covers an empty name, as every
    // row has a long name.
    return nullptr;
}

} // namespace Options
