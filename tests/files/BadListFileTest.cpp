// SPDX-License-Identifier: MIT
// Broken list files at the start-up (a message naming the file, the values read so far) and in
// Open (nothing shown, the values read so far), in bounded time and memory.
#include "MainWindowFixture.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

// The peak of this process's resident memory from the moment the object is made, read from the
// kernel's high-water mark (which it lets a process reset).
class PeakMemory
{
public:
    PeakMemory()
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        m_available = reset.good();
        m_start = highWaterMark();
        m_available = m_available && m_start > 0;
    }
    bool available() const { return m_available; }
    qint64 growth() const { return highWaterMark() - m_start; }

private:
    static qint64 highWaterMark()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stoll(line.substr(6)) * 1024;
        }
        return -1;
    }
    bool m_available = false;
    qint64 m_start = 0;
};

// What a list file leaves, read by a program that has just started (empty values, empty list)
// and by Open over the old values below.
struct BadList
{
    QByteArray bytes;
    const char *startUpPhrase; // a part of the start-up's message; null: no message
    QString wfile;
    QString fline;
    QStringList startUpUrls;
    QString openWfile;
    QString openFline;
    QStringList openUrls;
};

const QString kOldWfile = QStringLiteral("old.txt");
const QString kOldFline = QStringLiteral("old title");
const QStringList kOldUrls{QStringLiteral("old")};
constexpr qsizetype k100MB = 100 * 1000 * 1000;

// Read as the list file's encoding (CP932) reads them.
QString cp932(const QByteArray &bytes)
{
    return TextCodec("windows-31j").decode(bytes);
}

struct BadListCase
{
    const char *id;
    std::function<BadList()> make;
};

// gtest names the case by this when it fails.
void PrintTo(const BadListCase &c, std::ostream *out)
{
    *out << c.id;
}

const BadListCase kCases[] = {
    {"EmptyFile",
     [] {
         return BadList{"", "途中で終わって", "", "", {}, kOldWfile, kOldFline, kOldUrls};
     }},
    {"BinaryGarbage",
     [] {
         // A picture's first bytes: line 3 holds three NUL bytes where the count should be.
         const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f"
                              "\xf3\xff\x61\0\0\0\x04gAMA",
                              41);
         const QString first = cp932("\x89PNG");
         const QString second = cp932("\x1a");
         return BadList{png, "が数値ではありません", first, second, {}, first, second, kOldUrls};
     }},
    {"NulBytesOnly",
     [] {
         const QString nuls(64 * 1024, QChar(u'\0'));
         return BadList{QByteArray(64 * 1024, '\0'),
                        "途中で終わって",
                        nuls,
                        "",
                        {},
                        nuls,
                        kOldFline,
                        kOldUrls};
     }},
    {"HundredMegabyteUrl",
     [] {
         const QByteArray url = "http://a/" + QByteArray(k100MB, 'a');
         const QStringList urls{QString::fromLatin1(url)};
         return BadList{
             "\"o\"\r\n\"t\"\r\n1\r\n\"" + url + "\"\r\n", nullptr, "o", "t", urls, "o", "t", urls};
     }},
    {"HundredMegabyteCount",
     [] {
         return BadList{"\"o\"\r\n\"t\"\r\n" + QByteArray(k100MB, '9') + "\r\n\"http://a/\"\r\n",
                        "はリストに入りきりません",
                        "o",
                        "t",
                        {},
                        "o",
                        "t",
                        kOldUrls};
     }},
    {"Count2147483648",
     [] {
         return BadList{"\"o\"\r\n\"t\"\r\n2147483648\r\n\"http://a/\"\r\n",
                        "「2147483648」はリストに入りきりません",
                        "o",
                        "t",
                        {},
                        "o",
                        "t",
                        kOldUrls};
     }},
    {"QuoteNeverClosedInTheLastUrl",
     [] {
         // The value runs to the end of the file, its line end included.
         const QStringList urls{QStringLiteral("http://a/\r\n")};
         return BadList{
             "\"o\"\r\n\"t\"\r\n1\r\n\"http://a/\r\n", nullptr, "o", "t", urls, "o", "t", urls};
     }},
    {"QuoteNeverClosedOnTheFirstLine",
     [] {
         const QString rest = QStringLiteral("out.txt\r\nTitle\r\n1\r\nhttp://a/\r\n");
         return BadList{
             "\"" + rest.toLatin1(), "途中で終わって", rest, "", {}, rest, kOldFline, kOldUrls};
     }},
    {"LoneLineFeeds",
     [] {
         const QStringList urls{"a", "b"};
         return BadList{"\"o\"\n\"t\"\n2\n\"a\"\n\"b\"\n", nullptr, "o", "t", urls, "o", "t", urls};
     }},
    {"LoneCarriageReturns",
     [] {
         const QStringList urls{"a", "b"};
         return BadList{"\"o\"\r\"t\"\r2\r\"a\"\r\"b\"\r", nullptr, "o", "t", urls, "o", "t", urls};
     }},
    {"CrCrLf",
     [] {
         // A lone CR, then CR LF: two line ends, so an empty line follows each value and the
         // title line is read where the count should be.
         return BadList{"\"o\"\r\r\n\"t\"\r\r\n2\r\r\n\"a\"\r\r\n\"b\"\r\r\n",
                        "「t」が数値ではありません",
                        "o",
                        "",
                        {},
                        "o",
                        "",
                        kOldUrls};
     }},
    {"Utf8WithAByteOrderMark",
     [] {
         // Not CP932 at all: a list written in UTF-8 reads as UTF-8, its mark dropped, while
         // the file text encoding is CP932.
         const QString title = QStringLiteral("タイトル");
         const QString wfile = QStringLiteral("out.txt");
         const QStringList urls{"http://a/"};
         return BadList{"\xEF\xBB\xBF\"out.txt\"\r\n\"" + title.toUtf8()
                            + "\"\r\n1\r\n\"http://a/\"\r\n",
                        nullptr,
                        wfile,
                        title,
                        urls,
                        wfile,
                        title,
                        urls};
     }},
};

class BadListFile : public MainWindowTest, public ::testing::WithParamInterface<BadListCase>
{
protected:
    // Generous: reading holds the file, its text and the values, each a few times its size.
    static void expectBoundedMemory(const PeakMemory &peak, const QByteArray &bytes)
    {
        if (peak.available()) {
            EXPECT_LT(peak.growth(), 10 * bytes.size() + 256 * 1024 * 1024)
                << "peak memory grew by " << peak.growth() / (1024 * 1024) << " MiB";
        }
    }

    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath(QStringLiteral("壊れた リスト.mvl"));
};

TEST_P(BadListFile, StartUpAndOpenKeepWhatWasRead)
{
    BadList c = GetParam().make();
    writeBytes(m_path, c.bytes);

    {
        SCOPED_TRACE("start-up");
        Settings settings;
        FMain window(settings, m_end, &m_ui, &m_pump);
        const PeakMemory peak;
        const std::optional<QString> message
            = StartUp::loadList(m_path, settings, window, TextCodec::fileText());
        expectBoundedMemory(peak, c.bytes);
        if (c.startUpPhrase) {
            ASSERT_TRUE(message.has_value());
            EXPECT_TRUE(message->contains(m_path));
            EXPECT_TRUE(message->contains(QString::fromUtf8(c.startUpPhrase)))
                << message->left(300).toStdString();
            EXPECT_TRUE(message->contains(QStringLiteral("ダウンロードは開始しません")));
            // It goes into a message box: short, whatever the file holds.
            EXPECT_LT(message->size(), m_path.size() + 200) << message->left(300).toStdString();
        } else {
            EXPECT_EQ(message, std::nullopt);
        }
        EXPECT_EQ(settings.WFile, c.wfile);
        EXPECT_EQ(settings.FLine, c.fline);
        QStringList urls;
        for (int i = 0; i < window.urlCount(); ++i)
            urls << window.urlAt(i);
        EXPECT_EQ(urls, c.startUpUrls);
        EXPECT_TRUE(m_ui.shown.isEmpty());
    }

    SCOPED_TRACE("open");
    m_settings.WFile = kOldWfile;
    m_settings.FLine = kOldFline;
    setItems(kOldUrls);
    const PeakMemory peak;
    open(m_path);
    expectBoundedMemory(peak, c.bytes);
    EXPECT_EQ(m_settings.WFile, c.openWfile);
    EXPECT_EQ(m_settings.FLine, c.openFline);
    EXPECT_EQ(items(), c.openUrls);
    EXPECT_TRUE(m_ui.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files,
                         BadListFile,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadListCase> &info) {
                             return std::string(info.param.id);
                         });

TEST(BadListFileAtStartUp, Utf8WithAByteOrderMarkReadsCleanlyInTheUtf8CodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bom.mvl"));
    writeBytes(path,
               "\xEF\xBB\xBF\"out.txt\"\r\n\"" + QStringLiteral("タイトル").toUtf8()
                   + "\"\r\n1\r\n\"http://a/\"\r\n");
    ProgramEnd m_end;
    Settings settings;
    ScriptedMessageUi ui;
    CountingPump pump;
    FMain window(settings, m_end, &ui, &pump);
    EXPECT_EQ(StartUp::loadList(path, settings, window, TextCodec("UTF-8")), std::nullopt);
    EXPECT_EQ(settings.WFile, QStringLiteral("out.txt"));
    EXPECT_EQ(settings.FLine, QStringLiteral("タイトル"));
    ASSERT_EQ(window.urlCount(), 1);
    EXPECT_EQ(window.urlAt(0), QStringLiteral("http://a/"));
}

// Random bytes, heavy in the characters the reader looks at: whatever they hold, the start-up
// gives a short message or none and Open shows nothing, and neither crashes.
TEST_F(MainWindowTest, RandomBytesNeverCrashTheStartUpOrOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("garbage.mvl"));
    const char interesting[] = {'"', ',', '\r', '\n', ' ', '0', '1', '9', '-', '.', 'e', '\0'};
    std::mt19937 random(20240501);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes(std::uniform_int_distribution<int>(0, 2048)(random), '\0');
        for (char &byte : bytes) {
            byte = random() % 2 ? interesting[random() % sizeof interesting]
                                : static_cast<char>(random() % 256);
        }
        writeBytes(path, bytes);

        Settings settings;
        FMain window(settings, m_end, &m_ui, &m_pump);
        const std::optional<QString> message
            = StartUp::loadList(path, settings, window, TextCodec::fileText());
        if (message) {
            EXPECT_TRUE(message->contains(path));
            EXPECT_LT(message->size(), path.size() + 200);
        }
        EXPECT_LE(window.urlCount(), kMaxListItems);

        if (round % 20 == 0) {
            open(path);
            EXPECT_LE(m_w.urlCount(), kMaxListItems);
        }
        EXPECT_TRUE(m_ui.shown.isEmpty());
    }
}

} // namespace
