#include "OutputFile.h"

#include "Errors.h"
#include "TextCodec.h"

#include <QSaveFile>

namespace OutputFile {

void write(const QString &path,
           const QString &titleLine,
           const QString &collected,
           const TextCodec &codec)
{
    const QString crlf = QStringLiteral("\r\n");
    QString content;
    content.reserve(titleLine.size() + collected.size() + 4);
    content += titleLine;
    content += crlf;
    content += collected;
    content += crlf;
    const QByteArray bytes = codec.encode(content);

    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly))
        throw OutputFileError(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size())
        throw OutputFileError(file.errorString().toStdString()); // the destructor discards it
    if (!file.commit())
        throw OutputFileError(file.errorString().toStdString());
}

} // namespace OutputFile
