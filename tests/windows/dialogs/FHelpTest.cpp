// SPDX-License-Identifier: MIT
#include "windows/dialogs/FHelp.h"
#include "base/TextCodec.h"
#include "support/ModalHelper.h"
#include "windows/main/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

class HelpWindow : public ::testing::Test
{
protected:
    HelpWindow()
        : m_appPath(StartUp::makeAppPath(m_dir.path()))
    {
        StartUp::setUpApplication(*qApp);
    }

    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << "left open: " << w->metaObject()->className();
    }

    QString readmePath() const { return m_appPath + QStringLiteral("readme.txt"); }

    void writeReadme(const QByteArray &bytes) const
    {
        QFile file(readmePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // What the box shows of a loaded text: its lines, which end in CR LF, each with a lone LF
    // drawn as the mark for a line feed. Qt's box gives its lines back joined with LF.
    static QString asShown(const QString &text)
    {
        QStringList lines = text.split(QStringLiteral("\r\n"));
        for (QString &line : lines)
            line.replace(u'\n', kLineFeedMark);
        return lines.join(u'\n');
    }

    static QStringList boxLines(const QPlainTextEdit *box)
    {
        QStringList lines;
        for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    static constexpr QChar kLineFeedMark{0x240A}; // ␊

    QTemporaryDir m_dir;
    QString m_appPath;
    const TextCodec m_cp932{TextCodec::kDefaultName};
};

TEST_F(HelpWindow, ShowsEveryLineOfTheFileFollowedByCrLf)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> bytes; // no value: there is no readme.txt
        QString shown;                   // the exact text, for a file that can be read
        const char *reason = nullptr;    // for one that cannot: a phrase of the message
    };
    const Case cases[] = {
        {"two lines with CR LF", "one\r\ntwo\r\n", QStringLiteral("one\r\ntwo\r\n")},
        {"no final line end", "one\r\ntwo", QStringLiteral("one\r\ntwo\r\n")},
        {"lone CR line ends", "one\rtwo\r", QStringLiteral("one\r\ntwo\r\n")},
        {"lone LF kept inside a line",
         "one\ntwo\r\nthree",
         QStringLiteral("one\ntwo\r\nthree\r\n")},
        {"LF before a CR", "one\n\rtwo", QStringLiteral("one\n\r\ntwo\r\n")},
        {"empty line between two lines",
         "one\r\n\r\ntwo\r\n",
         QStringLiteral("one\r\n\r\ntwo\r\n")},
        {"CR then CR LF: an empty line", "one\r\r\ntwo", QStringLiteral("one\r\n\r\ntwo\r\n")},
        {"one empty line", "\r\n", QStringLiteral("\r\n")},
        {"blanks kept", "  a \t\r\n", QStringLiteral("  a \t\r\n")},
        // 使い方 / ヘルプ表ソ: 表 and ソ end in the byte 0x5C.
        {"CP932",
         QByteArray("\x8e\x67\x82\xa2\x95\xfb\r\n\x83\x77\x83\x8b\x83\x76\x95\x5c\x83\x5c"),
         QStringLiteral("使い方\r\nヘルプ表ソ\r\n")},
        // The same text in UTF-8, with and without a byte-order mark, while the file text
        // encoding is CP932.
        {"UTF-8",
         "\xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9\r\n\xe8\xa1\xa8\xe3\x82\xbd",
         QStringLiteral("使い方\r\n表ソ\r\n")},
        {"UTF-8 with a byte-order mark",
         "\xef\xbb\xbf\xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9\r\n",
         QStringLiteral("使い方\r\n")},
        {"missing file", std::nullopt, QString(), "ファイルが見つかりません"},
        {"empty file", QByteArray(), QString(), "ファイルが空です"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(readmePath());
        if (c.bytes)
            writeReadme(*c.bytes);
        FHelp w(m_appPath, m_cp932, nullptr);
        if (c.reason) {
            EXPECT_TRUE(
                w.loadedText().startsWith(QStringLiteral("ヘルプファイルを読み込めませんでした。")))
                << w.loadedText().toStdString();
            EXPECT_TRUE(w.loadedText().contains(readmePath())) << w.loadedText().toStdString();
            EXPECT_TRUE(w.loadedText().contains(QString::fromUtf8(c.reason)));
        } else {
            EXPECT_EQ(w.loadedText(), c.shown);
        }
        EXPECT_EQ(w.FT->toPlainText(), asShown(w.loadedText()));
    }
}

// Only CR LF and a CR alone end a line. A lone LF stays in its line as a character of it, which
// the box draws (as "␊", or as the box of a character the font lacks), never as nothing.
TEST_F(HelpWindow, ALoneLfIsACharacterOfItsLine)
{
    writeReadme("lone\nLF\rlone CR\r\nCR LF\r\n\n");
    FHelp w(m_appPath, m_cp932, nullptr);
    EXPECT_EQ(w.loadedText(), QStringLiteral("lone\nLF\r\nlone CR\r\nCR LF\r\n\n\r\n"));
    const QStringList expected{QStringLiteral("lone") + kLineFeedMark + QStringLiteral("LF"),
                               QStringLiteral("lone CR"),
                               QStringLiteral("CR LF"),
                               QString(kLineFeedMark),
                               QString()};
    EXPECT_EQ(boxLines(w.FT), expected);
    const QFontMetrics metrics(w.FT->font());
    EXPECT_GT(metrics.horizontalAdvance(expected.first()),
              metrics.horizontalAdvance(QStringLiteral("loneLF")));
}

// A directory where the file should be: it exists but cannot be read as a file.
TEST_F(HelpWindow, UnreadableFileGivesTheMessageWithItsPath)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("readme.txt")));
    FHelp w(m_appPath, m_cp932, nullptr);
    EXPECT_TRUE(
        w.loadedText().startsWith(QStringLiteral("ヘルプファイルを読み込めませんでした。")));
    EXPECT_TRUE(w.loadedText().contains(readmePath()));
    EXPECT_EQ(w.FT->toPlainText(), asShown(w.loadedText()));
}

TEST_F(HelpWindow, ReadsTheFileAgainAtEveryOpeningAndNeverWritesIt)
{
    writeReadme("first\r\n");
    {
        FHelp w(m_appPath, m_cp932, nullptr);
        EXPECT_EQ(w.loadedText(), QStringLiteral("first\r\n"));
        w.FT->selectAll();
        QTest::keyClicks(w.FT, QStringLiteral("edited"));
        EXPECT_EQ(w.FT->toPlainText(), QStringLiteral("edited"));
    }
    {
        FHelp w(m_appPath, m_cp932, nullptr);
        EXPECT_EQ(w.loadedText(), QStringLiteral("first\r\n"));
    }
    writeReadme("second\r\n");
    FHelp w(m_appPath, m_cp932, nullptr);
    EXPECT_EQ(w.loadedText(), QStringLiteral("second\r\n"));
    QFile file(readmePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second\r\n");
}

TEST_F(HelpWindow, DecodesWithTheFileTextEncodingItIsGiven)
{
    writeReadme("\xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9\r\n"); // 使い方 in UTF-8
    FHelp w(m_appPath, TextCodec("UTF-8"), nullptr);
    EXPECT_EQ(w.loadedText(), QStringLiteral("使い方\r\n"));
}

// Installed, the program is in bin/ and the help in share/morvane/ beside it; in the build tree
// readme.txt is beside the program, and that one is taken when both are there. The window shows
// either, CP932 or UTF-8; with neither, it names both places.
TEST_F(HelpWindow, FindsTheReadmeOfAnInstalledLayout)
{
    QDir root(m_dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("prefix/bin")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("prefix/share/morvane")));
    const QString appPath = StartUp::makeAppPath(root.filePath(QStringLiteral("prefix/bin")));
    const QString installed = root.filePath(QStringLiteral("prefix/share/morvane/readme.txt"));
    const QString beside = appPath + QStringLiteral("readme.txt");
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };

    {
        FHelp w(appPath, m_cp932, nullptr);
        EXPECT_TRUE(w.loadedText().contains(beside)) << w.loadedText().toStdString();
        EXPECT_TRUE(w.loadedText().contains(installed)) << w.loadedText().toStdString();
        EXPECT_TRUE(w.loadedText().contains(QStringLiteral("ファイルが見つかりません")));
    }
    for (const QByteArray &bytes : {m_cp932.encode(QStringLiteral("インストール版\r\n")),
                                    QStringLiteral("インストール版\r\n").toUtf8()}) {
        write(installed, bytes);
        EXPECT_EQ(FHelp::helpFilePath(appPath), installed);
        FHelp w(appPath, m_cp932, nullptr);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.loadedText(), QStringLiteral("インストール版\r\n"));
        EXPECT_EQ(w.FT->toPlainText(), QStringLiteral("インストール版\n"));
        w.close();
    }
    write(beside, m_cp932.encode(QStringLiteral("ビルド版\r\n")));
    EXPECT_EQ(FHelp::helpFilePath(appPath), beside);
    FHelp w(appPath, m_cp932, nullptr);
    EXPECT_EQ(w.loadedText(), QStringLiteral("ビルド版\r\n"));
}

TEST_F(HelpWindow, IsASizableWindowWithTheDesignedBox)
{
    writeReadme("x\r\n");
    FHelp w(m_appPath, m_cp932, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.logicalDpiX(), 96);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Help"));
    EXPECT_EQ(w.size(), QSize(312, 213)); // 4680 x 3195 twips
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_NE(w.minimumSize(), w.maximumSize());

    EXPECT_EQ(
        w.FT->font().families(),
        (QStringList{QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP")}));
    EXPECT_EQ(w.FT->font().pointSize(), 9);
    EXPECT_EQ(w.FT->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w.FT->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.FT->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(w.FT->isReadOnly());
    EXPECT_TRUE(w.FT->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(w.FT->verticalScrollBar()->isVisible());
    w.close();
}

// The help window has nothing to lose: Esc closes it, like its close box.
TEST_F(HelpWindow, EscClosesIt)
{
    writeReadme("x\r\n");
    FHelp w(m_appPath, m_cp932, nullptr);
    answerNextModal<FHelp>([](FHelp *shown) { QTest::keyClick(shown->FT, Qt::Key_Escape); });
    QTimer::singleShot(20000, &w, [&w] {
        ADD_FAILURE() << "Esc did not close the help window";
        w.done(-1);
    });
    w.exec();
    EXPECT_FALSE(w.isVisible());
}

// The box keeps a 10-twip margin (1 pixel at 96 dpi) on every side, whatever the size.
TEST_F(HelpWindow, KeepsTheMarginOnEveryResize)
{
    writeReadme("x\r\n");
    FHelp w(m_appPath, m_cp932, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.FT->geometry(), QRect(1, 1, 310, 211));
    for (const QSize size : {QSize(640, 480), QSize(200, 150), QSize(313, 214), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        w.resize(size);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.size() == size; }));
        EXPECT_EQ(w.FT->geometry(),
                  QRect(1, 1, std::max(0, size.width() - 2), std::max(0, size.height() - 2)));
    }
    w.close();
}

TEST(HelpBox, NeverGetsANegativeSize)
{
    struct Case
    {
        QSize inner;
        qreal dpi;
        QRect box;
    } cases[] = {
        {{312, 213}, 96, {1, 1, 310, 211}},
        {{2, 2}, 96, {1, 1, 0, 0}},       // 30 twips: the margins take it all
        {{1, 5}, 96, {1, 1, 0, 3}},       // below 20 twips wide
        {{0, 0}, 96, {1, 1, 0, 0}},       // minimized
        {{100, 80}, 288, {2, 2, 96, 76}}, // 10 twips are 2 pixels at 288 dpi
        {{3, 3}, 288, {2, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inner.width());
        EXPECT_EQ(FHelp::boxGeometry(c.inner, c.dpi, c.dpi), c.box);
    }
}

// The readme.txt beside the built binary is readme.txt of the sources, with CR LF line ends, in
// the file text encoding, and nothing in it is lost on the way.
TEST_F(HelpWindow, BuiltReadmeIsTheSourceInTheFileTextEncoding)
{
    QFile source(QStringLiteral(MORVANE_SOURCE_README));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString expected = QString::fromUtf8(source.readAll());
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\n', QStringLiteral("\r\n"));

    QFile built(QStringLiteral(MORVANE_BUILT_README));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray bytes = built.readAll();
    // CP932 unless the build was told another encoding.
    const TextCodec codec(MORVANE_README_ENCODING);
    ASSERT_TRUE(codec.isValid()) << MORVANE_README_ENCODING;
    EXPECT_EQ(codec.decode(bytes), expected);
    EXPECT_EQ(codec.encode(expected), bytes);

    const QString shown = FHelp::readHelpFile(QStringLiteral(MORVANE_BUILT_README), codec);
    EXPECT_EQ(shown, expected);
    EXPECT_GT(shown.count(QStringLiteral("\r\n")), 100);
}

// The help text is read in a small window: at its first size every line of the readme.txt that
// the build ships fits the box's width, so nothing is cut off at the right.
TEST_F(HelpWindow, EveryLineOfTheShippedReadmeFitsTheWindowAtItsFirstSize)
{
    QFile built(QStringLiteral(MORVANE_BUILT_README));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    writeReadme(built.readAll());
    const TextCodec codec(MORVANE_README_ENCODING);
    FHelp w(m_appPath, codec, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.logicalDpiX(), 96);
    // The text starts after the document's margin; one pixel is kept for the cursor.
    const qreal room = w.FT->viewport()->width() - 2 * w.FT->document()->documentMargin() - 1;
    const QFontMetricsF metrics(w.FT->font());
    const QStringList lines = boxLines(w.FT);
    ASSERT_GT(lines.size(), 100);
    for (int i = 0; i < lines.size(); ++i) {
        const qreal width = metrics.horizontalAdvance(lines.at(i));
        EXPECT_LE(width, room) << "line " << i + 1 << ": " << lines.at(i).toStdString();
    }
    w.close();
}

} // namespace
