// SPDX-License-Identifier: MIT
#include "windows/main/StartUp.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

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
