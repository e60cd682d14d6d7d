// SPDX-License-Identifier: MIT
#include "windows/main/StartUp.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <utility>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(StartUp, AppPathEndsInOneSeparator)
{
    EXPECT_EQ(StartUp::makeAppPath(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(StartUp::makeAppPath(QStringLiteral("/opt/morvane")),
              QStringLiteral("/opt/morvane/"));
    EXPECT_EQ(StartUp::makeAppPath(QStringLiteral("/opt/morvane/")),
              QStringLiteral("/opt/morvane/"));
}

TEST(StartUp, CommandLineIsOnePathJoinedWithBlanks)
{
    char prog[] = "morvane", my[] = "my", list[] = "list.mvl", quoted[] = "\"a b.mvl\"",
         japanese[] = "リスト.mvl";
    char *none[] = {prog};
    char *words[] = {prog, my, list};
    char *quotes[] = {prog, quoted};
    char *utf8[] = {prog, japanese};
    EXPECT_EQ(StartUp::commandLinePath(1, none), QString());
    EXPECT_EQ(StartUp::commandLinePath(3, words), QStringLiteral("my list.mvl"));
    // Quotes that reach the program stay part of the path.
    EXPECT_EQ(StartUp::commandLinePath(2, quotes), QStringLiteral("\"a b.mvl\""));
    EXPECT_EQ(StartUp::commandLinePath(2, utf8), QStringLiteral("リスト.mvl"));
}

// Only a whole command line that is an option is one; a path that starts with "-" is a list file
// when there is such a file, and a mistyped option when there is none.
TEST(StartUp, TakesTheWholeCommandLineAsAnOptionOrAPath)
{
    QTemporaryDir dir;
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    writeFile(QStringLiteral("--help"), "\"o\"\r\n\"t\"\r\n0\r\n");
    writeFile(QStringLiteral("-x list.mvl"), "\"o\"\r\n\"t\"\r\n0\r\n");
    const struct
    {
        const char *commandLine;
        StartUp::Request request;
    } cases[] = {
        {"--help", StartUp::Request::Help},
        {"-h", StartUp::Request::Help},
        {"--version", StartUp::Request::Version},
        {"-V", StartUp::Request::Version},
        {"./--help", StartUp::Request::Window},
        {"-x list.mvl", StartUp::Request::Window},
        {"list.mvl", StartUp::Request::Window},
        {"", StartUp::Request::Window},
        {"--helpp", StartUp::Request::BadOption},
        {"--help list.mvl", StartUp::Request::BadOption},
        {"-v", StartUp::Request::BadOption},
        {"-", StartUp::Request::BadOption},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(StartUp::requestOf(QString::fromUtf8(c.commandLine)), c.request);
    }
    ASSERT_TRUE(QDir::setCurrent(here));
}

// The real program answers --help, --version and a mistyped option on the console and ends,
// without a display to connect to: Qt is never started for them.
TEST(StartUp, HelpAndVersionNeedNoDisplay)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *language;
        int exitCode;
        const char *out; // what standard output starts with
        const char *err; // what standard error starts with
    } cases[] = {
        {"--help", {"--help"}, "C.UTF-8", 0, "Usage: morvane [LIST-FILE]\n", ""},
        {"-h in Japanese", {"-h"}, "ja_JP.UTF-8", 0, "使い方: morvane [リストファイル]\n", ""},
        {"--version", {"--version"}, "C", 0, "morvane " MORVANE_VERSION "\n", ""},
        {"-V", {"-V"}, "ja_JP.UTF-8", 0, "morvane " MORVANE_VERSION "\n", ""},
        {"a mistyped option",
         {"--hepl"},
         "en_US.UTF-8",
         64,
         "",
         "morvane: unknown option, and no such list file: --hepl\nTry 'morvane --help'"},
        {"in Japanese", {"-x"}, "ja_JP.UTF-8", 64, "", "morvane: 不明なオプションです"},
        // The arguments are one path: an option with more after it is none.
        {"--version and more",
         {"--version", "list.mvl"},
         "C",
         64,
         "",
         "morvane: unknown option, and no such list file: --version list.mvl\n"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_MESSAGES", "LC_CTYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.language));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(c.language));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("suppressions=" MORVANE_LSAN_SUPPRESSIONS));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(MORVANE_BINARY), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode) << err.toStdString();
        // Each stream is empty, or starts with what the case names.
        for (const auto &[text, start] : {std::pair{out, c.out}, std::pair{err, c.err}}) {
            if (*start == 0)
                EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            else
                EXPECT_TRUE(text.startsWith(QString::fromUtf8(start))) << text.toStdString();
        }
    }
}

// Whatever the user's language settings say, Qt's own texts are Japanese, with one translator
// however often the application is set up; the boxes still know the title bar's font, which is
// not the font the program gives its windows.
TEST(StartUp, SetsUpQtInJapaneseAndKeepsTheTitleBarFont)
{
    StartUp::setUpApplication(*qApp);
    StartUp::setUpApplication(*qApp);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(qApp->findChildren<QTranslator *>().size(), 1);
    EXPECT_NE(QApplication::font("QTitleBar").families(), QApplication::font().families());
}

class ListHolder : public ListFileTarget
{
public:
    QStringList urls{QStringLiteral("stale")};
    void setWFile(const QString &) override { ADD_FAILURE() << "settings go through Settings"; }
    void setFLine(const QString &) override { ADD_FAILURE() << "settings go through Settings"; }
    void clearUrls() override { urls.clear(); }
    void appendUrl(const QString &url) override { urls << url; }
};

TEST(StartUp, UnreadableListFileGivesAMessageAndKeepsWhatWasRead)
{
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty name: no file at all
        const char *phrase;
        QString wfile;
        QString fline;
        QStringList urls;
    } cases[] = {
        {"missing", QByteArray(), "見つからないか", "", "", {"stale"}},
        {"ends early",
         "\"out.txt\"\r\n\"T\"\r\n3\r\n\"u1\"\r\n",
         "途中で終わって",
         "out.txt",
         "T",
         {"u1"}},
        {"count not a number",
         "\"out.txt\"\r\n\"T\"\r\nabc\r\n",
         "3行目のURLの数「abc」が数値ではありません",
         "out.txt",
         "T",
         {}},
        // A quote inside the title ends it early: the count is read on line 2, and the
        // message says so.
        {"count read on the title's line",
         "\"out.txt\"\r\n\"Weekly \"notes\", vol 2\"\r\n3\r\n",
         "2行目のURLの数「vol 2\"」が数値ではありません",
         "out.txt",
         "Weekly ",
         {}},
        {"count over the list's size",
         "\"o\"\r\n\"T\"\r\n40000\r\n",
         "3行目のURLの数「40000」はリストに入りきりません",
         "o",
         "T",
         {}},
    };
    const TextCodec codec("windows-31j");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("start list.mvl"));
        if (!c.bytes.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        Settings settings;
        ListHolder list;
        const std::optional<QString> message = StartUp::loadList(path, settings, list, codec);
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(message->contains(path)) << message->toStdString();
        EXPECT_TRUE(message->contains(QString::fromUtf8(c.phrase))) << message->toStdString();
        EXPECT_TRUE(message->contains(QStringLiteral("ダウンロードは開始しません")));
        EXPECT_EQ(settings.WFile, c.wfile);
        EXPECT_EQ(settings.FLine, c.fline);
        EXPECT_EQ(list.urls, c.urls);
    }
}

TEST(StartUp, ReadableListFileGivesNoMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ok.mvl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"out.txt\"\r\n\"\"\r\n2\r\n\"http://a/\"\r\n\"\"\r\n\"extra\"\r\n");
    file.close();
    Settings settings;
    ListHolder list;
    EXPECT_FALSE(StartUp::loadList(path, settings, list, TextCodec("windows-31j")).has_value());
    EXPECT_EQ(settings.WFile, QStringLiteral("out.txt"));
    EXPECT_EQ(settings.FLine, QString());
    EXPECT_EQ(list.urls, (QStringList{QStringLiteral("http://a/"), QString()}));
}

} // namespace
