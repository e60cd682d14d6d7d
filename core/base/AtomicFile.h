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
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString &path);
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
