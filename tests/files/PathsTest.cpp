// SPDX-License-Identifier: MIT
// List files and output files at paths with blanks, commas and Japanese names, through Save,
// Open, the start-up and a run; and an output path that is a folder.
#include "MainWindowFixture.h"
#include "base/TextCodec.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

namespace {

struct PathCase
{
    const char *id;
    const char *listPath;   // under the test's folder
    const char *outputPath; // under the test's folder
    // The output path after the list file has been read back, when the file text encoding
    // cannot hold it; null: the same path.
    const char *outputPathRead;
};

// gtest names the case by this when it fails.
void PrintTo(const PathCase &c, std::ostream *out)
{
    *out << c.id;
}

const PathCase kPathCases[] = {
    {"Blanks", "my lists/weekly list.mvl", "out folder/weekly notes.txt", nullptr},
    {"Japanese", "リスト/週報.mvl", "出力/結果.txt", nullptr},
    {"JapaneseWithBlanks",
     "日本語 の リスト/週報 一覧.mvl",
     "出力　フォルダ/結果　ファイル～①.txt",
     nullptr},
    {"LeadingBlanksAndCommas", " lead/ a, b .mvl", "x, y/ out, put .txt", nullptr},
    // A character CP932 lacks is written into the list file as "?": the run that follows looks
    // for a folder "caf?" that is not there.
    {"CharacterTheEncodingLacks", "caf½/liste.mvl", "caf½/sortie.txt", "caf?/sortie.txt"},
};

class Paths : public MainWindowTest, public ::testing::WithParamInterface<PathCase>
{
protected:
    QString inDir(const char *relative) const
    {
        return m_dir.filePath(QString::fromUtf8(relative));
    }
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QTemporaryDir m_dir;
    LoopbackServer m_server;
    const TextCodec &m_codec = TextCodec::fileText();
};

TEST_P(Paths, SaveOpenStartUpAndRunUseThePathAsItIs)
{
    const PathCase &c = GetParam();
    const QString listPath = inDir(c.listPath);
    const QString outputPath = inDir(c.outputPath);
    const QString outputRead = c.outputPathRead ? inDir(c.outputPathRead) : outputPath;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(listPath).path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outputPath).path()));

    m_server.setPage("/a", "<p>甲の頁</p>", "text/html; charset=utf-8");
    m_server.setPage("/b", "<p>乙</p>", "text/html; charset=utf-8");
    const QStringList urls{m_server.url("/a"), m_server.url("/b")};
    m_settings.WFile = outputPath;
    m_settings.FLine = QStringLiteral("週報　タイトル");
    setItems(urls);

    save(listPath);
    EXPECT_EQ(entries(QFileInfo(listPath).path()), QStringList{QFileInfo(listPath).fileName()});
    EXPECT_EQ(readFileBytes(listPath),
              m_codec.encode(u'"' + outputPath
                             + QStringLiteral("\"\r\n\"週報　タイトル\"\r\n2\r\n\"") + urls[0]
                             + QStringLiteral("\"\r\n\"") + urls[1] + QStringLiteral("\"\r\n")));

    m_w.CmdNew->click();
    open(listPath);
    EXPECT_EQ(m_settings.WFile, outputRead);
    EXPECT_EQ(m_settings.FLine, QStringLiteral("週報　タイトル"));
    EXPECT_EQ(items(), urls);

    // The start-up reads the same file to the same values.
    Settings fresh;
    FMain started(fresh, m_end, &m_ui, &m_pump);
    EXPECT_EQ(StartUp::loadList(listPath, fresh, started, m_codec), std::nullopt);
    EXPECT_EQ(fresh.WFile, outputRead);
    EXPECT_EQ(started.urlCount(), 2);

    run();
    if (outputRead != outputPath) {
        EXPECT_EQ(boxTexts(), QStringList{kRunFailed});
        EXPECT_FALSE(QFileInfo::exists(outputRead));
        EXPECT_EQ(entries(QFileInfo(outputPath).path()),
                  QStringList{QFileInfo(listPath).fileName()});
        return;
    }
    EXPECT_EQ(boxTexts(), QStringList{kDone});
    EXPECT_EQ(readFileBytes(outputPath),
              m_codec.encode(QStringLiteral("週報　タイトル\r\n\r\n--") + urls[0]
                             + QStringLiteral("--\r\n甲の頁\r\n--") + urls[1]
                             + QStringLiteral("--\r\n乙\r\n")));
    QStringList expected{QFileInfo(outputPath).fileName()};
    if (QFileInfo(outputPath).path() == QFileInfo(listPath).path())
        expected << QFileInfo(listPath).fileName();
    expected.sort();
    EXPECT_EQ(entries(QFileInfo(outputPath).path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Awkward,
                         Paths,
                         ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase> &info) {
                             return std::string(info.param.id);
                         });

// The list file last opened or saved stays a list: a run whose output path reaches it, by the
// same name or another, fails and leaves it as it was.
TEST_F(Paths, TheRunNeverReplacesTheListFileLastOpenedOrSaved)
{
    const QString list = inDir("list.mvl");
    ASSERT_TRUE(QFile::link(list, inDir("link.mvl")));
    m_server.setPage("/p", "page");
    const struct
    {
        const char *name;
        bool open; // else Save
        const char *output;
    } cases[] = {
        {"opened, the same path", true, "list.mvl"},
        {"opened, through a link", true, "link.mvl"},
        {"saved, another spelling", false, "./list.mvl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.WFile = inDir("out.txt");
        setItems({m_server.url("/p")});
        save(list);
        const QByteArray saved = readFileBytes(list);
        ASSERT_TRUE(saved.contains("out.txt"));
        if (c.open) {
            m_w.CmdNew->click();
            open(list);
            ASSERT_EQ(items(), QStringList{m_server.url("/p")});
        }
        m_ui.shown.clear();
        m_settings.WFile = inDir(c.output);
        run();
        EXPECT_EQ(boxTexts(), QStringList{kRunFailed});
        EXPECT_EQ(readFileBytes(list), saved);
        EXPECT_TRUE(QFileInfo(inDir("link.mvl")).isSymLink());
        EXPECT_EQ(entries(m_dir.path()), QStringList({"link.mvl", "list.mvl"}));
    }
    // Found before the first fetch.
    EXPECT_EQ(m_server.requestCount("/p"), 0);
}

struct FolderCase
{
    const char *id;
    const char *folder; // created under the test's folder
    const char *inside; // a file in it, or null
    const char *wfile;  // the output path, under the test's folder
};

// gtest names the case by this when it fails.
void PrintTo(const FolderCase &c, std::ostream *out)
{
    *out << c.id;
}

const FolderCase kFolderCases[] = {
    {"EmptyFolder", "out", nullptr, "out"},
    {"FolderWithAFile", "out", "keep.txt", "out"},
    {"JapaneseFolderWithBlanks", "出力 フォルダ", "中身 です.txt", "出力 フォルダ"},
    {"WithATrailingSlash", "out", "keep.txt", "out/"},
};

class OutputIsAFolder : public MainWindowTest, public ::testing::WithParamInterface<FolderCase>
{
protected:
    QTemporaryDir m_dir;
    LoopbackServer m_server;
};

TEST_P(OutputIsAFolder, TheRunFailsAndTheFolderStaysAsItWas)
{
    const FolderCase &c = GetParam();
    const QString folder = m_dir.filePath(QString::fromUtf8(c.folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray inner = "kept\r\n";
    if (c.inside)
        writeBytes(QDir(folder).filePath(QString::fromUtf8(c.inside)), inner);
    const auto snapshot = [&] {
        QStringList all;
        for (const QString &dir : {m_dir.path(), folder}) {
            for (const QFileInfo &info : QDir(dir).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
                all << info.fileName() + (info.isDir() ? QStringLiteral("/") : QString());
        }
        return all;
    };
    const QStringList before = snapshot();

    m_server.setPage("/p", "page");
    m_settings.WFile = m_dir.filePath(QString::fromUtf8(c.wfile));
    setItems({m_server.url("/p")});
    run();

    EXPECT_EQ(boxTexts(), QStringList{kRunFailed});
    EXPECT_EQ(m_w.LblState->text(), DownloadRunner::idleCaption());
    // Found before the first fetch.
    EXPECT_EQ(m_server.requestCount("/p"), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(snapshot(), before);
    if (c.inside) {
        EXPECT_EQ(readFileBytes(QDir(folder).filePath(QString::fromUtf8(c.inside))), inner);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders,
                         OutputIsAFolder,
                         ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.id);
                         });

} // namespace
