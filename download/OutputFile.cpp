/*
 * Builds the output file's content as the title line and the collected text, each ended by CR LF,
 * and encodes it whole before writing.
 */
#include "OutputFile.h"

#include "AtomicFile.h"
#include "Errors.h"
#include "TextCodec.h"

namespace OutputFile {

void write(const QString &path,
           const QString &titleLine,
           const QString &collected,
           const TextCodec &codec)
{
    const QString crlf = QStringLiteral("\r\n");
    QString content;
    // The 4 covers the two CR LF pairs.
    content.reserve(titleLine.size() + collected.size() + 4);
    content += titleLine;
    content += crlf;
    content += collected;
    content += crlf;
    const QByteArray bytes = codec.encode(content);

    try {
        writeFileAtomically(path, bytes);
    } catch (const FileWriteError &error) {
        // Only FileWriteError is turned into OutputFileError, keeping its message; other
        // exceptions pass through.
        throw OutputFileError(error.what());
    }
}

} // namespace OutputFile
