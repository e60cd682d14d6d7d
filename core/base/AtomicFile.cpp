#include "AtomicFile.h"

AtomicFileWriter::AtomicFileWriter(const QString &path)
    : m_path(path)
    , m_file(path)
{
    // Unbuffered: a buffered QSaveFile flushes inside commit() and does not notice a short
    // write there, so a full disk would yield a truncated file reported as written.
    if (path.isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileWriteError("cannot create " + path.toStdString() + ": "
                             + m_file.errorString().toStdString());
}

void AtomicFileWriter::write(QByteArrayView bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = m_file.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            throw FileWriteError("cannot write " + m_path.toStdString() + ": "
                                 + m_file.errorString().toStdString());
        written += n;
    }
}

void AtomicFileWriter::commit()
{
    if (!m_file.commit())
        throw FileWriteError("cannot write " + m_path.toStdString() + ": "
                             + m_file.errorString().toStdString());
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}
