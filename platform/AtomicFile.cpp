#include "AtomicFile.h"

#include <QSaveFile>

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile flushes inside commit() and does not notice a short
    // write there, so a full disk would yield a truncated file reported as written.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileWriteError("cannot create " + path.toStdString() + ": "
                             + file.errorString().toStdString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    // Without commit() the destructor throws the temporary file away.
    if (written != bytes.size())
        throw FileWriteError("cannot write " + path.toStdString());
    if (!file.commit())
        throw FileWriteError("cannot write " + path.toStdString() + ": "
                             + file.errorString().toStdString());
}
