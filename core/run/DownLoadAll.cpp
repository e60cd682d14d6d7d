// SPDX-License-Identifier: MIT
#include "run/DownLoadAll.h"

#include "base/AtomicFile.h"
#include "base/Errors.h"
#include "base/EventPump.h"
#include "base/MaskedUrl.h"
#include "base/MessageLanguage.h"
#include "base/MessageUi.h"
#include "base/TextCodec.h"
#include "fetch/Inet.h"
#include "run/OutputFile.h"
#include "run/PageSpool.h"
#include "run/PageStep.h"
#include "run/ReadAhead.h"
#include "run/RunJournal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The list's count and indexes are signed 16-bit numbers.
qint16 checkedCount(int count)
{
    if (count < 0 || count > std::numeric_limits<qint16>::max())
        throw OverflowError("list count out of range");
    return static_cast<qint16>(count);
}

} // namespace

DownloadRunner::DownloadRunner(
    RunWindow &window, Inet &inet, MessageUi &ui, EventPump &pump, const TextCodec &codec)
    : m_window(window)
    , m_inet(inet)
    , m_ui(ui)
    , m_pump(pump)
    , m_codec(codec)
{}

DownloadRunner::~DownloadRunner() = default;

QString DownloadRunner::idleCaption()
{
    return QStringLiteral("状態: 待機");
}

QString DownloadRunner::downloadingCaption(const QString &url)
{
    return QStringLiteral("状態: ") + maskedUrl(url) + QStringLiteral(" をダウンロード中");
}

QString DownloadRunner::convertingCaption(const QString &url)
{
    return QStringLiteral("状態: ") + maskedUrl(url) + QStringLiteral(" のHTML解析中");
}

QString DownloadRunner::failurePromptText(const QString &url)
{
    return QStringLiteral("URLが正しくないか、インターネットに接続されていない可能性があります。")
           + kCrLf + maskedUrl(url) + kCrLf + QStringLiteral("強行しますか?");
}

QString DownloadRunner::failurePromptText(const QString &url, const QString &cause)
{
    if (cause.isEmpty())
        return failurePromptText(url);
    return MessageLanguage::pick(QStringLiteral("ページを受け取れませんでした: %1"),
                                 QStringLiteral("Could not fetch the page: %1"))
               .arg(cause)
           + kCrLf + maskedUrl(url) + kCrLf + QStringLiteral("強行しますか?");
}

QString DownloadRunner::shownUrl(const QString &url)
{
    if (url.isEmpty())
        return QStringLiteral("（空の項目）");
    QString line = OutputFile::oneLine(maskedUrl(url));
    if (line.size() <= kShownUrlLength)
        return line;
    // Both ends stay: the host at the start, the page's own name at the end. A cut never splits
    // a surrogate pair.
    const QString dots = QStringLiteral("...");
    qsizetype head = (kShownUrlLength - dots.size()) * 2 / 3;
    qsizetype tail = kShownUrlLength - dots.size() - head;
    if (line.at(head - 1).isHighSurrogate())
        --head;
    if (line.at(line.size() - tail).isLowSurrogate())
        --tail;
    return line.left(head) + dots + line.right(tail);
}

QString DownloadRunner::replacedCharactersText(qint64 replaced)
{
    return QStringLiteral("出力ファイルの文字コードで表せない文字 %1 個を「?」にしました")
        .arg(replaced);
}

QString DownloadRunner::completedText(const QStringList &skipped,
                                      qint64 replaced,
                                      const QStringList &causes)
{
    QString text = QStringLiteral("完了しました");
    if (replaced > 0)
        text += kCrLf + replacedCharactersText(replaced);
    if (skipped.isEmpty())
        return text;
    text += kCrLf
            + QStringLiteral("受け取れなかった%1ページは空のページ（区切りの行だけ）にしました。")
                  .arg(skipped.size());
    const qsizetype shown = std::min<qsizetype>(skipped.size(), kShownSkips);
    for (qsizetype i = 0; i < shown; ++i) {
        text += kCrLf + shownUrl(skipped.at(i));
        // An empty item is its own reason.
        const QString cause = causes.value(i);
        if (!cause.isEmpty() && !skipped.at(i).isEmpty())
            text += MessageLanguage::pick(QStringLiteral("（%1）"), QStringLiteral(" (%1)"))
                        .arg(cause);
    }
    if (skipped.size() > shown)
        text += kCrLf + QStringLiteral("ほか%1件").arg(skipped.size() - shown);
    return text;
}

void DownloadRunner::setJobs(int jobs)
{
    m_jobs = std::max(0, jobs);
    m_inet.setJobs(m_jobs);
}

RunOutcome DownloadRunner::DownLoadAll()
{
    if (m_running)
        return RunOutcome::Refused;
    m_running = true;
    struct Reset
    {
        bool &flag;
        std::unique_ptr<RunJournal> &journal;
        ~Reset()
        {
            // A journal left open stays for the next run, everything in it on the disk.
            journal.reset();
            flag = false;
        }
    } reset{m_running, m_journal};

    m_failure.reset();
    try {
        try {
            return run();
        } catch (const OutputFileError &error) {
            m_failure = error.problem();
            throw;
        } catch (const FileWriteError &error) {
            m_failure = error.problem();
            throw;
        }
    } catch (const ProgramEnding &) {
        throw;
    } catch (const JournalError &error) {
        // The journal's own problem, in words that say what to do about it.
        noteJournalKept();
        m_ui.MsgBox(error.message(), QStringLiteral("DownLoad"), MsgButtons::Ok);
        m_window.setStatus(idleCaption());
        return RunOutcome::Failed;
    } catch (...) {
        noteJournalKept();
        // One message for every failure of the run, whatever its cause; nothing is written and
        // no file stays open (the output file is written through a temporary file that is
        // discarded on failure).
        m_ui.MsgBox(QStringLiteral("書き込みファイルが正しく指定されていません"),
                    QStringLiteral("DownLoad"),
                    MsgButtons::Ok);
        m_window.setStatus(idleCaption());
        return RunOutcome::Failed;
    }
}

RunOutcome DownloadRunner::run()
{
    m_inet.setSession(1);
    m_skipped.clear();
    m_skippedCauses.clear();
    m_replaced = 0;
    qint64 replacedInTitle = 0;
    // Yes to the failure prompt sets the flag and fetches the same URL again. From then on a
    // fetch that yields nothing counts as an empty page instead of asking again, so one dead URL
    // cannot trap the user between an endless prompt and losing the whole run.
    bool force = false;

    if (m_window.urlCount() == 0) {
        m_ui.MsgBox(QStringLiteral("Non File"), QStringLiteral("Down Load"), MsgButtons::Ok);
        m_window.setStatus(idleCaption());
        return RunOutcome::EmptyList;
    }

    // An output that cannot change is started at once, and the blocks go straight into it.
    std::unique_ptr<ByteSink> direct;
    std::optional<PageSpool> spool;
    if (m_window.outputFixed()) {
        if (m_window.outputStream() >= 0)
            direct = OutputFile::beginStream(m_window.outputStream(),
                                             m_window.outputPath(),
                                             m_window.titleLine(),
                                             m_codec,
                                             &replacedInTitle,
                                             m_window.outputLineFeeds());
        else
            direct = OutputFile::begin(m_window.outputPath(),
                                       m_window.titleLine(),
                                       m_codec,
                                       m_window.listFilePath(),
                                       &replacedInTitle);
        spool.emplace(m_codec, *direct);
    } else {
        // The output path as the end will take it: a typo must not cost a whole run's
        // fetching. The end reads it anew, as it stands then, and is refused by the same
        // rules.
        OutputFile::check(m_window.outputPath(), m_window.listFilePath());
        // The page blocks wait in a temporary file, not in memory; it goes with the run,
        // however the run ends.
        spool.emplace(m_codec, PageSpool::backingFromEnvironment());
    }
    PageSpool &collected = *spool;

    const qint16 last = checkedCount(m_window.urlCount()) - 1;
    // A resumed run deals with the pages its journal does not hold yet, from the first of them.
    const qint16 first
        = m_resume && direct ? qint16(takeUpJournal(collected, last, force)) : qint16(0);
    // With jobs, Inet's workers fetch ahead of the page being dealt with; the run itself still
    // deals with one page after another.
    // Pages converted on the workers come as their page blocks' bytes; any other page (the
    // empty text among them) is converted here. With one job the fetch of the next page already
    // goes on while this thread converts, and a third thread would only add a hand-over a page.
    const bool workersConvert = m_convertOnWorkers && m_jobs > 1;
    const auto step = std::make_shared<const PageStep>(m_codec, m_textMode);
    m_inet.setPageStep(workersConvert ? step : nullptr);
    // Workers that convert too are kept busy by twice as many pages queued as there are jobs:
    // a worker that has come to the end of a page finds the next one waiting.
    ReadAhead ahead(m_inet, m_window, m_jobs, last, workersConvert ? 2 * m_jobs : 0);
    ahead.startAt(first);
    for (qint16 index = first; index <= last;) {
        ahead.beforeFetch(index);
        m_window.setProgress(index + 1, last + 1);
        m_window.setStatus(downloadingCaption(m_window.urlAt(index)));
        const QString fetched = m_window.urlAt(index);
        PageState page = m_inet.takePage(fetched);
        // Decoded here, unless a worker went further: the empty text is a page that could not be
        // fetched.
        PageStep::decode(page);
        const bool empty = PageStep::isEmptyText(page);
        const QString cause = empty ? PageStep::failureOf(page).text() : QString();
        if (empty && !force) {
            const QString prompt = m_namesCauses ? failurePromptText(m_window.urlAt(index), cause)
                                                 : failurePromptText(m_window.urlAt(index));
            const MsgResult answer
                = m_ui.MsgBox(prompt, QStringLiteral("DownLoadError"), MsgButtons::YesNo);
            if (answer != MsgResult::Yes) {
                noteJournalKept();
                m_ui.MsgBox(QStringLiteral("キャンセルされました"),
                            QStringLiteral("DownLoad"),
                            MsgButtons::Ok);
                m_window.setStatus(idleCaption());
                return RunOutcome::Cancelled;
            }
            force = true;
            continue; // the same item again
        }
        if (empty) {
            m_skipped.append(fetched);
            m_skippedCauses.append(cause);
            m_window.pageSkipped(fetched, cause);
        }
        ahead.whileConverting(index);
        m_window.setStatus(convertingCaption(m_window.urlAt(index)));
        // Converted here, through the run's pump, unless a worker did it.
        step->advance(page, m_pump);
        ConvertedPage &block = std::get<ConvertedPage>(page);
        qint64 replacedHere = 0;
        const QByteArray separator = PageSpool::encoded(
            m_codec,
            kCrLf + QStringLiteral("--") + OutputFile::oneLine(m_window.urlAt(index))
                + QStringLiteral("--") + kCrLf,
            replacedHere);
        replacedHere += block.replaced;
        collected.appendEncoded(separator);
        collected.appendEncoded(block.bytes, replacedHere);
        if (m_journal) {
            m_journal->append(index, {empty, force}, separator, block.bytes);
            m_window.journalPages(m_journal->pages());
        }
        ++index;
    }

    if (direct) {
        OutputFile::finish(*direct, collected, m_codec);
        // The output file holds everything the journal did.
        if (m_journal) {
            m_journal->remove();
            m_journal.reset();
        }
    } else {
        OutputFile::write(m_window.outputPath(),
                          m_window.titleLine(),
                          collected,
                          m_codec,
                          m_window.listFilePath(),
                          &replacedInTitle);
    }
    m_replaced = collected.replaced() + replacedInTitle;
    // A run that passed pages as empty, or lost characters, must not look like a perfect one.
    m_ui.MsgBox(
        completedText(m_skipped, m_replaced, m_namesCauses ? m_skippedCauses : QStringList()),
        QStringLiteral("DownLoad"),
        MsgButtons::Ok);
    m_window.setStatus(idleCaption());
    return m_skipped.isEmpty() ? RunOutcome::Completed : RunOutcome::CompletedWithSkips;
}

int DownloadRunner::takeUpJournal(PageSpool &collected, int last, bool &force)
{
    RunJournal::Identity identity{
        m_codec.name(), m_textMode, m_window.outputPath(), m_window.titleLine(), QStringList()};
    for (int index = 0; index <= last; ++index)
        identity.urls.append(m_window.urlAt(index));
    m_journal = std::make_unique<RunJournal>(RunJournal::pathFor(m_window.outputPath()), identity);
    const RunJournal &journal = *m_journal;
    m_window.journalPages(journal.pages());
    if (!journal.startedAgainBecause().isEmpty())
        m_window.runNote(
            MessageLanguage::pick(QStringLiteral("ジャーナル「%1」は%2ので、新しく始めます。"),
                                  QStringLiteral("The journal %1 %2, so the run starts afresh."))
                .arg(journal.path(), journal.startedAgainBecause()));
    // The pages done before come out as they did then: their blocks, and those passed as empty
    // named again.
    for (int index = 0; index < journal.restored(); ++index) {
        m_window.setProgress(index + 1, last + 1);
        const RunJournal::Record &record = journal.record(index);
        if (record.skipped) {
            const QString url = m_window.urlAt(index);
            m_skipped.append(url);
            m_skippedCauses.append(QString());
            m_window.pageSkipped(url, QString());
        }
        journal.readBlock(index,
                          [&collected](QByteArrayView piece) { collected.appendEncoded(piece); });
        force = record.forced;
    }
    if (journal.restored() > 0 || journal.droppedTail()) {
        QString note
            = MessageLanguage::pick(
                  QStringLiteral("ジャーナル「%1」から%2ページを読み込みました。"),
                  journal.restored() == 1 ? QStringLiteral("Took %2 page from the journal %1.")
                                          : QStringLiteral("Took %2 pages from the journal %1."))
                  .arg(journal.path())
                  .arg(journal.restored());
        if (journal.droppedTail())
            note += MessageLanguage::pick(
                QStringLiteral("途切れていた最後の記録は捨てて、そのページから取得し直します。"),
                QStringLiteral(
                    " Its last record was cut short: it is dropped, and that page fetched again."));
        m_window.runNote(note);
    }
    return journal.restored();
}

namespace {

// Whether a write failed because the disk holding `journal` is full: the journal grows with
// every page, so on the same disk it is what took the room.
bool journalFilledTheDisk(const WriteProblem &problem, const QString &journal)
{
#ifdef EDQUOT
    const int quota = EDQUOT;
#else
    const int quota = ENOSPC;
#endif
    // A temporary file's failure has only the system's words.
    const bool full = problem.systemError == ENOSPC || problem.systemError == quota
                      || (problem.systemError == 0 && !problem.systemReason.empty()
                          && (problem.systemReason == std::strerror(ENOSPC)
                              || problem.systemReason == std::strerror(quota)));
    if (!full)
        return false;
    struct stat failed = {};
    struct stat held = {};
    const QFileInfo where(QString::fromStdString(problem.path));
    const QByteArray failedName
        = QFile::encodeName(where.isDir() ? where.absoluteFilePath() : where.absolutePath());
    return ::stat(failedName.constData(), &failed) == 0
           && ::stat(QFile::encodeName(journal).constData(), &held) == 0
           && failed.st_dev == held.st_dev;
}

QString sizeInWords(qint64 bytes)
{
    constexpr qint64 kMiB = qint64(1024) * 1024;
    if (bytes < kMiB)
        return QStringLiteral("%1 KiB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

void DownloadRunner::noteJournalKept()
{
    if (!m_journal || m_journal->pages() == 0)
        return;
    if (m_failure && journalFilledTheDisk(*m_failure, m_journal->path())) {
        m_window.runNote(
            MessageLanguage::pick(
                QStringLiteral("ディスクがいっぱいです。ジャーナル「%1」（%3）が同じディスクに"
                               "%2ページを残しています。空きを作ってから --resume "
                               "を付けてもう一度実行すれば、その続きから始めます。"),
                QStringLiteral("The disk is full: the journal %1 (%3) on it keeps %2 pages. Make "
                               "room and run again with --resume to go on from there."))
                .arg(m_journal->path())
                .arg(m_journal->pages())
                .arg(sizeInWords(QFileInfo(m_journal->path()).size())));
        return;
    }
    const QString onePage = QStringLiteral(
        "Kept %2 page in the journal %1. Run again with --resume to go on from there.");
    const QString pages = QStringLiteral(
        "Kept %2 pages in the journal %1. Run again with --resume to go on from there.");
    m_window.runNote(MessageLanguage::pick(QStringLiteral("ジャーナル「%1」に%2ページを残しました。"
                                                          "--resume を付けてもう一度実行すれば、"
                                                          "その続きから始めます。"),
                                           m_journal->pages() == 1 ? onePage : pages)
                         .arg(m_journal->path())
                         .arg(m_journal->pages()));
}
