#pragma once

#include <QString>

class PageSpool;
class TextCodec;

namespace OutputFile {

// Writes the output text file: the title line, CR LF, the collected page blocks, CR LF, in the
// file text encoding. The file is replaced as a whole through a temporary file, so a failure
// while writing leaves an existing file exactly as it was. `listFile`, when set, is the list the
// run was read from: a path that reaches it is refused. Throws OutputFileError.
void write(const QString &path,
           const QString &titleLine,
           PageSpool &collected,
           const TextCodec &codec,
           const QString &listFile = QString());

// Tries the path as write() will take it, before a run fetches anything: throws OutputFileError
// for a path that write() would refuse or could not create the file at (an empty path, a missing
// or read-only folder, a folder, the list file), and leaves nothing behind, an existing file
// exactly as it was.
void check(const QString &path, const QString &listFile = QString());

// A value as it stands on one line of the output file (the title line, a separator line's
// URL): each CR and each LF becomes a blank. A list file's quoted value may run over lines;
// written as it is, it could add lines of its own, a separator line among them.
QString oneLine(QString value);

} // namespace OutputFile
