#pragma once

#include <QString>

class PageSpool;
class TextCodec;

namespace OutputFile {

// Writes the output text file: the title line, CR LF, the collected page blocks, CR LF, in the
// file text encoding. The file is replaced as a whole through a temporary file, so a failure
// while writing leaves an existing file exactly as it was. Throws OutputFileError.
void write(const QString &path,
           const QString &titleLine,
           PageSpool &collected,
           const TextCodec &codec);

} // namespace OutputFile
