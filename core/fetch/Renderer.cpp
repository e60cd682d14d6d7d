// SPDX-License-Identifier: MIT
#include "fetch/Renderer.h"

#include "base/MessageLanguage.h"
#include "fetch/RenderProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHelperName[] = "morvane-render";
// The engine takes a few seconds to start on a loaded machine, more in a sanitizer build.
constexpr auto kHelloTimeout = std::chrono::seconds(60);
// A page's answer is due by its deadline; the helper's own bookkeeping comes on top.
constexpr auto kAnswerGrace = std::chrono::seconds(20);
// How long the talking thread waits for the helper's output before it looks at its queue again.
constexpr int kPollMs = 10;
// How long a helper that is told to end may take before it is killed.
constexpr int kEndMs = 5000;
// The most of the helper's standard error kept, to name why it could not start.
constexpr qsizetype kErrorTailBytes = 4096;
// A page whose helper or renderer went away while it was loading is not at fault for it (an
// engine crash, the OOM killer, another page that took the renderer down): it is loaded again,
// this many times at most, so a page that takes its renderer down itself still ends.
constexpr int kMaxLosses = 2;

QString helperText()
{
    return MessageLanguage::pick(QStringLiteral("ページを描画するヘルパー"),
                                 QStringLiteral("The page-rendering helper"));
}

// The last line of what the helper wrote to its standard error that says something.
QString lastLine(const QByteArray &errorTail)
{
    const QList<QByteArray> lines = errorTail.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray trimmed = line->trimmed();
        if (!trimmed.isEmpty())
            return QString::fromLocal8Bit(trimmed);
    }
    return QString();
}

} // namespace

struct Renderer::Impl
{
    struct Pending
    {
        quint32 id = 0;
        QByteArray url;
        quint32 deadlineMs = 0;
        quint64 maxHtmlBytes = 0;
        bool sent = false;
        Clock::time_point due;
        Clock::duration allowed{};
        // How often the helper or the renderer went away under this page.
        int losses = 0;
        bool done = false;
        Result result;
    };

    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (io.joinable())
            io.join();
    }

    void talk();
    // On the talking thread: starts the helper and waits for its hello. False, with every page
    // asked for so far failed with the reason, when it cannot be used.
    bool startHelper();
    void endHelper();
    void readOutput();
    void readErrors();
    void failHelper(const QString &reason);
    // The pages the helper has been given get no answer from it any more: they failed.
    void failSent();
    // The helper went away under the pages it had been given (all but `atFault`, which failed):
    // each is given to the next helper, or fails once it has been lost too often.
    void resendSent(quint32 atFault = 0);
    // The mutex is held. The page was lost: sent again under a new id, or failed.
    void lost(std::shared_ptr<Pending> page);
    void finish(const std::shared_ptr<Pending> &pending, bool rendered, QByteArray html);

    mutable std::mutex mutex;
    std::condition_variable wake;     // the talking thread: work to do
    std::condition_variable answered; // the callers: a page is done
    std::thread io;
    bool stopping = false;
    bool newSession = false;
    quint32 nextId = 1;
    std::map<quint32, std::shared_ptr<Pending>> pending;
    std::deque<QByteArray> cancels;
    QString problem;

    // The talking thread's own.
    std::unique_ptr<QProcess> process;
    RenderProtocol::Reader reader{0};
    QByteArray errorTail;
    QString helperPath;
};

QStringList Renderer::helperCandidates()
{
    const QString configured = qEnvironmentVariable("MORVANE_RENDER_HELPER");
    if (!configured.isEmpty())
        return {configured};
    QStringList candidates;
    // The running program's folder; there is no QCoreApplication in the headless tool.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty())
        candidates << QFileInfo(program).absolutePath() + u'/' + QLatin1String(kHelperName);
    candidates << QStringLiteral(MORVANE_INSTALL_LIBEXECDIR "/") + QLatin1String(kHelperName)
               << QStringLiteral(MORVANE_INSTALL_BINDIR "/") + QLatin1String(kHelperName);
    candidates.removeDuplicates();
    return candidates;
}

Renderer::Renderer()
    : d(std::make_unique<Impl>())
{}

Renderer::~Renderer() = default;

QString Renderer::problem() const
{
    std::lock_guard lock(d->mutex);
    return d->problem;
}

void Renderer::endSession()
{
    {
        std::lock_guard lock(d->mutex);
        d->problem.clear();
        d->newSession = true;
    }
    d->wake.notify_all();
}

Renderer::Result
Renderer::render(const QByteArray &url, const FetchLimits &limits, const std::atomic<bool> &abort)
{
    const qint64 deadlineMs = std::clamp<qint64>(
        qint64(limits.pageTimeoutSeconds) * 1000, 1, std::numeric_limits<quint32>::max());
    auto page = std::make_shared<Impl::Pending>();
    page->allowed = std::chrono::milliseconds(deadlineMs) + kAnswerGrace;
    std::unique_lock lock(d->mutex);
    if (!d->problem.isEmpty()) {
        Result failed;
        failed.helperFailure = d->problem;
        return failed;
    }
    page->id = d->nextId++;
    page->url = url;
    page->deadlineMs = quint32(deadlineMs);
    page->maxHtmlBytes = quint64(std::max<qint64>(0, limits.maxBodyBytes));
    d->pending.emplace(page->id, page);
    if (!d->io.joinable())
        d->io = std::thread([this] { d->talk(); });
    d->wake.notify_all();

    while (!page->done) {
        d->answered.wait_for(lock, std::chrono::milliseconds(50));
        if (!page->done && abort.load()) {
            d->pending.erase(page->id);
            if (page->sent)
                d->cancels.push_back(RenderProtocol::cancel(page->id));
            d->wake.notify_all();
            return {};
        }
    }
    return std::move(page->result);
}

void Renderer::Impl::finish(const std::shared_ptr<Pending> &page, bool rendered, QByteArray html)
{
    // The mutex is held.
    page->result.rendered = rendered;
    page->result.html = std::move(html);
    page->done = true;
    // The id copied first: `page` may be the map's own pointer, which erase() ends.
    const quint32 id = page->id;
    pending.erase(id);
    answered.notify_all();
}

void Renderer::Impl::failHelper(const QString &reason)
{
    std::lock_guard lock(mutex);
    problem = reason;
    for (auto &[id, page] : pending) {
        page->result.helperFailure = reason;
        page->done = true;
    }
    pending.clear();
    cancels.clear();
    answered.notify_all();
}

// Takes a page of its own: the caller's may be the map's own pointer, which erase() ends.
void Renderer::Impl::lost(std::shared_ptr<Pending> page)
{
    if (++page->losses > kMaxLosses) {
        finish(page, false, QByteArray());
        return;
    }
    // Ids are used once: the next helper, or this one, hears of the page as a new one.
    pending.erase(page->id);
    page->id = nextId++;
    page->sent = false;
    const quint32 id = page->id;
    pending.emplace(id, std::move(page));
    wake.notify_all();
}

void Renderer::Impl::resendSent(quint32 atFault)
{
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Pending>> sent;
    for (const auto &[id, page] : pending) {
        if (page->sent)
            sent.push_back(page);
    }
    for (const auto &page : sent) {
        if (page->id == atFault)
            finish(page, false, QByteArray());
        else
            lost(page);
    }
    // What was to be cancelled went with the helper.
    cancels.clear();
}

void Renderer::Impl::failSent()
{
    std::lock_guard lock(mutex);
    for (auto it = pending.begin(); it != pending.end();) {
        const auto page = it->second;
        ++it;
        if (page->sent)
            finish(page, false, QByteArray());
    }
    cancels.clear();
}

bool Renderer::Impl::startHelper()
{
    const QStringList candidates = Renderer::helperCandidates();
    helperPath.clear();
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            helperPath = info.absoluteFilePath();
            break;
        }
    }
    if (helperPath.isEmpty()) {
        failHelper(
            MessageLanguage::pick(QStringLiteral("%1 %2 が見つかりません（探した場所: %3）。"),
                                  QStringLiteral("%1 %2 was not found (looked for in: %3)."))
                .arg(helperText(),
                     QLatin1String(kHelperName),
                     candidates.join(QStringLiteral(", "))));
        return false;
    }

    process = std::make_unique<QProcess>();
    process->setProgram(helperPath);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    errorTail.clear();
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(30000)) {
        const QString reason = process->errorString();
        process.reset();
        failHelper(MessageLanguage::pick(QStringLiteral("%1「%2」を起動できません（%3）。"),
                                         QStringLiteral("%1 %2 cannot be started: %3."))
                       .arg(helperText(), helperPath, reason));
        return false;
    }

    // Nothing is sent before the hello: until then the engine is not up.
    RenderProtocol::Reader hello(1024);
    const Clock::time_point giveUp = Clock::now() + kHelloTimeout;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
        }
        process->waitForReadyRead(100);
        hello.feed(process->readAllStandardOutput());
        readErrors();
        if (const std::optional<RenderProtocol::Message> message = hello.next()) {
            if (message->kind == RenderProtocol::Kind::Hello
                && message->text == RenderProtocol::kHelloText)
                break;
            endHelper();
            failHelper(MessageLanguage::pick(QStringLiteral("%1「%2」は別の版です。"),
                                             QStringLiteral("%1 %2 is of another version."))
                           .arg(helperText(), helperPath));
            return false;
        }
        const bool ended = process->state() == QProcess::NotRunning;
        if (ended || hello.broken() || Clock::now() > giveUp) {
            readErrors();
            const QString said = lastLine(errorTail);
            endHelper();
            QString reason
                = ended ? MessageLanguage::pick(
                              QStringLiteral("%1「%2」がブラウザーエンジンを起動できませんでした"),
                              QStringLiteral("%1 %2 could not start the browser engine"))
                              .arg(helperText(), helperPath)
                        : MessageLanguage::pick(QStringLiteral("%1「%2」が応答しません"),
                                                QStringLiteral("%1 %2 does not answer"))
                              .arg(helperText(), helperPath);
            if (!said.isEmpty())
                reason += MessageLanguage::pick(QStringLiteral("（%1）"), QStringLiteral(" (%1)"))
                              .arg(said);
            failHelper(reason + MessageLanguage::pick(QStringLiteral("。"), QStringLiteral(".")));
            return false;
        }
    }
    // An answer may be as large as the largest page, and its frame a little more.
    reader = RenderProtocol::Reader(quint64(std::numeric_limits<qint64>::max()));
    return true;
}

void Renderer::Impl::endHelper()
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        // At the end of its input the helper closes its pages and ends.
        process->closeWriteChannel();
        if (!process->waitForFinished(kEndMs)) {
            process->kill();
            process->waitForFinished(kEndMs);
        }
    }
    process.reset();
}

void Renderer::Impl::readErrors()
{
    // The engine's own remarks are not the run's business; the end of them names a failure.
    errorTail += process->readAllStandardError();
    if (errorTail.size() > kErrorTailBytes)
        errorTail.remove(0, errorTail.size() - kErrorTailBytes);
}

void Renderer::Impl::readOutput()
{
    reader.feed(process->readAllStandardOutput());
    while (const std::optional<RenderProtocol::Message> message = reader.next()) {
        if (message->kind != RenderProtocol::Kind::Answer)
            continue;
        std::lock_guard lock(mutex);
        const auto found = pending.find(message->id);
        // A page given up meanwhile has nobody waiting for it.
        if (found == pending.end())
            continue;
        if (message->rendererGone)
            lost(found->second);
        else
            finish(found->second, message->rendered, message->text);
    }
}

void Renderer::Impl::talk()
{
    for (;;) {
        std::deque<QByteArray> frames;
        {
            std::unique_lock lock(mutex);
            if (stopping)
                break;
            if (newSession) {
                newSession = false;
                lock.unlock();
                endHelper();
                failSent();
                continue;
            }
            if (pending.empty() && cancels.empty()) {
                if (!process) {
                    wake.wait(lock);
                    continue;
                }
                // Idle: only the helper's standard error to keep up with.
                wake.wait_for(lock, std::chrono::milliseconds(200));
            }
            if (!process && pending.empty())
                continue;
            if (process) {
                frames.swap(cancels);
                const Clock::time_point now = Clock::now();
                for (auto &[id, page] : pending) {
                    if (!page->sent) {
                        page->sent = true;
                        page->due = now + page->allowed;
                        frames.push_back(RenderProtocol::render(
                            page->id, page->deadlineMs, page->maxHtmlBytes, page->url));
                    }
                }
            }
        }
        if (!process) {
            if (!startHelper())
                endHelper();
            continue;
        }

        for (const QByteArray &frame : frames)
            process->write(frame);
        process->waitForReadyRead(kPollMs);
        readOutput();
        readErrors();

        quint32 overdue = 0;
        {
            std::lock_guard lock(mutex);
            const Clock::time_point now = Clock::now();
            for (const auto &[id, page] : pending) {
                if (!overdue && page->sent && now > page->due)
                    overdue = id;
            }
        }
        if (reader.broken() || overdue || process->state() == QProcess::NotRunning) {
            // A helper that talks nonsense, has hung or has gone: the next page starts another
            // one. A page past its time has hung it and fails; the others it had are not to
            // blame and are loaded again there.
            process->kill();
            process->waitForFinished(kEndMs);
            process.reset();
            resendSent(overdue);
        }
    }
    endHelper();
}
