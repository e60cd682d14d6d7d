// SPDX-License-Identifier: MIT
#pragma once

#include "base/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <memory>

class FileWriteError : public MorvaneError
{
public:
    explicit FileWriteError(WriteProblem problem);
    const WriteProblem &problem() const { return m_problem; }

private:
    WriteProblem m_problem;
};

// Where the bytes of a file written piece by piece go: a file replaced as a whole, or a stream.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void write(QByteArrayView bytes) = 0;
    // The bytes are all there: a file gets its name, a stream is flushed.
    virtual void commit() = 0;
};

class DiskSync;

// Replaces the file at a path as a whole, through a temporary file beside it, written piece by
// piece: until commit() succeeds the old file stays exactly as it was, and a writer destroyed
// without commit() (a failure, the program ending) leaves no temporary file behind. Every
// member throws FileWriteError.
//
// What the path may name, checked before anything is created:
//  - nothing yet (the file is created), or a regular file with one name: it is replaced, and
//    the new file keeps the old one's mode and, where the process may set them, its owner and
//    group (a set-user-ID or set-group-ID bit only with the owner or group it belongs to);
//  - a symbolic link to such a file: the link is resolved and its target replaced, through a
//    temporary file beside the target, so the link stays a link;
//  - anything else is refused and left untouched: a path holding a NUL character, a device, a
//    FIFO, a socket, a folder, a dangling link, and a regular file with several hard links
//    (replacing it would cut it off from its other names, which would keep the old text, and
//    writing into it in place would lose the old file to a failed write).
// `mustNotReplace`, when set, names a file that the writer refuses to replace, by whatever name
// or link the path reaches it (the list file a run was read from). A file name longer than its
// folder takes is refused here too, not only when the new file is given its name at commit().
class AtomicFileWriter : public ByteSink
{
public:
    explicit AtomicFileWriter(const QString &path, const QString &mustNotReplace = QString());
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;
    ~AtomicFileWriter() override;

    void write(QByteArrayView bytes) override;
    void commit() override;
    // The new file is readable and writable by its owner alone, whatever the old one allowed
    // (a file of secrets).
    void restrictToOwner();

    // Whether a writer could start at the path, decided exactly as the constructor decides, by
    // starting one and letting it go: throws the constructor's FileWriteError, or returns.
    // Leaves nothing behind: the temporary file goes with the writer (where the system allows,
    // it never had a name), and an existing file keeps its bytes, mode and times. What only the
    // end can show (a disk that fills up) stays for the real write.
    static void check(const QString &path, const QString &mustNotReplace = QString());

private:
    QString m_path;
    QSaveFile m_file;
    qint64 m_written = 0;
    // Declared after the file, so that it is stopped before the file closes.
    std::unique_ptr<DiskSync> m_sync;
};

// An open file descriptor, such as standard output, written as the bytes come: no temporary
// file and no rename, so what was written before a failure stays written. Throws
// FileWriteError naming `name` with the system's reason.
class StreamWriter : public ByteSink
{
public:
    StreamWriter(int fd, QString name);
    void write(QByteArrayView bytes) override;
    void commit() override {}

private:
    int m_fd;
    QString m_name;
};

// The whole file in one piece. Throws FileWriteError.
void writeFileAtomically(const QString &path, const QByteArray &bytes);
