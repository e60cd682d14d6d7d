// SPDX-License-Identifier: MIT
#include "base/ProgramEnd.h"
#include "base/TextCodec.h"
#include "fetch/CurlTransfer.h"
#include "lists/ListFile.h"
#include "lists/Settings.h"
#include "lists/StartUpList.h"
#include "support/CountingPump.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/ModalHelper.h"
#include "support/ScriptedFileDialogs.h"
#include "support/ScriptedMessageUi.h"
#include "windows/main/FMain.h"
#include "windows/main/StartUp.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the list commands of an FMain, New, Open, Save, Add and Delete, through its buttons, menu
// actions and click handlers, and checks the window's list, the settings and the bytes on disk. No
// real dialog is needed: a test first scripts the answer in m_files or m_ui, then triggers the
// command, then reads what the scripted objects recorded. The output path and title live in
// m_settings, which the window shares, while the URLs live in the window. Files are made in a
// temporary directory that belongs to the one test.
class ListCommands : public ::testing::Test
{
protected:
    // The body runs after the members are built, m_w included, and dereferences qApp, so an
    // application object must exist before a test of this class starts.
    ListCommands() { StartUp::setUpApplication(*qApp); }

    // The person picks `path` in the next file dialog, or cancels it.
    void choose(const QString &path) { m_files.choose(path); }
    void cancel() { m_files.cancel(); }
    void save(const QString &path)
    {
        // The answer is queued before the click because the handler asks for its path while it
        // runs.
        choose(path);
        m_w.CmdSave_Click();
    }
    void open(const QString &path)
    {
        choose(path);
        m_w.CmdOpen_Click();
    }
    QStringList items() const
    {
        // Built from urlCount and urlAt, so a comparison covers the number of items, their order
        // and their text at once.
        QStringList list;
        for (int i = 0; i < m_w.urlCount(); ++i)
            list << m_w.urlAt(i);
        return list;
    }
    QByteArray bytes(const QString &path) const { return readFileBytes(path); }
    void writeBytes(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        // ASSERT_TRUE leaves only this helper, not the test that called it. It also needs the void
        // return type.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes are flushed when f is closed by its destructor at the end of this function, so
        // a command called next reads the whole content.
        f.write(content);
    }
    QString file(const char *name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    ProgramEnd m_end;
    Settings m_settings;
    ScriptedMessageUi m_ui;
    CountingPump m_pump;
    ScriptedFileDialogs m_files;
    // Declared last because it is built from the members above. It is therefore constructed after
    // them and destroyed before them, and never outlives what it was given.
    FMain m_w{m_settings, m_end, &m_ui, &m_pump, &m_files};
};

TEST_F(ListCommands, NewThenSaveWritesTheEmptyList)
{
    // Both settings and the list start out filled, so that the emptiness checked below can only
    // come from New.
    m_settings.WFile = QStringLiteral("x.txt");
    m_settings.FLine = QStringLiteral("title");
    m_w.appendUrl(QStringLiteral("http://a/"));
    m_w.MnNew->trigger();
    EXPECT_TRUE(m_settings.WFile.isEmpty());
    EXPECT_TRUE(m_settings.FLine.isEmpty());
    EXPECT_EQ(m_w.urlCount(), 0);

    save(file("empty.mvl"));
    // Compared as raw bytes and not by opening the file again, since a writer and a reader with
    // the same mistake would agree with each other.
    EXPECT_EQ(bytes(file("empty.mvl")), QByteArray::fromHex("22220D0A22220D0A300D0A"));
    EXPECT_TRUE(m_ui.shown.isEmpty()); // no message on success
}

TEST_F(ListCommands, BothDialogsShowTheTitleAndFilter)
{
    // A cancelled dialog is still recorded in m_files.seen, so title, filter and parent can be
    // checked without any file.
    cancel();
    m_w.CmdSave->click();
    cancel();
    m_w.MnOpen->trigger();
    // An assertion that stops the test, because entries 0 and 1 are indexed below. Entry 0 belongs
    // to the Save button and entry 1 to the Open menu action.
    ASSERT_EQ(m_files.seen.size(), 2);
    for (const ScriptedFileDialogs::Seen &seen : m_files.seen) {
        EXPECT_EQ(seen.title, QStringLiteral("スプリクトファイル"));
        EXPECT_EQ(seen.nameFilters,
                  QStringList{QStringLiteral("MorvaneＬｉｓｔFile(*.mvl) (*.mvl)")});
        EXPECT_EQ(seen.parent, &m_w);
    }
    EXPECT_TRUE(m_files.seen[0].save);
    EXPECT_FALSE(m_files.seen[1].save);
}

TEST_F(ListCommands, SaveThenOpenRoundTrips)
{
    // Each URL is a risk for a line format with quotes and commas: commas inside the value,
    // non-ASCII text, an empty value, and blanks at both ends that must not be trimmed.
    const QStringList urls{QStringLiteral("http://h/?q=1,2,3"),
                           QStringLiteral("http://例え.jp/ページ"),
                           QString(),
                           QStringLiteral(" http://blank/ ")};
    m_settings.WFile = QStringLiteral("C:\\出力\\a,b.txt");
    m_settings.FLine = QStringLiteral("週報～①");
    for (const QString &url : urls)
        m_w.appendUrl(url);
    save(file("list.mvl"));
    // The expected count line is 4 because the empty URL counts as an item and gets its own line
    // of two quotes.
    EXPECT_EQ(bytes(file("list.mvl")),
              TextCodec("windows-31j")
                  .encode(QStringLiteral("\"C:\\出力\\a,b.txt\"\r\n\"週報～①\"\r\n4\r\n"
                                         "\"http://h/?q=1,2,3\"\r\n\"http://例え.jp/ページ\"\r\n"
                                         "\"\"\r\n\" http://blank/ \"\r\n")));

    // New empties the window and the settings first, so the values compared after the open come
    // from the file and are not left over.
    m_w.CmdNew->click();
    open(file("list.mvl"));
    EXPECT_EQ(items(), urls);
    EXPECT_EQ(m_settings.WFile, QStringLiteral("C:\\出力\\a,b.txt"));
    EXPECT_EQ(m_settings.FLine, QStringLiteral("週報～①"));

    // The start-up reads the same file to the same list.
    Settings fresh;
    FMain other(fresh, m_end, &m_ui, &m_pump);
    // A false result goes with a complete load. The settings and window used here are new ones, so
    // nothing can leak in from the Open above.
    EXPECT_FALSE(StartUp::loadList(file("list.mvl"), fresh, other, TextCodec::fileText()));
    EXPECT_EQ(fresh.WFile, m_settings.WFile);
    EXPECT_EQ(fresh.FLine, m_settings.FLine);
    for (int i = 0; i < urls.size(); ++i)
        EXPECT_EQ(other.urlAt(i), urls[i]);
}

// A list written by hand in UTF-8 (here with a byte-order mark) opens with its title, output path
// and URLs as written, from the Open command and at the start-up alike; saved again it is in
// the file text encoding.
TEST_F(ListCommands, OpensAListWrittenInUtf8)
{
    const QString wfile = file("出力.txt");
    const QString title = QStringLiteral("日本語のタイトル・テスト");
    const QString url = QStringLiteral("http://例え.jp/ページ");
    // This text serves twice: as the UTF-8 input here and, encoded with the file text codec, as
    // the exact content expected from the save at the end.
    const QString text = u'"' + wfile + QStringLiteral("\"\r\n\"") + title
                         + QStringLiteral("\"\r\n1\r\n\"") + url + QStringLiteral("\"\r\n");
    writeBytes(file("utf8.mvl"), "\xEF\xBB\xBF" + text.toUtf8());
    open(file("utf8.mvl"));
    EXPECT_TRUE(m_ui.shown.isEmpty());
    EXPECT_EQ(m_settings.WFile, wfile);
    EXPECT_EQ(m_settings.FLine, title);
    EXPECT_EQ(items(), QStringList{url});

    Settings fresh;
    FMain other(fresh, m_end, &m_ui, &m_pump);
    EXPECT_FALSE(StartUp::loadList(file("utf8.mvl"), fresh, other, TextCodec::fileText()));
    EXPECT_EQ(fresh.FLine, title);
    EXPECT_EQ(fresh.WFile, wfile);

    // Saves from m_w, which still holds the list it opened. The second window and its settings
    // have not touched it.
    save(file("saved.mvl"));
    EXPECT_EQ(bytes(file("saved.mvl")), TextCodec::fileText().encode(text));
}

// A double quote cannot stand inside a value of a list file. In a URL it is saved as %22, the
// same address; in the output path or the title Save refuses, says which value, and leaves the
// old file as it was.
TEST_F(ListCommands, SaveKeepsNoValueThatCannotBeReadBack)
{
    const QString url = QStringLiteral("http://h/say \"hi\"?q=\"1\"");
    m_w.appendUrl(url);
    m_w.appendUrl(QStringLiteral("http://plain/"));
    save(file("q.mvl"));
    // Replacing quotes in a URL is silent. Only a quote in the output path or title brings up a
    // message.
    EXPECT_TRUE(m_ui.shown.isEmpty());
    m_w.CmdNew->click();
    open(file("q.mvl"));
    const QString saved = QStringLiteral("http://h/say %22hi%22?q=%221%22");
    // The reopened list holds the %22 form, so the text in the list changes after a save and an
    // open, though the address requested does not.
    EXPECT_EQ(items(), (QStringList{saved, QStringLiteral("http://plain/")}));
    EXPECT_EQ(CurlTransfer::requestUrl(saved), CurlTransfer::requestUrl(url));

    struct Case
    {
        const char *name;
        QString wfile;
        QString fline;
        // Name and value that the message must quote. The long title has 201 characters, one quote
        // and 200 others; the message shows the first 80, the quote and 79 others, followed by an
        // ellipsis.
        const char *shownName;
        QString shownValue;
    } cases[] = {
        {"title",
         QStringLiteral("out.txt"),
         QStringLiteral("Weekly \"notes\", vol 2"),
         "Tessel用　ページタイトル",
         QStringLiteral("Weekly \"notes\", vol 2")},
        {"output path",
         QStringLiteral("/tmp/\"x\".txt"),
         QStringLiteral("t"),
         "書き込みファイル名",
         QStringLiteral("/tmp/\"x\".txt")},
        {"long title",
         QStringLiteral("o"),
         QStringLiteral("\"") + QString(200, u'長'),
         "Tessel用　ページタイトル",
         QStringLiteral("\"") + QString(79, u'長') + QStringLiteral("…")},
    };
    // The good file saved above. The window still holds its two URLs, so in the cases below only
    // the output path or title can make Save refuse.
    const QByteArray before = bytes(file("q.mvl"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record of messages grows over the whole test, so it is emptied for each case to make
        // the count of 2 below hold.
        m_ui.shown.clear();
        m_settings.WFile = c.wfile;
        m_settings.FLine = c.fline;
        // Each case saves twice, once over an existing file and once to a new name. The first must
        // leave the old bytes and the second must create nothing.
        save(file("q.mvl"));
        save(file("new.mvl"));
        EXPECT_EQ(bytes(file("q.mvl")), before);
        EXPECT_FALSE(QFile::exists(file("new.mvl")));
        // The whole directory is listed, so a temporary file left behind by a refused save would
        // be noticed too.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("q.mvl")});
        ASSERT_EQ(m_ui.shown.size(), 2);
        EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("リストの保存"));
        EXPECT_EQ(m_ui.shown[0].buttons, MsgButtons::Ok);
        const QString text = m_ui.shown[0].text;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.shownName) + u'「' + c.shownValue + u'」'))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("保存しませんでした"))) << text.toStdString();
    }
}

TEST_F(ListCommands, OpenOfABadFileKeepsWhatThePartsBeforeTheFailureGave)
{
    struct Case
    {
        const char *name;
        QByteArray content; // null: no such file
        QString wfile;
        QString fline;
        // The old item survives unless the count was accepted. With count 3 and two URL lines the
        // list becomes u1 and u2, with count 0 it becomes empty, and with zwei or 32768 it stays
        // as it was, although path and title are already replaced.
        QStringList items;
    } cases[] = {
        {"count 0", "\"o.txt\"\r\n\"T\"\r\n0\r\n", "o.txt", "T", {}},
        {"fewer URL lines than the count",
         "\"o.txt\"\r\n\"T\"\r\n3\r\n\"u1\"\r\n\"u2\"\r\n",
         "o.txt",
         "T",
         {"u1", "u2"}},
        {"count not a number", "\"o.txt\"\r\n\"T\"\r\nzwei\r\n\"u1\"\r\n", "o.txt", "T", {"old"}},
        {"count 32768", "\"o.txt\"\r\n\"T\"\r\n32768\r\n\"u1\"\r\n", "o.txt", "T", {"old"}},
        {"missing file", QByteArray(), "old.txt", "old title", {"old"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same old path, title and single URL, so a value that was kept
        // can be told from one that was read.
        m_w.CmdNew->click();
        m_settings.WFile = QStringLiteral("old.txt");
        m_settings.FLine = QStringLiteral("old title");
        m_w.appendUrl(QStringLiteral("old"));
        const QString path = file("case.mvl");
        // Null and empty differ for a QByteArray: only the missing file case has null content.
        if (c.content.isNull()) {
            // The file vanishes between the choice and the reading.
            writeBytes(path, "\"\"\r\n");
            m_files.whileOpen([path] { QFile::remove(path); });
            choose(path);
            m_w.CmdOpen_Click();
        } else {
            writeBytes(path, c.content);
            open(path);
        }
        EXPECT_EQ(m_settings.WFile, c.wfile);
        EXPECT_EQ(m_settings.FLine, c.fline);
        EXPECT_EQ(items(), c.items);
        // Even a failed open shows no message here; the kept or partly read values are the only
        // result.
        EXPECT_TRUE(m_ui.shown.isEmpty());
    }
}

TEST_F(ListCommands, CancelledDialogsChangeNothing)
{
    m_settings.WFile = QStringLiteral("w");
    m_w.appendUrl(QStringLiteral("u"));
    // The file's values differ from those in the window and settings, so an open that went ahead
    // in spite of Cancel would show.
    writeBytes(file("keep.mvl"), "\"x\"\r\n\"y\"\r\n0\r\n");
    cancel();
    m_w.CmdOpen_Click();
    cancel();
    m_w.CmdSave_Click();
    EXPECT_EQ(m_settings.WFile, QStringLiteral("w"));
    EXPECT_EQ(items(), QStringList{QStringLiteral("u")});
    EXPECT_EQ(bytes(file("keep.mvl")), "\"x\"\r\n\"y\"\r\n0\r\n");
}

TEST_F(ListCommands, AFailedOpenOrSaveDoesNotSpoilTheNext)
{
    const QString path = file("again.mvl");
    // The same path is used throughout, so a file left open or a state left over from a failure
    // would disturb the steps that follow.
    writeBytes(path, "\"o\"\r\n\"t\"\r\nbad\r\n");
    open(path);
    writeBytes(path, "\"o\"\r\n\"t\"\r\n1\r\n\"http://ok/\"\r\n");
    open(path);
    EXPECT_EQ(items(), QStringList{QStringLiteral("http://ok/")});

    // A save that fails while writing (a file-size limit stands in for a full disk) leaves the
    // old file as it was; the next save of the same file works.
    const QByteArray before = bytes(path);
    // Each of these lines takes at least 25 bytes with quotes and line end, so 300 of them go far
    // beyond the limit of 1024.
    for (int i = 0; i < 300; ++i)
        m_w.appendUrl(QStringLiteral("http://long.example/%1").arg(i));
    {
        // The inner block ends the life of the limit before the file is checked and saved again.
        const FileSizeLimit fullDisk(1024);
        save(path);
    }
    EXPECT_EQ(bytes(path), before);
    EXPECT_TRUE(m_ui.shown.isEmpty());

    save(path);
    // The count is 301: the one URL opened before plus the 300 added, all still in the window
    // after the failed save.
    EXPECT_TRUE(bytes(path).startsWith("\"o\"\r\n\"t\"\r\n301\r\n\"http://ok/\"\r\n"));
}

TEST_F(ListCommands, AddTakesTheAnswerAsTyped)
{
    // The null QString stands for Cancel and the empty string for an empty answer. Neither adds an
    // item, but three blanks do, and so does the same URL a second time.
    m_ui.inputs = {QStringLiteral("   "),
                   QString(),
                   QStringLiteral(""),
                   QStringLiteral("http://a/"),
                   QStringLiteral("http://a/")};
    m_w.CmdAdd->click();  // blanks
    m_w.CmdAdd->click();  // Cancel
    m_w.MnAdd->trigger(); // empty answer
    m_w.CmdAdd_Click();   // a URL
    m_w.MnAdd->trigger(); // the same URL again
    EXPECT_EQ(items(),
              (QStringList{QStringLiteral("   "),
                           QStringLiteral("http://a/"),
                           QStringLiteral("http://a/")}));
    // Five prompts for three items: the answers that added nothing were asked for as well.
    ASSERT_EQ(m_ui.shown.size(), 5);
    EXPECT_TRUE(m_ui.shown[0].isInput);
    EXPECT_EQ(m_ui.shown[0].text, QStringLiteral("URLを指定してください"));
    EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("リスト追加"));
}

TEST_F(ListCommands, DeleteRemovesTheSelectedItemOnly)
{
    for (const char *u : {"a", "b", "c"})
        m_w.appendUrl(QString::fromLatin1(u));
    m_w.CmdDel->click(); // nothing selected
    EXPECT_EQ(items(), (QStringList{"a", "b", "c"}));
    m_w.UrlList->setCurrentRow(1);
    // Setting the current row must also select it, since Delete goes by the selection. Without
    // this check a failure below could have the wrong cause.
    ASSERT_TRUE(m_w.UrlList->item(1)->isSelected());
    m_w.MnDel->trigger();
    EXPECT_EQ(items(), (QStringList{"a", "c"}));
    m_w.CmdDel->click(); // the selection went with the item
    EXPECT_EQ(items(), (QStringList{"a", "c"}));
}

TEST_F(ListCommands, TheList32768thAddIsRefused)
{
    QStringList many;
    for (int i = 0; i < kMaxListItems - 1; ++i)
        many << QStringLiteral("u");
    // Filled directly through the widget to one below the limit, which avoids thousands of
    // scripted prompts.
    m_w.UrlList->addItems(many);
    m_ui.inputs = {QStringLiteral("last")};
    m_w.CmdAdd_Click();
    EXPECT_EQ(m_w.urlCount(), kMaxListItems);
    // No answer is scripted for this click and none is needed: a full list is noticed before the
    // prompt, so the second record is a message and not an input.
    m_w.CmdAdd_Click();
    EXPECT_EQ(m_w.urlCount(), kMaxListItems);
    ASSERT_EQ(m_ui.shown.size(), 2);
    EXPECT_FALSE(m_ui.shown[1].isInput);
    EXPECT_EQ(m_ui.shown[1].text, listFullText());
    EXPECT_TRUE(m_ui.shown[1].text.contains(QStringLiteral("いっぱい")));

    // A full list saves and opens back whole.
    save(file("full.mvl"));
    m_w.CmdNew_Click();
    open(file("full.mvl"));
    EXPECT_EQ(m_w.urlCount(), kMaxListItems);
    // The last item is checked by its own text, because the others are all alike and would not
    // show a lost or shifted end.
    EXPECT_EQ(m_w.urlAt(kMaxListItems - 1), QStringLiteral("last"));
}

} // namespace
