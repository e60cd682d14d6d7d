#include "CommandLine.h"

#include "PageDecoder.h"

#include <algorithm>

namespace {

const QString kProgram = QStringLiteral("morvane-cli");

bool isHelpWord(const QString &argument)
{
    return argument == u"--help" || argument == u"-h";
}

// A whole number in 1..kMaxJobs, written in decimal digits only.
std::optional<int> parseJobs(const QString &text)
{
    if (text.isEmpty() || text.size() > 2
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int jobs = text.toInt();
    if (jobs < 1 || jobs > kMaxJobs)
        return std::nullopt;
    return jobs;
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
            return fail(QStringLiteral("コマンドがありません（run か convert）。"));
        const QString &first = m_arguments.first();
        if (isHelpWord(first) || first == u"help")
            return done(CommandLine::Command::Help);
        if (first == u"--version")
            return done(CommandLine::Command::Version);
        if (first == u"run")
            m_result.line.command = CommandLine::Command::Run;
        else if (first == u"convert")
            m_result.line.command = CommandLine::Command::Convert;
        else if (first.startsWith(u'-'))
            return fail(QStringLiteral("不明なオプションです: %1").arg(first));
        else
            return fail(QStringLiteral("不明なコマンドです: %1").arg(first));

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
            } else if (havePath) {
                return fail(QStringLiteral("余分な引数です: %1").arg(argument));
            } else {
                m_result.line.path = argument;
                havePath = true;
            }
        }
        if (m_result.line.command == CommandLine::Command::Run && !havePath)
            return fail(QStringLiteral("リストファイルを指定してください。"));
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

    // Takes one option (and its value); false, with the error set, when it is not good.
    bool option(const QString &argument)
    {
        QString name = argument;
        std::optional<QString> value;
        const qsizetype equals = argument.indexOf(u'=');
        if (argument.startsWith(u"--") && equals > 2) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }

        CommandLine &line = m_result.line;
        const bool run = line.command == CommandLine::Command::Run;
        if (run && name == u"--yes") {
            if (value) {
                fail(QStringLiteral("%1 は値を取りません: %2").arg(name, argument));
                return false;
            }
            line.yes = true;
            return true;
        }
        const bool takesValue = run ? (name == u"--output" || name == u"--title"
                                       || name == u"--jobs" || name == u"--failed")
                                    : name == u"--charset";
        if (!takesValue) {
            fail(QStringLiteral("不明なオプションです: %1").arg(argument));
            return false;
        }
        if (!value) {
            if (m_next >= m_arguments.size()) {
                fail(QStringLiteral("%1 の値がありません。").arg(name));
                return false;
            }
            value = m_arguments.at(m_next++);
        }

        if (name == u"--output") {
            line.outputPath = *value;
        } else if (name == u"--title") {
            line.titleLine = *value;
        } else if (name == u"--failed") {
            line.failedPath = *value;
        } else if (name == u"--jobs") {
            const std::optional<int> jobs = parseJobs(*value);
            if (!jobs) {
                fail(QStringLiteral("--jobs には 1 から %1 までの整数を指定してください: %2")
                         .arg(kMaxJobs)
                         .arg(*value));
                return false;
            }
            line.jobs = *jobs;
        } else {
            const QByteArray label = value->toUtf8();
            if (PageDecoder::encodingForLabel(label).isEmpty()) {
                fail(QStringLiteral("--charset の文字コードを知りません: %1").arg(*value));
                return false;
            }
            line.charset = label;
        }
        return true;
    }

    const QStringList &m_arguments;
    qsizetype m_next = 0;
    ParsedCommandLine m_result;
};

} // namespace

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
           + QStringLiteral("使い方は %1 --help で表示します。").arg(kProgram);
}

QString helpText()
{
    return QStringLiteral(
        "morvane-cli — Morvane のダウンロードと変換を画面なしで行います。\n"
        "\n"
        "使い方:\n"
        "  morvane-cli run LIST.mvl [--output PATH] [--title TEXT] [--yes] [--jobs N]\n"
        "                           [--failed PATH]\n"
        "  morvane-cli convert [FILE] [--charset NAME]\n"
        "  morvane-cli --help | -h | help\n"
        "  morvane-cli --version\n"
        "\n"
        "run LIST.mvl\n"
        "  リストファイルの URL を順にすべてダウンロードし、各ページをテキストに変換して\n"
        "  出力ファイル（リストファイルの 1 行目）に書き込みます。先頭の行はタイトル行\n"
        "  （リストファイルの 2 行目）です。進み具合とメッセージは標準エラーに出し、\n"
        "  標準出力には何も出しません。\n"
        "  --output PATH  リストファイルの出力ファイルの代わりに PATH に書き込みます。\n"
        "  --title TEXT   リストファイルのタイトル行の代わりに TEXT を使います。\n"
        "  --yes          取得できないページの「強行しますか?」に毎回「はい」と答えます\n"
        "                 （そのページは空のページになります）。指定しないときは、\n"
        "                 標準入力が端末なら y/n で尋ね、端末でなければ「いいえ」\n"
        "                 （中止、何も書き込みません）と答えます。\n"
        "  --jobs N       同時に取得するページの数（1〜64、既定 1）。出力は変わりません。\n"
        "  --failed PATH  受け取れずに空のページにしたページの URL を、同じ出力ファイルと\n"
        "                 タイトル行のリストファイルとして PATH に書き出します（終了\n"
        "                 ステータスが 4 のときだけ）。run に渡せばそのページだけを\n"
        "                 もう一度ダウンロードし、出力ファイルをそれで書き直します\n"
        "                 （残すには --output で別のファイルに）。リストファイルや\n"
        "                 出力ファイルと同じファイルは指定できません。\n"
        "\n"
        "convert [FILE]\n"
        "  HTML ファイル 1 つ（FILE がないか \"-\" なら標準入力）をダウンロードしたページと\n"
        "  同じようにデコードしてテキストに変換し、ファイルの文字コードで標準出力に\n"
        "  書きます。文字コードは BOM、<meta charset>、推測の順に決めます。\n"
        "  --charset NAME ページの文字コード（utf-8, shift_jis, euc-jp など）。\n"
        "                 BOM がなければ <meta charset> より優先します。\n"
        "\n"
        "終了ステータス:\n"
        "  0   完了しました（run: 出力ファイルを書き込みました）\n"
        "  1   キャンセルされました（「強行しますか?」に「いいえ」）。\n"
        "      何も書き込みません\n"
        "  2   失敗しました（空のリスト、出力ファイルや --failed のファイルに書き込め\n"
        "      ない、など）。何も書き込みません。ただし --failed のファイルだけが\n"
        "      最後に書き込めなかったときは、出力ファイルは書き込んであります\n"
        "  3   リストファイル、または変換するファイルを読み込めません\n"
        "  4   完了しましたが、受け取れなかったページを空のページにしました\n"
        "      （その URL は標準エラーに出し、--failed があればそこにも書き出します）\n"
        "  64  コマンドラインが正しくありません\n"
        "\n"
        "環境変数:\n"
        "  MORVANE_CODEPAGE         リストファイル、出力ファイル、convert の出力の\n"
        "                           文字コード（既定 CP932。例: UTF-8）\n"
        "  MORVANE_CONNECT_TIMEOUT  接続を待つ秒数（既定 30）\n"
        "  MORVANE_LOW_SPEED_TIME   毎秒 1 KiB より遅い転送を打ち切るまでの秒数\n"
        "                           （既定 60）\n"
        "  MORVANE_PAGE_TIMEOUT     1 ページ全体を待つ秒数（既定 300）\n"
        "  SSL_CERT_FILE, SSL_CERT_DIR\n"
        "                           https で信頼する証明書のファイル、フォルダ\n"
        "                           （既定はシステムの証明書）\n"
        "  http_proxy, https_proxy, no_proxy\n"
        "                           使うプロキシと、使わないホスト\n");
}
