// SPDX-License-Identifier: MIT
#include "base/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace {

using Why = WriteProblem::Why;

std::string describe(const WriteProblem &problem)
{
    switch (problem.why) {
    case Why::NoPath:
        return "cannot replace : no path";
    case Why::NulInPath:
        return "cannot replace " + problem.path + ": the path holds a NUL character";
    case Why::NameTooLong:
        return "cannot replace " + problem.path + ": the file name is longer than its folder takes";
    case Why::DanglingLink:
        return "cannot replace " + problem.path + ": a symbolic link that leads to no file";
    case Why::NotRegularFile:
        return "cannot replace " + problem.path
               + ": not a regular file (a folder, device, FIFO or socket)";
    case Why::HardLinks:
        return "cannot replace " + problem.path + ": a file with several hard links";
    case Why::MustBeKept:
        return "cannot replace " + problem.path + ": the file that must be kept";
    case Why::NoTemporaryFolder:
        return "temporary file: the temporary folder does not exist";
    case Why::TemporaryFile:
    case Why::System:
        break;
    }
    return "cannot write " + problem.path + ": " + problem.systemReason;
}

[[noreturn]] void refuse(const QString &path, Why why)
{
    throw FileWriteError(WriteProblem{path.toStdString(), why, {}});
}

// The system's reason for the call that just failed: errno's text when the call set it (errno
// is cleared before), otherwise what the file says.
[[noreturn]] void systemFailure(const QString &path, int error, const QFileDevice &file)
{
    const std::string reason
        = error != 0 ? std::string(std::strerror(error)) : file.errorString().toStdString();
    throw FileWriteError(WriteProblem{path.toStdString(), Why::System, reason, error});
}

// The file the writer replaces, and what it was before.
struct Target
{
    QString path;
#ifdef Q_OS_UNIX
    bool exists = false;
    struct stat old = {};
#endif
};

#ifdef Q_OS_UNIX
// The temporary file is made in the folder without a name and is given the file's name only at
// commit(), so a name longer than the folder takes would otherwise show only then.
void refuseLongName(const QString &path, const QString &file)
{
    const QFileInfo info(file);
    const long most = ::pathconf(QFile::encodeName(info.path()).constData(), _PC_NAME_MAX);
    if (most > 0 && QFile::encodeName(info.fileName()).size() > most)
        refuse(path, Why::NameTooLong);
}
#endif

// Refuses every path that does not name a regular file with one name, a symbolic link to one,
// or nothing yet (see the header). A link is resolved here, so the temporary file goes beside
// the link's target and the rename replaces the target, not the link.
Target targetOf(const QString &path, const QString &mustNotReplace)
{
    if (path.isEmpty())
        refuse(path, Why::NoPath);
    // The system would take the path as ending at the NUL and write another file.
    if (path.contains(QChar(u'\0')))
        refuse(path, Why::NulInPath);
    Target target{path};
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // Nothing there yet; a missing folder fails when the file is created.
        refuseLongName(path, path);
        return target;
    }
    if (S_ISLNK(st.st_mode)) {
        target.path = QFileInfo(path).canonicalFilePath();
        if (target.path.isEmpty() || ::stat(QFile::encodeName(target.path).constData(), &st) != 0)
            refuse(path, Why::DanglingLink);
    }
    if (!S_ISREG(st.st_mode))
        refuse(path, Why::NotRegularFile);
    if (st.st_nlink > 1)
        refuse(path, Why::HardLinks);
    struct stat kept = {};
    if (!mustNotReplace.isEmpty()
        && ::stat(QFile::encodeName(mustNotReplace).constData(), &kept) == 0
        && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino)
        refuse(path, Why::MustBeKept);
    target.exists = true;
    target.old = st;
#endif
    return target;
}

#ifdef Q_OS_UNIX
// Gives the new file the old one's owner and group where the process may (root always; anyone
// the group, if they belong to it), then its mode. A set-ID bit stays only with the owner or
// group that it belongs to.
bool keepModeAndOwner(int fd, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Neither is allowed: the new file stays the process's own.
    }
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
        return false;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    return ::fchmod(fd, mode) == 0;
}
#endif

} // namespace

FileWriteError::FileWriteError(WriteProblem problem)
    : MorvaneError(describe(problem))
    , m_problem(std::move(problem))
{}

void AtomicFileWriter::check(const QString &path, const QString &mustNotReplace)
{
    const AtomicFileWriter writer(path, mustNotReplace);
}

AtomicFileWriter::AtomicFileWriter(const QString &path, const QString &mustNotReplace)
    : m_path(path)
{
    const Target target = targetOf(path, mustNotReplace);
    m_file.setFileName(target.path);
    // Unbuffered: a buffered QSaveFile flushes inside commit() and does not notice a short
    // write there, so a full disk would yield a truncated file reported as written.
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        systemFailure(path, errno, m_file);
#ifdef Q_OS_UNIX
    errno = 0;
    if (target.exists && (m_file.handle() < 0 || !keepModeAndOwner(m_file.handle(), target.old)))
        systemFailure(path, errno, m_file);
#endif
}

// A large file is synced to the disk from a thread of its own while it is still being written,
// each time a good part more is there, so that the sync that commit() does before the file gets
// its name finds little left to wait for: the disk writes while the pages are still coming. A
// sync that fails is kept to be reported by commit(), as the system reports a failed write-back
// to one sync only.
class DiskSync
{
public:
    // The file has this much more before the next sync.
    static constexpr qint64 kStep = qint64(8) << 20;

    explicit DiskSync(int fd)
        : m_fd(fd)
        , m_thread([this] { run(); })
    {}

    DiskSync(const DiskSync &) = delete;
    DiskSync &operator=(const DiskSync &) = delete;

    ~DiskSync() { stop(); }

    void wake()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_due = true;
        }
        m_wake.notify_one();
    }

    // Waits for a sync under way; returns the errno of the first one that failed, or 0.
    int stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_error;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_due || m_stopping; });
            if (m_stopping)
                return;
            m_due = false;
            lock.unlock();
#if defined(Q_OS_LINUX)
            const int result = ::fdatasync(m_fd);
#elif defined(Q_OS_UNIX)
            const int result = ::fsync(m_fd);
#else
            const int result = 0;
#endif
            const int error = result == 0 ? 0 : errno;
            lock.lock();
            if (error != 0 && m_error == 0)
                m_error = error;
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
    int m_error = 0;
    std::thread m_thread;
};

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::write(QByteArrayView bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        errno = 0;
        const qint64 n = m_file.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            systemFailure(m_path, errno, m_file);
        written += n;
    }
#ifdef Q_OS_UNIX
    const qint64 before = m_written;
    m_written += bytes.size();
    if (m_written / DiskSync::kStep != before / DiskSync::kStep && m_file.handle() >= 0) {
        if (!m_sync)
            m_sync = std::make_unique<DiskSync>(m_file.handle());
        m_sync->wake();
    }
#endif
}

void AtomicFileWriter::commit()
{
    if (m_sync) {
        const int error = m_sync->stop();
        m_sync.reset();
        if (error != 0)
            systemFailure(m_path, error, m_file);
    }
    errno = 0;
    if (!m_file.commit())
        systemFailure(m_path, errno, m_file);
}

StreamWriter::StreamWriter(int fd, QString name)
    : m_fd(fd)
    , m_name(std::move(name))
{}

void StreamWriter::write(QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            throw FileWriteError(
                WriteProblem{m_name.toStdString(), Why::System, std::strerror(error), error});
        }
        written += n;
    }
}

void AtomicFileWriter::restrictToOwner()
{
#ifdef Q_OS_UNIX
    if (m_file.handle() < 0 || ::fchmod(m_file.handle(), S_IRUSR | S_IWUSR) != 0)
#else
    if (!m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
#endif
    {
        const int error = errno;
        throw FileWriteError(
            WriteProblem{m_path.toStdString(), Why::System, std::strerror(error), error});
    }
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}
