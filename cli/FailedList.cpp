// SPDX-License-Identifier: MIT
#include "cli/FailedList.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Where a file not there yet would be: its folder as the system resolves it, and its name.
QString placeOf(const QString &path)
{
    const QFileInfo info(path);
    // Only the folder is resolved, because canonicalFilePath() returns an empty string for a file
    // that does not exist.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // The folder is missing too, so the cleaned absolute path is compared, with links left
    // unresolved.
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return folder + u'/' + info.fileName();
}

} // namespace

namespace FailedList {

bool sameFile(const QString &a, const QString &b)
{
    // A NUL would end the name early in stat(), which would then look at a different, shorter
    // path.
    if (a.isEmpty() || b.isEmpty() || a.contains(QChar(u'\0')) || b.contains(QChar(u'\0')))
        return false;
    struct stat first = {};
    struct stat second = {};
    const bool firstThere = ::stat(QFile::encodeName(a).constData(), &first) == 0;
    const bool secondThere = ::stat(QFile::encodeName(b).constData(), &second) == 0;
    // stat() follows symbolic links, and hard links share device and inode, so both kinds of link
    // are seen as the same file.
    if (firstThere && secondThere)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // One exists and the other does not, so they cannot be one file.
    if (firstThere != secondThere)
        return false;
    return placeOf(a) == placeOf(b);
}

std::optional<QString>
refusal(const QString &path, const QString &listFile, const QString &outputPath)
{
    if (sameFile(path, listFile))
        return QStringLiteral("--failed のファイルがリストファイルと同じです: %1").arg(path);
    if (sameFile(path, outputPath))
        return QStringLiteral("--failed のファイルが出力ファイルと同じです: %1").arg(path);
    return std::nullopt;
}

bool writable(const QString &path, const QString &listFile)
{
    try {
        // check() reports a path it cannot take by throwing; exceptions of other types pass on to
        // the caller.
        AtomicFileWriter::check(path, listFile);
        return true;
    } catch (const FileWriteError &) {
        return false;
    }
}

} // namespace FailedList
