// SPDX-License-Identifier: MIT
// The main window's run at its two ends: the output path is tried before the first fetch, and the
// end box says which pages were left empty. Real windows offscreen; the settings window is the
// real one, and so are the boxes where their size is looked at.
#include "MainWindowFixture.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"
#include "windows/dialogs/FSet.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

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

// After Yes, the pages that still cannot be fetched are left empty; the real end box keeps
// "完了しました" as its first line, says how many, names the first few and stays within the
// screen with a thousand of them.
TEST_F(WindowRun, TheRealEndBoxNamesTheSkippedPagesAndFitsTheScreen)
{
    const RefusingPort refusing;
    m_server.setPage("/ok", "fine");
    QStringList urls{m_server.url("/ok")};
    for (int i = 0; i < 1000; ++i)
        urls << refusing.url(QStringLiteral("/%1/").arg(i) + QString(150, u'x'));
    m_settings.WFile = inDir(QStringLiteral("out.txt"));

    FMain w(m_settings, m_end); // the real boxes
    w.UrlList->addItems(urls);
    w.show();
    QStringList texts;
    QStringList titles;
    QSize endBoxSize;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, &w, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Without the zero-width breaks that a long URL is shown with.
        texts << QString(box->text()).remove(QChar(0x200B));
        titles << box->windowTitle();
        if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            yes->click();
        } else {
            endBoxSize = box->frameGeometry().size();
            box->button(QMessageBox::Ok)->click();
        }
    });
    person.start(10);
    w.CmdStart->click();
    person.stop();

    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(titles, (QStringList{"DownLoadError", "DownLoad"}));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(endBoxSize.width(), screen.width());
    EXPECT_LE(endBoxSize.height(), screen.height() / 2);
    const QStringList lines = texts[1].split(u'\n');
    ASSERT_EQ(lines.size(), 8) << texts[1].toStdString();
    EXPECT_EQ(lines[0], kDone);
    EXPECT_EQ(
        lines[1],
        QStringLiteral("受け取れなかった1000ページは空のページ（区切りの行だけ）にしました。"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(lines[2 + i].startsWith(refusing.url(QStringLiteral("/%1/x").arg(i))))
            << lines[2 + i].toStdString();
        EXPECT_LE(lines[2 + i].size(), DownloadRunner::kShownUrlLength);
    }
    EXPECT_EQ(lines[7], QStringLiteral("ほか995件"));
    EXPECT_EQ(w.LblState->text(), DownloadRunner::idleCaption());
    EXPECT_EQ(readFileBytes(m_settings.WFile).count("--\r\n\r\n--"), 999);
}

} // namespace
