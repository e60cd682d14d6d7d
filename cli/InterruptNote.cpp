// SPDX-License-Identifier: MIT
#include "cli/InterruptNote.h"

#include "cli/CliLocale.h"
#include "cli/Console.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using CliLocale::pick;

namespace {

// The armed note; a handler that finds none only ends the process.
std::atomic<InterruptNote *> g_note{nullptr};
// Set by the first signal: a second one while the first is being said ends the process at once.
std::atomic_flag g_said = ATOMIC_FLAG_INIT;

// The signal handler reads atomics of these three types. One built on a lock could hang there,
// because the interrupted thread may hold that very lock, so the build stops on a platform where
// they are not lock-free.
static_assert(std::atomic<InterruptNote *>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The room a number takes at most.
constexpr size_t kNumberRoom = 12;

// The number's digits at `to`; how many. Safe in a signal handler.
size_t putNumber(char *to, int value)
{
    char digits[kNumberRoom];
    size_t count = 0;
    unsigned int left = value < 0 ? 0U : unsigned(value);
    // The loop runs at least once so that 0 still gives "0". Digits come out lowest first: 120 is
    // stored as 0, 2, 1 and turned round by the copy below. A negative value has already become 0.
    do {
        digits[count++] = char('0' + left % 10);
        left /= 10;
    } while (left > 0 && count < sizeof digits);
    for (size_t i = 0; i < count; ++i)
        to[i] = digits[count - 1 - i];
    return count;
}

void writeAll(const char *bytes, size_t size)
{
    // write() may take only part of the bytes, so the rest is tried again from where it stopped.
    // Any failure but EINTR drops the rest, since a handler has nowhere to report it.
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= size_t(n);
    }
}

} // namespace

// Everything that allocates memory happens here, before a handler is set. The atomics that `run`
// points to are not copied, so they must outlive the note.
InterruptNote::InterruptNote(const Run &run)
    : m_run(run)
{
    prepare(Stream,
            pick(QStringLiteral("中断しました。標準出力に書いた分はそのままです（途中までです）。"),
                 QStringLiteral("Interrupted: what was written to standard output stays there; "
                                "the run did not finish.")));
    prepare(OldKept,
            pick(QStringLiteral("中断しました。何も書き込んでいません。元の「%P」はそのままです。"),
                 QStringLiteral("Interrupted: nothing was written; the old %P is kept.")));
    prepare(NotMade,
            pick(QStringLiteral("中断しました。何も書き込んでいません。「%P」は作っていません。"),
                 QStringLiteral("Interrupted: nothing was written; %P was not made.")));
    const QString journalNote
        = pick(QStringLiteral("ジャーナル「%J」に %M ページ中 %N ページがあります（--resume を"
                              "付けてもう一度実行すると、その続きから始めます）。"),
               QStringLiteral("; %N of %M pages are in the journal %J (run again with --resume "
                              "to go on from there)."));
    // Only the English differs for one page ("is" for "are"); the Japanese pattern is the same in
    // both.
    const QString journalNote1
        = pick(journalNote,
               QStringLiteral("; %N of %M pages is in the journal %J (run again with --resume "
                              "to go on from there)."));
    const QString oldKept = pick(QStringLiteral("中断しました。元の「%P」はそのままです。"),
                                 QStringLiteral("Interrupted: the old %P is kept"));
    const QString notMade = pick(QStringLiteral("中断しました。「%P」は作っていません。"),
                                 QStringLiteral("Interrupted: %P was not made"));
    for (const auto &[says, text] : {std::pair{OldKeptJournal, oldKept + journalNote},
                                     std::pair{OldKeptJournal1, oldKept + journalNote1},
                                     std::pair{NotMadeJournal, notMade + journalNote},
                                     std::pair{NotMadeJournal1, notMade + journalNote1}})
        prepare(says, text);
    prepare(Written,
            pick(QStringLiteral("中断しました。「%P」は書き終えてあります。"),
                 QStringLiteral("Interrupted after %P was written in full.")));

    size_t longest = 0;
    // Each piece is counted with room for a number, even one that has none, so this is an upper
    // bound. compose() checks no bounds and relies on it.
    for (const std::vector<Piece> &line : m_lines) {
        size_t size = 0;
        for (const Piece &piece : line)
            size += size_t(piece.text.size()) + kNumberRoom;
        longest = std::max(longest, size);
    }
    // A line end before (a live line) and after.
    m_buffer.resize(longest + 2);

    // For "-" m_nativeOutput stays empty, which chosen() takes as standard output. Otherwise the
    // file's device and inode are kept, so that a new file at the same path can be told from the
    // old one.
    if (run.outputPath != u"-") {
        m_nativeOutput = QFile::encodeName(run.outputPath);
        struct stat status = {};
        m_existed = ::stat(m_nativeOutput.constData(), &status) == 0;
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }

    // Stored only once the lines and the buffer are ready, and before the handlers are set, so a
    // signal that arrives right after sigaction() finds a complete note.
    g_note.store(this);
    struct sigaction action = {};
    action.sa_handler = &InterruptNote::onSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Restarted: a system call the signal cuts short goes on, as it did before a handler.
    action.sa_flags = SA_RESTART;
    // The old action is read first, so that an ignored signal is left alone. The armed flags
    // record which handlers were really replaced; the destructor puts back only those.
    for (const auto &[signal, old, armed] : {std::tuple{SIGINT, &m_oldInt, &m_armedInt},
                                             std::tuple{SIGTERM, &m_oldTerm, &m_armedTerm}}) {
        if (::sigaction(signal, nullptr, old) == 0 && old->sa_handler != SIG_IGN)
            *armed = ::sigaction(signal, &action, nullptr) == 0;
    }
}

InterruptNote::~InterruptNote()
{
    if (m_armedInt)
        ::sigaction(SIGINT, &m_oldInt, nullptr);
    if (m_armedTerm)
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_note.store(nullptr);
}

// Cuts the pattern at its numbers. "Interrupted: the old %P is kept; %N of %M pages are..." gives
// three pieces: the text up to %N with Journal, " of " with Pages, and the tail with None. The
// Japanese pattern has %M first, so the order of the numbers comes from the pattern.
void InterruptNote::prepare(Says says, const QString &pattern)
{
    // The paths go in after the numbers' places are found: a path may hold "%N" itself.
    const auto literal = [this](QStringView text) {
        return text.toString()
            .replace(QStringLiteral("%P"), Console::oneLine(m_run.outputPath))
            .replace(QStringLiteral("%J"), Console::oneLine(m_run.journalPath))
            .toUtf8();
    };
    static const QRegularExpression number(QStringLiteral("%[NM]"));
    std::vector<Piece> &pieces = m_lines[says];
    pieces.reserve(3);
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = number.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        pieces.push_back(
            {literal(QStringView(pattern).mid(from, match.capturedStart() - from)),
             match.captured() == u"%N" ? Piece::Number::Journal : Piece::Number::Pages});
        from = match.capturedEnd();
    }
    pieces.push_back({literal(QStringView(pattern).mid(from)) + '\n', Piece::Number::None});
}

InterruptNote::Says InterruptNote::chosen() const
{
    if (m_nativeOutput.isEmpty())
        return Stream;
    struct stat status = {};
    const bool exists = ::stat(m_nativeOutput.constData(), &status) == 0;
    // The run replaces the output file with a new one: another file at the path is its output.
    if (exists && (!m_existed || status.st_dev != m_device || status.st_ino != m_inode))
        return Written;
    // -1 stands for a journal that is not open, and the line then leaves the journal out. An open
    // journal with 0 pages is still mentioned, in the plural wording.
    const int pages = m_run.journalPages ? m_run.journalPages->load() : -1;
    if (!m_run.resume || pages < 0)
        return m_existed ? OldKept : NotMade;
    if (pages == 1)
        return m_existed ? OldKeptJournal1 : NotMadeJournal1;
    return m_existed ? OldKeptJournal : NotMadeJournal;
}

size_t InterruptNote::compose(Says says) const
{
    char *const start = m_buffer.data();
    char *to = start;
    if (m_run.liveShown && m_run.liveShown->load())
        *to++ = '\n';
    const int journalPages = m_run.journalPages ? m_run.journalPages->load() : 0;
    // Only copies bytes made earlier into the buffer sized by the constructor; nothing is
    // allocated here.
    for (const Piece &piece : m_lines[says]) {
        std::memcpy(to, piece.text.constData(), size_t(piece.text.size()));
        to += piece.text.size();
        if (piece.number == Piece::Number::Journal)
            to += putNumber(to, journalPages);
        else if (piece.number == Piece::Number::Pages)
            to += putNumber(to, m_run.pages);
    }
    return size_t(to - start);
}

// Composes into the same m_buffer the handler uses, then returns a copy of it.
QByteArray InterruptNote::lineNow() const
{
    const size_t size = compose(chosen());
    return QByteArray(m_buffer.data(), qsizetype(size));
}

void InterruptNote::onSignal(int signal)
{
    // The signal is blocked while its handler runs, so raise() leaves it pending and the default
    // action ends the process when the handler returns.
    const int savedErrno = errno;
    InterruptNote *note = g_note.load();
    if (note && !g_said.test_and_set())
        writeAll(note->m_buffer.data(), note->compose(note->chosen()));
    // The process ends of the signal, as it would have without a handler.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}
