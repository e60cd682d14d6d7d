// SPDX-License-Identifier: MIT
// RunJournal in-process, on real files: a journal written, closed and taken up again gives back
// every page byte for byte; a torn tail costs only its pages; a journal of another run, and one
// that another run holds, is refused and left exactly as it was.
#include "run/RunJournal.h"
#include "base/MessageLanguage.h"
#include "run/JournalFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// A page as a run hands it to the journal.
struct Page
{
    RunJournal::Record record;
    QByteArray separator;
    QByteArray text;
};

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A journal's header as RunJournal.h lays it out: its line, the version, the identity (the text
// mode from version 2 on; the URLs as the SHA-256 of their counts and units) and the CRC of it all.
QByteArray headerOf(quint32 version, const RunJournal::Identity &identity)
{
    QByteArray header("Morvane run journal\n");
    JournalFile::putU32(header, version);
    JournalFile::putU32(header, quint32(identity.encoding.size()));
    header += identity.encoding;
    if (version >= 2) {
        const QByteArray mode = textModeName(identity.textMode).toLatin1();
        JournalFile::putU32(header, quint32(mode.size()));
        header += mode;
    }
    JournalFile::putText(header, identity.outputPath);
    JournalFile::putText(header, identity.titleLine);
    JournalFile::putU32(header, quint32(identity.urls.size()));
    QCryptographicHash urls(QCryptographicHash::Sha256);
    for (const QString &url : identity.urls) {
        QByteArray counted;
        JournalFile::putText(counted, url);
        urls.addData(counted);
    }
    header += urls.result();
    JournalFile::putU32(header, JournalFile::crcOf(JournalFile::crcStart(), header));
    return header;
}

// A record as RunJournal.h lays it out: its place, flags, block and CRC.
QByteArray recordOf(int index, const Page &page)
{
    QByteArray record("MVJR");
    JournalFile::putU32(record, quint32(index));
    JournalFile::putU32(record, (page.record.skipped ? 1 : 0) | (page.record.forced ? 2 : 0));
    JournalFile::putU64(record, quint64(page.separator.size() + page.text.size()));
    record += page.separator + page.text;
    JournalFile::putU32(record, JournalFile::crcOf(JournalFile::crcStart(), record));
    return record;
}

class RunJournalTest : public testing::Test
{
protected:
    RunJournalTest()
    {
        m_identity.encoding = "windows-31j";
        m_identity.outputPath = m_dir.filePath(QStringLiteral("出力.txt"));
        m_identity.titleLine = QStringLiteral("週報");
        for (int i = 0; i < 6; ++i)
            m_identity.urls << QStringLiteral("http://127.0.0.1/p/%1").arg(i);
        m_path = RunJournal::pathFor(m_identity.outputPath);

        // Empty pages, a separator line alone, the flags in every combination, and a page
        // longer than the journal reads at a time.
        const auto separator = [](int i) {
            return QByteArray("--http://127.0.0.1/p/") + QByteArray::number(i) + "--\r\n";
        };
        m_pages = {
            {{false, false}, separator(0), "first\r\n"},
            {{true, false}, separator(1), QByteArray()},
            {{true, true}, separator(2), QByteArray()},
            {{false, true}, separator(3), QByteArray(3 * JournalFile::kChunkBytes + 17, '\x82')},
            {{false, false}, QByteArray(), "\x83\x65\x83\x4c\x83\x58\x83\x67\r\n"},
        };
    }
    void SetUp() override { MessageLanguage::setEnglish(false); }
    void TearDown() override { MessageLanguage::setEnglish(false); }

    // Writes the pages into a new journal and closes it; the journal's bytes.
    QByteArray journalOf(const std::vector<Page> &pages)
    {
        RunJournal journal(m_path, m_identity);
        EXPECT_EQ(journal.restored(), 0);
        for (size_t i = 0; i < pages.size(); ++i)
            journal.append(int(i), pages[i].record, pages[i].separator, pages[i].text);
        EXPECT_EQ(journal.pages(), int(pages.size()));
        return bytesOf(m_path);
    }

    // Expects the journal to give back the pages it holds, flags and every byte of their
    // blocks, and to hold those pages alone.
    static void expectHolds(const RunJournal &journal, const std::vector<Page> &pages)
    {
        ASSERT_EQ(journal.restored(), int(pages.size()));
        EXPECT_EQ(journal.pages(), int(pages.size()));
        for (int i = 0; i < journal.restored(); ++i) {
            SCOPED_TRACE(i);
            const Page &page = pages[size_t(i)];
            EXPECT_EQ(journal.record(i).skipped, page.record.skipped);
            EXPECT_EQ(journal.record(i).forced, page.record.forced);
            // In pieces no longer than a read: a long page is never held whole.
            QByteArray block;
            qsizetype longest = 0;
            journal.readBlock(i, [&](QByteArrayView piece) {
                block += piece;
                longest = std::max(longest, piece.size());
            });
            EXPECT_TRUE(block == page.separator + page.text);
            EXPECT_LE(longest, JournalFile::kChunkBytes);
        }
    }

    // The message the journal was refused with; nullopt when it was taken up.
    std::optional<QString> refusal(const RunJournal::Identity &identity)
    {
        try {
            RunJournal journal(m_path, identity);
        } catch (const JournalError &error) {
            return error.message();
        }
        return std::nullopt;
    }

    QTemporaryDir m_dir;
    RunJournal::Identity m_identity;
    QString m_path;
    std::vector<Page> m_pages;
};

// Written, closed and taken up by the same run: every page comes back, and the run goes on
// writing where it stopped, in order only; the file is laid out as RunJournal.h says. Once the
// output has been written the journal goes.
TEST_F(RunJournalTest, IsTakenUpByTheSameRunPageForPage)
{
    const std::vector<Page> firstTwo(m_pages.begin(), m_pages.begin() + 2);
    const QByteArray bytes = journalOf(firstTwo);

    QByteArray expected = headerOf(2, m_identity);
    for (size_t i = 0; i < firstTwo.size(); ++i)
        expected += recordOf(int(i), firstTwo[i]);
    EXPECT_EQ(bytes, expected);

    {
        RunJournal journal(m_path, m_identity);
        expectHolds(journal, firstTwo);
        EXPECT_FALSE(journal.droppedTail());
        EXPECT_TRUE(journal.startedAgainBecause().isEmpty());
        EXPECT_EQ(bytesOf(m_path), bytes) << "taking it up changed it";
        // Pages are added in list order alone.
        const Page &next = m_pages[2];
        EXPECT_THROW(journal.append(3, next.record, next.separator, next.text), JournalError);
        EXPECT_THROW(journal.append(1, next.record, next.separator, next.text), JournalError);
        EXPECT_EQ(bytesOf(m_path), bytes);
        for (size_t i = 2; i < m_pages.size(); ++i)
            journal.append(int(i), m_pages[i].record, m_pages[i].separator, m_pages[i].text);
    }
    {
        RunJournal journal(m_path, m_identity);
        expectHolds(journal, m_pages);
        EXPECT_TRUE(bytesOf(m_path).startsWith(bytes));
        journal.remove();
        EXPECT_FALSE(QFile::exists(m_path));
    }
    EXPECT_FALSE(QFile::exists(m_path)) << "closing the journal made it again";
}

// A record that does not read back whole and right ends the journal there: the pages before it
// come back, it and whatever follows are cut off the file, and the run writes on from there.
TEST_F(RunJournalTest, ATornTailCostsOnlyItsPages)
{
    const QByteArray whole = journalOf(m_pages);
    const qsizetype lastSize
        = 4 + 4 + 4 + 8 + m_pages.back().separator.size() + m_pages.back().text.size() + 4;
    const qsizetype lastAt = whole.size() - lastSize;
    ASSERT_TRUE(whole.sliced(lastAt).startsWith("MVJR"));
    const auto changed = [&](qsizetype at, const QByteArray &with) {
        QByteArray bytes = whole;
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    // The fourth record again, where the fifth goes.
    const qsizetype fourthSize
        = 4 + 4 + 4 + 8 + m_pages[3].separator.size() + m_pages[3].text.size() + 4;
    const QByteArray fourth = whole.sliced(lastAt - fourthSize, fourthSize);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        size_t pagesLeft;
    };
    const Case cases[] = {
        {"cut in its CRC", whole.first(whole.size() - 1), 4},
        {"cut in its block", whole.first(lastAt + 25), 4},
        {"cut in its magic", whole.first(lastAt + 2), 4},
        {"zero-filled", whole.first(lastAt) + QByteArray(lastSize, '\0'), 4},
        {"a byte of its block garbled", changed(whole.size() - 6, "?"), 4},
        {"its flags garbled", changed(lastAt + 8, "\x04"), 4},
        {"its length past the end", changed(lastAt + 12, "\xff"), 4},
        {"a record out of place", whole.first(lastAt) + fourth, 4},
        {"a page in the middle garbled", changed(lastAt - 10, "?"), 3},
        {"garbage after the last record", whole + "MVJR garbage", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.bytes);
        const std::vector<Page> kept(m_pages.begin(), m_pages.begin() + qsizetype(c.pagesLeft));
        {
            RunJournal journal(m_path, m_identity);
            expectHolds(journal, kept);
            EXPECT_TRUE(journal.droppedTail());
            EXPECT_TRUE(journal.startedAgainBecause().isEmpty());
            const QByteArray cut = bytesOf(m_path);
            EXPECT_TRUE(whole.startsWith(cut)) << "more than the tail went";
            EXPECT_LT(cut.size(), c.bytes.size());
            for (size_t i = kept.size(); i < m_pages.size(); ++i)
                journal.append(int(i), m_pages[i].record, m_pages[i].separator, m_pages[i].text);
        }
        EXPECT_EQ(bytesOf(m_path), whole) << "written on from the cut, the journal is as it was";
        RunJournal again(m_path, m_identity);
        EXPECT_FALSE(again.droppedTail());
        expectHolds(again, m_pages);
    }
}

// Only the start of a journal, as a power cut leaves one that was being made, holds no page: the
// run starts it again and says so.
TEST_F(RunJournalTest, TheStartOfAJournalCutShortIsStartedAgain)
{
    const QByteArray whole = journalOf({m_pages[0]});
    const qsizetype headerSize
        = whole.size() - (4 + 4 + 4 + 8 + m_pages[0].separator.size() + m_pages[0].text.size() + 4);
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"the start of its first line", whole.first(7)},
        {"zero-filled", QByteArray(300, '\0')},
        {"cut before the header's CRC", whole.first(headerSize - 1)},
        {"the header's CRC garbled",
         whole.first(headerSize - 1) + char(whole[headerSize - 1] ^ 0x01)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.bytes);
        {
            RunJournal journal(m_path, m_identity);
            EXPECT_EQ(journal.restored(), 0);
            EXPECT_EQ(journal.startedAgainBecause(), QStringLiteral("作りかけのまま途切れていた"));
            journal.append(0, m_pages[0].record, m_pages[0].separator, m_pages[0].text);
        }
        EXPECT_EQ(bytesOf(m_path), whole);
    }
}

// A journal of another run, a file that is no journal and one of another version are refused,
// each with a message that names the file and why, and are left exactly as they were.
TEST_F(RunJournalTest, AJournalOfAnotherRunIsRefusedAndLeftAsItIs)
{
    const QByteArray journal = journalOf({m_pages[0], m_pages[1]});
    QByteArray otherVersion = journal;
    otherVersion[20] = 3; // the version, after the first line

    const RunJournal::Identity same = m_identity;
    RunJournal::Identity encoding = m_identity;
    encoding.encoding = "UTF-8";
    RunJournal::Identity output = m_identity;
    output.outputPath = m_dir.filePath(QStringLiteral("別.txt"));
    RunJournal::Identity title = m_identity;
    title.titleLine = QStringLiteral("週報 ");
    RunJournal::Identity oneUrl = m_identity;
    oneUrl.urls[5] += u'/';
    RunJournal::Identity order = m_identity;
    order.urls.swapItemsAt(0, 1);
    RunJournal::Identity longer = m_identity;
    longer.urls << longer.urls.first();
    RunJournal::Identity full = m_identity;
    full.textMode = TextMode::Full;
    RunJournal::Identity article = m_identity;
    article.textMode = TextMode::Article;
    // A journal from before the text modes holds pages of raw.
    const QByteArray withoutMode = headerOf(1, m_identity) + recordOf(0, m_pages[0]);

    const QString leftAsItIs = QStringLiteral("ジャーナルはそのままにしてあります。");
    const QString howToResume = QStringLiteral(
        "同じリスト、出力ファイル、タイトル行、文字コード、--text で --resume "
        "を付けて実行すれば続きから再開します。新しく始めるにはジャーナルを削除してください。");
    const QString nothing = QStringLiteral("何もダウンロードしていません。");
    const auto anotherRun = [&](const char *what) {
        return QStringLiteral("ジャーナル「%1」は別の実行のもので、%2が違います。")
                   .arg(m_path, QString::fromUtf8(what))
               + leftAsItIs + howToResume + nothing;
    };
    const auto anotherMode = [&](const char *journalMode, const char *runMode) {
        return QStringLiteral("ジャーナル「%1」は --text %2 で変換した実行のもので、この実行は "
                              "--text %3 です。")
                   .arg(m_path, QLatin1String(journalMode), QLatin1String(runMode))
               + leftAsItIs + howToResume + nothing;
    };
    struct Case
    {
        const char *name;
        RunJournal::Identity identity;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"another encoding", encoding, journal, anotherRun("ファイルの文字コード")},
        {"another output file", output, journal, anotherRun("出力ファイル")},
        {"another title line", title, journal, anotherRun("タイトル行")},
        {"a URL changed", oneUrl, journal, anotherRun("URL の一覧")},
        {"the URLs in another order", order, journal, anotherRun("URL の一覧")},
        {"one URL more", longer, journal, anotherRun("URL の一覧")},
        {"another text mode", full, journal, anotherMode("raw", "full")},
        {"a journal from before the text modes",
         article,
         withoutMode,
         anotherMode("raw", "article")},
        {"no journal",
         same,
         "Morvane, not a journal\n",
         QStringLiteral("「%1」は Morvane のジャーナルではありません。").arg(m_path) + leftAsItIs
             + nothing},
        {"another version",
         same,
         otherVersion,
         QStringLiteral("ジャーナル「%1」はこの版では読めない形式（3）です。").arg(m_path)
             + leftAsItIs + nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.bytes);
        EXPECT_EQ(refusal(c.identity), c.message);
        EXPECT_EQ(bytesOf(m_path), c.bytes);
    }

    // The same in English, as the headless tool asks for outside a Japanese locale.
    writeFile(m_path, journal);
    MessageLanguage::setEnglish(true);
    EXPECT_EQ(refusal(title),
              QStringLiteral("The journal %1 belongs to another run: its title line differs. The "
                             "journal is left as it is. Run the same list, output file, title "
                             "line, encoding and --text with --resume to go on; remove the journal "
                             "to start afresh. Nothing was downloaded.")
                  .arg(m_path));
    EXPECT_TRUE(refusal(article)->startsWith(
        QStringLiteral("The journal %1 belongs to a run that converted with --text raw; this run "
                       "converts with --text article.")
            .arg(m_path)));
    EXPECT_EQ(bytesOf(m_path), journal);
}

// A journal from before the text modes is one of raw: a raw run takes it up, and writes on after
// its pages with the header it has.
TEST_F(RunJournalTest, AJournalFromBeforeTheTextModesIsTakenUpAsRaw)
{
    const QByteArray old = headerOf(1, m_identity) + recordOf(0, m_pages[0]);
    writeFile(m_path, old);
    {
        RunJournal journal(m_path, m_identity);
        expectHolds(journal, {m_pages[0]});
        EXPECT_FALSE(journal.droppedTail());
        journal.append(1, m_pages[1].record, m_pages[1].separator, m_pages[1].text);
    }
    EXPECT_EQ(bytesOf(m_path), old + recordOf(1, m_pages[1]));
    RunJournal again(m_path, m_identity);
    expectHolds(again, {m_pages[0], m_pages[1]});
}

// While a run holds its journal, another one on the same journal is refused and changes nothing
// of it; once the first has closed it, the second takes up everything the first wrote.
TEST_F(RunJournalTest, TwoRunsNeverShareAJournal)
{
    std::optional<RunJournal> first;
    first.emplace(m_path, m_identity);
    first->append(0, m_pages[0].record, m_pages[0].separator, m_pages[0].text);
    const QByteArray held = bytesOf(m_path);

    EXPECT_EQ(refusal(m_identity),
              QStringLiteral("ジャーナル「%1」はほかの morvane-cli "
                             "が使っています。何もダウンロードしていません。")
                  .arg(m_path));
    EXPECT_EQ(bytesOf(m_path), held);
    // The first goes on as if nothing had happened.
    first->append(1, m_pages[1].record, m_pages[1].separator, m_pages[1].text);
    first.reset();

    RunJournal second(m_path, m_identity);
    expectHolds(second, {m_pages[0], m_pages[1]});
    // A third is refused while the second holds it.
    EXPECT_TRUE(refusal(m_identity).has_value());
}

} // namespace
