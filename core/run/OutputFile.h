// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

class AtomicFileWriter;
class ByteSink;
class PageSpool;
class TextCodec;

namespace OutputFile {

// Writes the output text file: the title line, CR LF, the collected page blocks, CR LF, in the
// file text encoding. The file is replaced as a whole through a temporary file, so a failure
// while writing leaves an existing file exactly as it was. `listFile`, when set, is the list the
// run was read from: a path that reaches it is refused. `replaced`, when given, is added the
// characters of the title line that became "?". Throws OutputFileError.
void write(const QString &path,
           const QString &titleLine,
           PageSpool &collected,
           const TextCodec &codec,
           const QString &listFile = QString(),
           qint64 *replaced = nullptr);

// The same file written as the run goes, for a run whose output path and title line cannot
// change: begin() starts the temporary file beside the path (refusing what write() refuses) and
// writes the title line; the page blocks go straight into it (a PageSpool on the writer);
// finish() adds the end and gives the file its name. A writer let go without finish() leaves
// nothing behind. Both throw OutputFileError.
std::unique_ptr<AtomicFileWriter> begin(const QString &path,
                                        const QString &titleLine,
                                        const TextCodec &codec,
                                        const QString &listFile = QString(),
                                        qint64 *replaced = nullptr);
// The same output written to an open stream (standard output) as the run goes: the same bytes,
// with no temporary file and no rename; with `lineFeeds`, each CR LF as LF (text for a terminal
// or a pipe). `name` is how a failure names the stream.
std::unique_ptr<ByteSink> beginStream(int fd,
                                      const QString &name,
                                      const QString &titleLine,
                                      const TextCodec &codec,
                                      qint64 *replaced = nullptr,
                                      bool lineFeeds = false);
void finish(ByteSink &file, PageSpool &collected, const TextCodec &codec);

// Tries the path as write() will take it, before a run fetches anything: throws OutputFileError
// for a path that write() would refuse or could not create the file at (an empty path, a missing
// or read-only folder, a folder, the list file), and leaves nothing behind, an existing file
// exactly as it was.
void check(const QString &path, const QString &listFile = QString());

// A value as it stands on one line of the output file (the title line, a separator line's
// URL): each CR, each LF and each NUL becomes a blank. A list file's quoted value may run over
// lines; written as it is, it could add lines of its own, a separator line among them. A NUL
// would end the line for many a reader of the file.
QString oneLine(QString value);

} // namespace OutputFile
