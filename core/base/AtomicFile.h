#pragma once

#include "Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

class FileWriteError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
};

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
// or link the path reaches it (the list file a run was read from).
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString &path, const QString &mustNotReplace = QString());
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    void write(QByteArrayView bytes);
    void commit();

private:
    QString m_path;
    QSaveFile m_file;
};

// The whole file in one piece. Throws FileWriteError.
void writeFileAtomically(const QString &path, const QByteArray &bytes);
