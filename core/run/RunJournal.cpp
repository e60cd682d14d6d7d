// SPDX-License-Identifier: MIT
#include "run/RunJournal.h"

#include "base/MessageLanguage.h"
#include "run/JournalFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace JournalFile;

namespace {

constexpr char kMagic[] = "Morvane run journal\n";
constexpr qsizetype kMagicSize = sizeof kMagic - 1;
constexpr quint32 kVersion = 2;
// Without the text mode: raw.
constexpr quint32 kVersionWithoutMode = 1;
constexpr char kRecordMagic[] = "MVJR";
constexpr qsizetype kCrcSize = 4;
constexpr quint32 kSkipped = 1;
constexpr quint32 kForced = 2;
// The records written reach the disk this long after the first of them at the latest.
constexpr auto kSyncInterval = std::chrono::seconds(1);

// What the journal's messages say, in both languages, in one place.
enum class Says {
    NothingFetched,
    LeftAsItIs,
    CannotBeMade,
    NotAPlainFileOrLink,
    CannotOpen,
    NotAPlainFile,
    InUse,
    CannotWrite,
    CannotRead,
    CutShort,
    NotAJournal,
    UnknownFormat,
    FileTextEncoding,
    OutputFile,
    TitleLine,
    ListOfUrls,
    AnotherRun,
    AnotherTextMode,
    HowToResume,
    ChangedDuringRun,
    OutOfOrder,
};

struct Wording
{
    Says what;
    const char8_t *japanese;
    const char8_t *english;
};

constexpr Wording kWordings[] = {
    {Says::NothingFetched, u8"何もダウンロードしていません。", u8" Nothing was downloaded."},
    {Says::LeftAsItIs,
     u8"ジャーナルはそのままにしてあります。",
     u8" The journal is left as it is."},
    {Says::CannotBeMade,
     u8"ジャーナル「%1」は作れない名前です。",
     u8"A journal cannot be made under the name %1."},
    {Says::NotAPlainFileOrLink,
     u8"ジャーナル「%1」が普通のファイルではありません（フォルダー、リンクなど）。",
     u8"The journal %1 is not a plain file (a folder, a link...)."},
    {Says::CannotOpen,
     u8"ジャーナル「%1」を開けません（%2）。",
     u8"Cannot open the journal %1: %2."},
    {Says::NotAPlainFile,
     u8"ジャーナル「%1」が普通のファイルではありません。",
     u8"The journal %1 is not a plain file."},
    {Says::InUse,
     u8"ジャーナル「%1」はほかの morvane-cli が使っています。",
     u8"The journal %1 is in use by another morvane-cli."},
    {Says::CannotWrite,
     u8"ジャーナル「%1」に書き込めません（%2）。",
     u8"Cannot write the journal %1: %2."},
    {Says::CannotRead,
     u8"ジャーナル「%1」を読めません（%2）。",
     u8"Cannot read the journal %1: %2."},
    {Says::CutShort, u8"作りかけのまま途切れていた", u8"was cut short as it was made"},
    {Says::NotAJournal,
     u8"「%1」は Morvane のジャーナルではありません。",
     u8"%1 is not a journal of Morvane."},
    {Says::UnknownFormat,
     u8"ジャーナル「%1」はこの版では読めない形式（%2）です。",
     u8"The journal %1 is of a format this version cannot read (%2)."},
    {Says::FileTextEncoding, u8"ファイルの文字コード", u8"file text encoding"},
    {Says::OutputFile, u8"出力ファイル", u8"output file"},
    {Says::TitleLine, u8"タイトル行", u8"title line"},
    {Says::ListOfUrls, u8"URL の一覧", u8"list of URLs"},
    {Says::AnotherRun,
     u8"ジャーナル「%1」は別の実行のもので、%2が違います。",
     u8"The journal %1 belongs to another run: its %2 differs."},
    {Says::AnotherTextMode,
     u8"ジャーナル「%1」は --text %2 で変換した実行のもので、この実行は --text %3 です。",
     u8"The journal %1 belongs to a run that converted with --text %2; this run converts "
     u8"with --text %3."},
    {Says::HowToResume,
     u8"同じリスト、出力ファイル、タイトル行、文字コード、--text で --resume "
     u8"を付けて実行すれば続きから再開します。新しく始めるにはジャーナルを削除してください。",
     u8" Run the same list, output file, title line, encoding and --text with --resume to go on; "
     u8"remove the journal to start afresh."},
    {Says::ChangedDuringRun,
     u8"ジャーナル「%1」が実行中に書き換えられました。",
     u8"The journal %1 was changed during the run."},
    {Says::OutOfOrder,
     u8"ジャーナル「%1」にページが順に書かれていません。",
     u8"The pages of the journal %1 are not in order."},
};

constexpr bool inOrder()
{
    for (size_t i = 0; i < std::size(kWordings); ++i) {
        if (kWordings[i].what != Says(i))
            return false;
    }
    return true;
}
static_assert(inOrder(), "kWordings lists every message in the order of Says");

QString say(Says what)
{
    const Wording &wording = kWordings[size_t(what)];
    return MessageLanguage::pick(QString::fromUtf8(wording.japanese),
                                 QString::fromUtf8(wording.english));
}

QString nothingFetched()
{
    return say(Says::NothingFetched);
}

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Each URL is hashed with its length in front, so the lists "ab", "c" and "a", "bc" give different
// digests although their letters run together the same.
QByteArray urlsDigest(const QStringList &urls)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &url : urls) {
        QByteArray piece;
        putText(piece, url);
        hash.addData(piece);
    }
    return hash.result();
}

QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The header's identity, after the version: the fields as the header holds them.
QByteArray identityBytes(const RunJournal::Identity &identity)
{
    QByteArray bytes;
    putU32(bytes, quint32(identity.encoding.size()));
    bytes.append(identity.encoding);
    const QByteArray mode = textModeName(identity.textMode).toLatin1();
    putU32(bytes, quint32(mode.size()));
    bytes.append(mode);
    putText(bytes, absolute(identity.outputPath));
    putText(bytes, identity.titleLine);
    putU32(bytes, quint32(identity.urls.size()));
    bytes.append(urlsDigest(identity.urls));
    return bytes;
}

// The identity as a journal's header holds it.
struct HeldIdentity
{
    QByteArray encoding;
    QByteArray textMode; // by its name: one this version does not know is another mode too
    QString outputPath;
    QString titleLine;
    quint32 urlCount = 0;
    QByteArray urlsDigest;
};

// Why the journal at `path` is another run's: the first of its identity that differs; empty when
// none does.
QString anotherRun(const QString &path, const HeldIdentity &held, const RunJournal::Identity &run)
{
    // Another mode names both, the journal's and the run's: its pages are not the ones this run
    // would write.
    const QByteArray mode = textModeName(run.textMode).toLatin1();
    if (held.encoding == run.encoding && held.textMode != mode)
        return say(Says::AnotherTextMode)
            .arg(path, QString::fromLatin1(held.textMode), QString::fromLatin1(mode));
    QString differs;
    if (held.encoding != run.encoding)
        differs = say(Says::FileTextEncoding);
    else if (held.outputPath != absolute(run.outputPath))
        differs = say(Says::OutputFile);
    else if (held.titleLine != run.titleLine)
        differs = say(Says::TitleLine);
    else if (held.urlCount != quint32(run.urls.size()) || held.urlsDigest != urlsDigest(run.urls))
        differs = say(Says::ListOfUrls);
    return differs.isEmpty() ? QString() : say(Says::AnotherRun).arg(path, differs);
}

// Makes the 20 bytes before a block: magic 4, index 4, flags 4, block size 8. A page both skipped
// and forced has flags 1 | 2 = 3. readBlock() builds the same bytes again to check the CRC, so
// they may depend on nothing but the index, the record and the size.
QByteArray recordHead(int index, const RunJournal::Record &record, quint64 size)
{
    QByteArray head(kRecordMagic, 4);
    putU32(head, quint32(index));
    putU32(head, (record.skipped ? kSkipped : 0) | (record.forced ? kForced : 0));
    putU64(head, size);
    return head;
}

} // namespace

// "out.txt" gives "out.txt.morvane-journal", in the same folder as the output.
QString RunJournal::pathFor(const QString &outputPath)
{
    return outputPath + QStringLiteral(".morvane-journal");
}

void RunJournal::fail(const QString &what) const
{
    throw JournalError(what.toStdString());
}

RunJournal::RunJournal(const QString &path, const Identity &identity)
    : m_path(path)
{
    const QString keepIt = say(Says::LeftAsItIs);
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        fail(say(Says::CannotBeMade).arg(path) + nothingFetched());
    // Whatever is there and is not a plain file (a folder, a link, a device) is not opened.
    struct stat st = {};
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        fail(say(Says::NotAPlainFileOrLink).arg(path) + keepIt + nothingFetched());
    bool created = false;
    m_fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == ENOENT) {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        created = m_fd >= 0;
    }
    if (m_fd < 0)
        fail(say(Says::CannotOpen).arg(path, systemError()) + nothingFetched());
    try {
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            fail(say(Says::NotAPlainFile).arg(path) + keepIt + nothingFetched());
        // Two runs appending to one journal would garble it. (A file system without locks
        // takes the journal as it is.)
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            fail(say(Says::InUse).arg(path) + nothingFetched());
        if (!created) {
            m_startedAgain = takeUp(identity);
            if (!m_startedAgain.isEmpty())
                create(identity);
        } else {
            create(identity);
        }
    } catch (...) {
        ::close(m_fd);
        if (created)
            ::unlink(name.constData());
        throw;
    }
    m_syncer = std::thread([this] { syncLoop(); });
}

RunJournal::~RunJournal()
{
    {
        // Set under the lock, so the thread cannot test the flag, miss the change and then sleep
        // through the wake-up.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    if (m_syncer.joinable())
        m_syncer.join();
    // After remove() the descriptor is -1 and there is nothing left to sync or close. The thread
    // has ended by now, so m_dirty can be read without the lock.
    if (m_fd >= 0) {
        if (m_dirty)
            ::fdatasync(m_fd);
        ::close(m_fd);
    }
}

void RunJournal::create(const Identity &identity)
{
    QByteArray header(kMagic, kMagicSize);
    putU32(header, kVersion);
    header.append(identityBytes(identity));
    putU32(header, crcOf(crcStart(), header));
    // The header is on the disk, and the journal's name in its folder, before any record.
    if (::ftruncate(m_fd, 0) != 0 || !writeAllAt(m_fd, header, 0) || ::fdatasync(m_fd) != 0)
        fail(say(Says::CannotWrite).arg(m_path, systemError()) + nothingFetched());
    syncFolderOf(m_path);
    m_restored.clear();
    m_pages = 0;
    m_end = header.size();
}

QString RunJournal::takeUp(const Identity &identity)
{
    struct stat st = {};
    if (::fstat(m_fd, &st) != 0)
        fail(say(Says::CannotRead).arg(m_path, systemError()) + nothingFetched());
    const qint64 size = st.st_size;
    const QString keepIt = say(Says::LeftAsItIs);
    QString cutShort = say(Says::CutShort);
    Reader in(m_fd, 0, size);

    // A journal is made by writing its header and giving it to the disk before anything else: a
    // file that is empty, zero-filled or the start of a header is one that a power cut caught
    // as it was made, with nothing in it yet.
    QByteArray start;
    if (!in.readBytes(start, std::min<qint64>(size, kMagicSize)))
        fail(say(Says::CannotRead).arg(m_path, systemError()) + nothingFetched());
    if (start != QByteArrayView(kMagic, kMagicSize)) {
        if (QByteArrayView(kMagic, kMagicSize).startsWith(start) && size < kMagicSize)
            return cutShort;
        if (std::all_of(start.begin(), start.end(), [](char c) { return c == 0; }))
            return cutShort;
        fail(say(Says::NotAJournal).arg(m_path) + keepIt + nothingFetched());
    }
    quint32 version = 0;
    if (!in.u32(version))
        return cutShort;
    if (version != kVersion && version != kVersionWithoutMode)
        fail(say(Says::UnknownFormat).arg(m_path).arg(version) + keepIt + nothingFetched());

    QByteArray encoding;
    QByteArray mode = textModeName(TextMode::Raw).toLatin1();
    QString output;
    QString title;
    quint32 count = 0;
    QByteArray digest;
    quint32 encodingSize = 0;
    quint32 modeSize = 0;
    if (!in.u32(encodingSize) || !in.readBytes(encoding, encodingSize))
        return cutShort;
    if (version != kVersionWithoutMode && (!in.u32(modeSize) || !in.readBytes(mode, modeSize)))
        return cutShort;
    if (!in.text(output) || !in.text(title) || !in.u32(count) || !in.readBytes(digest, 32))
        return cutShort;
    const quint32 headerCrc = in.crc();
    quint32 storedCrc = 0;
    if (!in.u32(storedCrc, false) || storedCrc != headerCrc)
        return cutShort;
    m_end = in.offset();

    const QString another
        = anotherRun(m_path, {encoding, mode, output, title, count, digest}, identity);
    if (!another.isEmpty())
        fail(another + keepIt + say(Says::HowToResume) + nothingFetched());

    // The records, as far as they read back whole and right.
    while (in.left() > 0 && m_restored.size() < count) {
        in.restartCrc();
        QByteArray magic;
        quint32 index = 0;
        quint32 flags = 0;
        quint64 blockSize = 0;
        if (!in.readBytes(magic, 4) || magic != QByteArrayView(kRecordMagic, 4) || !in.u32(index)
            || index != m_restored.size() || !in.u32(flags) || (flags & ~(kSkipped | kForced))
            || !in.u64(blockSize) || blockSize > quint64(in.left()))
            break;
        const qint64 blockOffset = in.offset();
        if (!in.skip(qint64(blockSize)))
            break;
        const quint32 recordCrc = in.crc();
        quint32 stored = 0;
        if (!in.u32(stored, false) || stored != recordCrc)
            break;
        m_restored.push_back(
            {{(flags & kSkipped) != 0, (flags & kForced) != 0}, blockOffset, qint64(blockSize)});
        m_end = in.offset();
    }
    m_pages = int(m_restored.size());
    // What follows the last good record goes; new records take its place.
    if (m_end < size) {
        m_droppedTail = true;
        if (::ftruncate(m_fd, m_end) != 0 || ::fdatasync(m_fd) != 0)
            fail(say(Says::CannotWrite).arg(m_path, systemError()) + nothingFetched());
    }
    return QString();
}

void RunJournal::readBlock(int index, const std::function<void(QByteArrayView)> &piece) const
{
    const Restored &restored = m_restored.at(size_t(index));
    const QByteArray head = recordHead(index, restored.record, quint64(restored.size));
    quint32 crc = crcOf(crcStart(), head);
    Reader in(m_fd, restored.offset, restored.offset + restored.size + kCrcSize);
    QByteArray chunk;
    for (qint64 left = restored.size; left > 0;) {
        const qint64 n = std::min<qint64>(left, kChunkBytes);
        if (!in.readBytes(chunk, n))
            fail(say(Says::CannotRead).arg(m_path, systemError()));
        crc = crcOf(crc, chunk);
        piece(chunk);
        left -= n;
    }
    quint32 stored = 0;
    if (!in.u32(stored, false) || stored != crc)
        fail(say(Says::ChangedDuringRun).arg(m_path));
}

void RunJournal::append(int index,
                        const Record &record,
                        QByteArrayView separator,
                        QByteArrayView text)
{
    if (index != m_pages)
        fail(say(Says::OutOfOrder).arg(m_path));
    QByteArray head = recordHead(index, record, quint64(separator.size() + text.size()));
    quint32 crc = crcOf(crcStart(), head);
    crc = crcOf(crc, separator);
    crc = crcOf(crc, text);
    head.append(separator);
    QByteArray tail;
    putU32(tail, crc);
    const qint64 start = m_end;
    if (!writeAllAt(m_fd, head, start) || !writeAllAt(m_fd, text, start + head.size())
        || !writeAllAt(m_fd, tail, start + head.size() + text.size())) {
        const int error = errno;
        // A record cut short would be dropped when read; it goes now.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, start);
        fail(say(Says::CannotWrite).arg(m_path, systemError(error)));
    }
    m_end = start + head.size() + text.size() + tail.size();
    ++m_pages;
    {
        std::lock_guard lock(m_mutex);
        m_dirty = true;
    }
    m_wake.notify_all();
}

void RunJournal::syncLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // The second counts from the first unsynced record, and later ones do not extend it:
        // records at 0, 0.3 and 0.9 seconds share the sync at 1 second.
        m_wake.wait(lock, [this] { return m_dirty || m_closing; });
        // What comes in within the next second goes to the disk with it, in one sync.
        if (m_closing || m_wake.wait_for(lock, kSyncInterval, [this] { return m_closing; }))
            return; // the destructor syncs what is left
        // Cleared before the sync, so a record that arrives while it runs sets the flag again and
        // gets a sync of its own.
        m_dirty = false;
        // Let go during the sync, which can be slow, so that append() does not wait for the disk.
        lock.unlock();
        ::fdatasync(m_fd);
        lock.lock();
    }
}

void RunJournal::remove()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    // The thread must have ended before the descriptor is closed, or it could sync a closed one,
    // or another file given the same number.
    if (m_syncer.joinable())
        m_syncer.join();
    // Only the journal this run kept: a file put in its place since stays.
    struct stat open = {};
    struct stat named = {};
    const QByteArray name = QFile::encodeName(m_path);
    // Device and inode together identify a file. The comparison comes before the close: while the
    // file is open its inode number cannot pass to another one.
    if (::fstat(m_fd, &open) == 0 && ::lstat(name.constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino)
        ::unlink(name.constData());
    ::close(m_fd);
    // Tells the destructor that all is done; no page can be appended or read back after this.
    m_fd = -1;
    m_dirty = false;
}
