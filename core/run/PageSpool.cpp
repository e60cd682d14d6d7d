// SPDX-License-Identifier: MIT
#include "run/PageSpool.h"

#include "base/AtomicFile.h"
#include "base/Errors.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>

namespace {

// Blocks are written out once this much has gathered; copying reads back as much at a time.
constexpr qsizetype kChunkBytes = qsizetype(1) << 20;

[[noreturn]] void spoolFailure(const std::string &what, const QFileDevice &file)
{
    const std::string reason = file.errorString().toStdString();
    throw OutputFileError(
        "temporary file: " + what + ": " + reason,
        WriteProblem{QDir::tempPath().toStdString(), WriteProblem::Why::TemporaryFile, reason});
}

} // namespace

PageSpool::Backing PageSpool::backingFromEnvironment()
{
    return qEnvironmentVariable("MORVANE_SPOOL").trimmed().compare(u"memory", Qt::CaseInsensitive)
                   == 0
               ? Backing::Memory
               : Backing::TemporaryFile;
}

PageSpool::PageSpool(const TextCodec &codec, Backing backing)
    : m_codec(codec)
    , m_backing(backing)
{
    if (m_backing == Backing::Memory)
        return;
    // Qt gives an empty path for a TMPDIR that does not exist; the file must not land in the
    // root folder or the working folder then.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        throw OutputFileError("temporary file: the temporary folder does not exist",
                              WriteProblem{qEnvironmentVariable("TMPDIR").toStdString(),
                                           WriteProblem::Why::NoTemporaryFolder,
                                           {}});
    m_file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/morvane-run-XXXXXX.tmp"));
    if (!m_file->open())
        spoolFailure("cannot create one in " + folder.toStdString(), *m_file);
#ifndef Q_OS_WIN
    // The open file stays usable without a name; the name goes at once, so even a killed run
    // leaves nothing behind. (Windows cannot remove an open file; there the file goes when it
    // is closed.)
    QFile::remove(m_file->fileName());
    m_file->setAutoRemove(false);
#endif
    m_buffer.reserve(kChunkBytes);
}

PageSpool::PageSpool(const TextCodec &codec, ByteSink &target)
    : m_codec(codec)
    , m_backing(Backing::TemporaryFile)
    , m_target(&target)
{
    m_buffer.reserve(kChunkBytes);
}

PageSpool::~PageSpool() = default;

QByteArray PageSpool::encoded(const TextCodec &codec, QStringView text, qint64 &replaced)
{
    return codec.encode(text, replaced);
}

void PageSpool::append(QStringView text)
{
    qint64 replaced = 0;
    const QByteArray bytes = encoded(m_codec, text, replaced);
    appendEncoded(bytes, replaced);
}

void PageSpool::appendEncoded(QByteArrayView bytes, qint64 replaced)
{
    m_replaced += replaced;
    m_size += bytes.size();
    m_buffer += bytes;
    if (m_backing == Backing::TemporaryFile && m_buffer.size() >= kChunkBytes)
        flushBuffer();
}

void PageSpool::finish()
{
    if (m_backing == Backing::TemporaryFile)
        flushBuffer();
}

void PageSpool::flushBuffer()
{
    if (m_buffer.isEmpty())
        return;
    if (m_target) {
        m_target->write(m_buffer);
        m_buffer.resize(0);
        return;
    }
    if (m_file->write(m_buffer) != m_buffer.size() || !m_file->flush())
        spoolFailure("cannot write", *m_file);
    // Keeps the buffer's memory for the next pages.
    m_buffer.resize(0);
}

void PageSpool::copyTo(AtomicFileWriter &writer)
{
    if (m_backing == Backing::Memory) {
        writer.write(m_buffer);
        return;
    }
    flushBuffer();
    if (!m_file->seek(0))
        spoolFailure("cannot read back", *m_file);
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < m_size) {
        const qint64 n = m_file->read(chunk.data(), std::min<qint64>(kChunkBytes, m_size - copied));
        if (n <= 0)
            spoolFailure("cannot read back", *m_file);
        writer.write(QByteArrayView(chunk.constData(), n));
        copied += n;
    }
    // Appending after a copy goes on at the end.
    if (!m_file->seek(m_size))
        spoolFailure("cannot read back", *m_file);
}
