// SPDX-License-Identifier: MIT
// A process killed (SIGKILL) in the middle of saving a list: the list file is still either the
// old bytes or the bytes of a complete save, and reads as a list.
#include "BigList.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

class RecordingTarget : public ListFileTarget
{
public:
    QString wfile;
    QString fline;
    QStringList urls;
    void setWFile(const QString &value) override { wfile = value; }
    void setFLine(const QString &value) override { fline = value; }
    void clearUrls() override { urls.clear(); }
    void appendUrl(const QString &url) override { urls << url; }
};

// list_saver, started on a list file; waits until it is about to save for the first time.
class Saver
{
public:
    Saver(const QString &path, int count, int rounds)
    {
        m_process.setProgram(QStringLiteral(MORVANE_LIST_SAVER));
        m_process.setArguments({path, QString::number(count), QString::number(rounds)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_started = m_process.waitForStarted(10000) && readLine() == "ready";
    }
    ~Saver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    Saver(const Saver &) = delete;
    Saver &operator=(const Saver &) = delete;

    bool started() const { return m_started; }

    // The next line it prints, without its line end; empty when none comes within 60 s.
    QByteArray readLine()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 60000) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
                break;
        }
        return m_process.readLine().trimmed();
    }

    // SIGKILL, as the system does to a process it ends; returns the saves it had reported.
    int kill()
    {
        // Until QProcess has collected the child its process id cannot go to another process.
        if (m_process.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        EXPECT_TRUE(m_process.waitForFinished(10000));
        int saves = 0;
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n'))
            saves += line.startsWith("saved ") ? 1 : 0;
        return saves;
    }

private:
    QProcess m_process;
    bool m_started = false;
};

class KilledSave : public ::testing::Test
{
protected:
    // Variant 0 is the old list, small; 1 and 2 are the two big lists list_saver writes.
    void expectList(const RecordingTarget &read, int variant) const
    {
        if (variant == 0) {
            EXPECT_EQ(read.wfile, QStringLiteral("old.txt"));
            EXPECT_EQ(read.urls, QStringList{QStringLiteral("http://old/")});
            return;
        }
        EXPECT_EQ(read.wfile, BigList::wfile(variant));
        EXPECT_EQ(read.fline, BigList::fline(variant));
        EXPECT_EQ(read.urls, BigList::urls(variant, kMaxListItems));
    }
    // The other files in the folder: what killed saves left behind.
    QStringList leftovers() const
    {
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QFileInfo(m_path).fileName());
        return names;
    }

    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath(QStringLiteral("週報 リスト.mvl"));
    const TextCodec m_codec{"windows-31j"};
    const QByteArray m_old = "\"old.txt\"\r\n\"old\"\r\n1\r\n\"http://old/\"\r\n";
};

TEST_F(KilledSave, LeavesTheOldListOrACompleteNewOne)
{
    // The bytes of a complete save of each variant, written where the kills cannot reach.
    QByteArray complete[3] = {m_old, {}, {}};
    for (int variant : {1, 2}) {
        const QString reference = m_dir.filePath(QStringLiteral("reference"));
        writeListFile(reference,
                      BigList::wfile(variant),
                      BigList::fline(variant),
                      BigList::urls(variant, kMaxListItems),
                      m_codec);
        complete[variant] = readFileBytes(reference);
        QFile::remove(reference);
    }
    ASSERT_NE(complete[1], complete[2]);

    // How long one save of list_saver takes, to spread the kills over its first two saves.
    qint64 saveNs = 0;
    {
        Saver saver(m_path, kMaxListItems, 3);
        ASSERT_TRUE(saver.started());
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(saver.readLine(), "saved " + QByteArray::number(i));
        saveNs = timer.nsecsElapsed() / 3;
    }
    ASSERT_EQ(readFileBytes(m_path), complete[1]); // three saves: variants 1, 2, 1

    constexpr int kKills = 30;
    int outcomes[3] = {0, 0, 0};
    int leftoverFiles = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        {
            QFile file(m_path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(m_old), m_old.size());
        }
        Saver saver(m_path, kMaxListItems, 20);
        ASSERT_TRUE(saver.started());
        QThread::usleep(static_cast<unsigned long>(saveNs * 2 * kill / kKills / 1000));
        const int saves = saver.kill();

        const QByteArray bytes = readFileBytes(m_path);
        std::optional<int> variant;
        for (int v = 0; v < 3; ++v) {
            if (bytes == complete[v])
                variant = v;
        }
        ASSERT_TRUE(variant.has_value())
            << "a torn list file of " << bytes.size() << " bytes after " << saves << " saves";
        // The last save it reported is there, or a later one that had got as far as its rename.
        if (saves > 0) {
            EXPECT_NE(*variant, 0);
        }
        ++outcomes[*variant];

        RecordingTarget read;
        EXPECT_NO_THROW(readListFile(m_path, m_codec, ListCountWidth::Open, read));
        expectList(read, *variant);

        // A killed save may leave its temporary file; it does not stand in the next save's way.
        const QStringList left = leftovers();
        leftoverFiles += int(left.size());
        writeListFile(m_path, QStringLiteral("next.txt"), QString(), {"http://next/"}, m_codec);
        EXPECT_EQ(readFileBytes(m_path), "\"next.txt\"\r\n\"\"\r\n1\r\n\"http://next/\"\r\n");
        for (const QString &name : left)
            QFile::remove(m_dir.filePath(name));
    }
    std::printf("kills: %d, old list left %d times, a new one %d times; %d temporary files left "
                "over\n",
                kKills,
                outcomes[0],
                outcomes[1] + outcomes[2],
                leftoverFiles);
    RecordProperty("leftover_temporary_files", leftoverFiles);
}

} // namespace
