// The main window's run and its output path: tried before the first fetch, and taken as it stands
// at the end. Real windows offscreen; the settings window is the real one.
#include "FSet.h"
#include "LoopbackServer.h"
#include "MainWindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class WindowRun : public MainWindowTest
{
protected:
    QString inDir(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    QTemporaryDir m_dir;
    LoopbackServer m_server;
};

// A typo in the output path costs nothing: the failure message comes before any page is asked
// for, and nothing is left in the folder.
TEST_F(WindowRun, AnOutputPathThatCannotBeWrittenFailsBeforeTheFirstFetch)
{
    m_server.setPage("/p", "page");
    const QString fifo = inDir(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString list = inDir(QStringLiteral("週報.mvl"));
    m_settings.WFile = inDir(QStringLiteral("out.txt"));
    setItems({m_server.url("/p"), m_server.url("/p")});
    save(list);
    const QByteArray saved = readFileBytes(list);
    const QStringList before = entries();
    const struct
    {
        const char *name;
        QString wfile;
    } cases[] = {
        {"empty", QString()},
        {"a folder that does not exist", inDir(QStringLiteral("出力 先/out.txt"))},
        {"the folder itself", m_dir.path() + u'/'},
        {"a FIFO", fifo},
        {"the list file last saved", list},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.shown.clear();
        m_settings.WFile = c.wfile;
        run();
        EXPECT_EQ(boxTexts(), QStringList{kRunFailed});
        EXPECT_EQ(m_ui.shown[0].title, QStringLiteral("DownLoad"));
        EXPECT_EQ(m_w.LblState->text(), DownloadRunner::idleCaption());
        EXPECT_EQ(m_server.totalRequests(), 0);
        EXPECT_EQ(entries(), before);
    }
    EXPECT_EQ(readFileBytes(list), saved);
}

// 設定 during the run: the end writes to the output path as the settings window left it, or,
// when that one cannot be written, fails after every page was fetched.
TEST_F(WindowRun, TheEndWritesToTheOutputPathAsTheSettingsWindowLeftIt)
{
    m_server.setPage("/a", "a\nb");
    m_server.setPage("/b", "B");
    const struct
    {
        const char *name;
        QString typed;
        bool completes;
    } cases[] = {
        {"another file", inDir(QStringLiteral("新しい.txt")), true},
        {"a folder that does not exist", inDir(QStringLiteral("no such/out.txt")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.shown.clear();
        m_settings.WFile = inDir(QStringLiteral("first.txt"));
        setItems({m_server.url("/a"), m_server.url("/b")});
        const int before = m_server.totalRequests();
        m_pump.calls = 0;
        m_pump.triggerAt = 1;
        m_pump.onTrigger = [&] {
            answerNextModal<FSet>([&](FSet *window) {
                window->TWFile->setText(c.typed);
                window->CmdOk->click();
            });
            m_w.CmsSetting->click();
        };

        run();

        EXPECT_EQ(m_settings.WFile, c.typed);
        EXPECT_EQ(m_server.totalRequests() - before, 2);
        EXPECT_EQ(boxTexts(), QStringList{c.completes ? kDone : kRunFailed});
        EXPECT_FALSE(QFileInfo::exists(inDir(QStringLiteral("first.txt"))));
        EXPECT_EQ(QFileInfo::exists(c.typed), c.completes);
        QFile::remove(c.typed);
    }
}

} // namespace
