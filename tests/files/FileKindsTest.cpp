// SPDX-License-Identifier: MIT
// The output file (a run) and a list file (Save) at a path that names something other than a
// plain file: a FIFO, a socket, a device node, symbolic links (to a file, through a chain,
// dangling, in a loop) and a file with two hard links; and a replaced file's mode and owner.
#include "MainWindowFixture.h"
#include "base/TextCodec.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

namespace {

enum class Write { Run, Save };

// Everything lstat tells of one entry, and a regular file's bytes or a link's target.
struct Entry
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    dev_t device = 0;
    QByteArray content;

    bool operator==(const Entry &) const = default;
};

void PrintTo(const Entry &e, std::ostream *out)
{
    *out << "mode " << std::oct << e.mode << std::dec << " owner " << e.uid << ':' << e.gid
         << " inode " << e.inode << " links " << e.links << " \"" << e.content.left(60).data()
         << '"';
}

std::map<QString, Entry> snapshot(const QString &folder)
{
    std::map<QString, Entry> all;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        Entry e{st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_nlink, st.st_rdev, {}};
        if (S_ISREG(st.st_mode))
            e.content = readFileBytes(path); // never a FIFO or a device: they are not read
        else if (S_ISLNK(st.st_mode))
            e.content = QFile::encodeName(QFile::symLinkTarget(path));
        all[QDir(folder).relativeFilePath(path)] = e;
    }
    return all;
}

// An owner and group that are not the test's own, so that a new file made by the process (as
// root: root's) cannot pass for the old one.
constexpr uid_t kOtherOwner = 12345;
constexpr gid_t kOtherGroup = 23456;

struct KindCase
{
    const char *id;
    // What stands in the folder before the write: "name=kind" entries, made in order. Kinds:
    // "file:MODE" (a file holding kOld, given kOtherOwner where the process may), "fifo",
    // "socket", "device" (a character device like /dev/null), "folder", "link:TARGET",
    // "hardlink:NAME" (a second name of NAME).
    std::vector<const char *> entries;
    const char *path;     // the path written
    const char *replaced; // the entry the write replaces; null: it is refused
};

void PrintTo(const KindCase &c, std::ostream *out)
{
    *out << c.id;
}

const KindCase kCases[] = {
    {"Fifo", {"target=fifo"}, "target", nullptr},
    {"Socket", {"target=socket"}, "target", nullptr},
    {"DeviceNode", {"target=device"}, "target", nullptr},
    {"LinkToAFifo", {"fifo=fifo", "target=link:fifo"}, "target", nullptr},
    {"LinkToAFolder", {"sub=folder", "target=link:sub"}, "target", nullptr},
    {"DanglingLink", {"target=link:nothing here"}, "target", nullptr},
    {"DanglingLinkIntoAMissingFolder", {"target=link:gone/out"}, "target", nullptr},
    {"LinkLoop", {"target=link:other", "other=link:target"}, "target", nullptr},
    {"TwoHardLinks", {"target=file:0644", "second=hardlink:target"}, "target", nullptr},
    {"LinkToAFileWithTwoNames",
     {"real=file:0644", "second=hardlink:real", "target=link:real"},
     "target",
     nullptr},
    {"ReadOnlyFile", {"target=file:0444"}, "target", "target"},
    {"OwnerOnlyFile", {"target=file:0400"}, "target", "target"},
    {"SetGroupIdFile", {"target=file:02755"}, "target", "target"},
    {"LinkToAFile", {"real=file:0444", "target=link:real"}, "target", "real"},
    {"LinkIntoAnotherFolder",
     {"sub=folder", "sub/real=file:0640", "target=link:sub/real"},
     "target",
     "sub/real"},
    {"ChainOfLinks",
     {"real=file:0600", "middle=link:real", "target=link:middle"},
     "target",
     "real"},
};

const QByteArray kOld = "the old file\r\n";

class FileKinds : public MainWindowTest, public ::testing::WithParamInterface<KindCase>
{
protected:
    QString inDir(const QString &name) const { return m_dir.filePath(name); }

    // Makes one "name=kind" entry; false when the process may not (a device node needs root).
    bool make(const QString &entry)
    {
        const QString name = entry.section(u'=', 0, 0);
        const QString kind = entry.section(u'=', 1);
        const QByteArray path = QFile::encodeName(inDir(name));
        if (kind.startsWith(u"file:")) {
            writeBytes(inDir(name), kOld);
            if (::chown(path.constData(), kOtherOwner, kOtherGroup) != 0) {
                // Not root: the file stays the test's own, and only the mode is checked.
            }
            return ::chmod(path.constData(), mode_t(kind.mid(5).toUInt(nullptr, 8))) == 0;
        }
        if (kind == u"fifo")
            return ::mkfifo(path.constData(), 0644) == 0;
        if (kind == u"device")
            return ::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        if (kind == u"folder")
            return QDir().mkdir(inDir(name));
        if (kind.startsWith(u"link:"))
            return ::symlink(QFile::encodeName(kind.mid(5)).constData(), path.constData()) == 0;
        if (kind.startsWith(u"hardlink:"))
            return ::link(QFile::encodeName(inDir(kind.mid(9))).constData(), path.constData()) == 0;
        if (kind == u"socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
                return false;
            std::copy(path.begin(), path.end(), address.sun_path);
            const bool bound
                = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            return bound;
        }
        ADD_FAILURE() << "unknown kind " << kind.toStdString();
        return false;
    }

    // Runs or saves to `path`; returns the bytes the written file must hold.
    QByteArray write(Write what, const QString &path)
    {
        m_server.setPage("/p", "page text");
        const QString url = m_server.url("/p");
        setItems({url});
        m_settings.FLine = QStringLiteral("種類の違う出力先");
        if (what == Write::Run) {
            m_settings.WFile = path;
            run();
            return m_codec.encode(m_settings.FLine + QStringLiteral("\r\n\r\n--") + url
                                  + QStringLiteral("--\r\npage text\r\n"));
        }
        m_settings.WFile = QStringLiteral("C:\\out.txt");
        save(path);
        return m_codec.encode(u'"' + m_settings.WFile + QStringLiteral("\"\r\n\"")
                              + m_settings.FLine + QStringLiteral("\"\r\n1\r\n\"") + url
                              + QStringLiteral("\"\r\n"));
    }

    QTemporaryDir m_dir;
    LoopbackServer m_server;
    const TextCodec &m_codec = TextCodec::fileText();
};

TEST_P(FileKinds, OnlyARegularFileWithOneNameIsReplacedAndKeepsItsModeAndOwner)
{
    const KindCase &c = GetParam();
    for (const Write what : {Write::Run, Write::Save}) {
        SCOPED_TRACE(what == Write::Run ? "run" : "save");
        ASSERT_TRUE(QDir(m_dir.path()).removeRecursively() && QDir().mkpath(m_dir.path()));
        for (const char *entry : c.entries) {
            if (!make(QString::fromUtf8(entry)))
                GTEST_SKIP() << "cannot make " << entry << " here";
        }
        m_ui.shown.clear();
        const std::map<QString, Entry> before = snapshot(m_dir.path());

        const QByteArray expected = write(what, inDir(QString::fromUtf8(c.path)));

        std::map<QString, Entry> after = snapshot(m_dir.path());
        if (!c.replaced) {
            EXPECT_EQ(boxTexts(), what == Write::Run ? QStringList{kRunFailed} : QStringList());
            if (what == Write::Run) {
                EXPECT_EQ(m_w.LblState->text(), DownloadRunner::idleCaption());
            }
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(boxTexts(), what == Write::Run ? QStringList{kDone} : QStringList());
        const QString name = QString::fromUtf8(c.replaced);
        ASSERT_EQ(after.count(name), 1u);
        const Entry &old = before.at(name);
        const Entry &now = after.at(name);
        EXPECT_EQ(now.content, expected);
        EXPECT_EQ(now.mode, old.mode) << std::oct << now.mode << " for " << old.mode;
        EXPECT_EQ(now.uid, old.uid);
        EXPECT_EQ(now.gid, old.gid);
        EXPECT_EQ(now.links, 1u);
        // Nothing else changed, and no temporary file was left in either folder.
        after[name] = old;
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds,
                         FileKinds,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                             return std::string(info.param.id);
                         });

} // namespace
