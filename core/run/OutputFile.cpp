// SPDX-License-Identifier: MIT
#include "run/OutputFile.h"

#include "base/AtomicFile.h"
#include "base/Errors.h"
#include "base/LineFeedSink.h"
#include "base/TextCodec.h"
#include "run/PageSpool.h"

namespace OutputFile {

// Works on its own copy and replaces one character by one, so the length stays the same: "a", CR,
// LF, "b" becomes "a", two blanks, "b".
QString oneLine(QString value)
{
    for (QChar &c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    }
    return value;
}

void check(const QString &path, const QString &listFile)
{
    try {
        AtomicFileWriter::check(path, listFile);
    } catch (const FileWriteError &error) {
        // The writer's error goes on under the type this namespace promises, with its text and its
        // problem kept, so a caller has a single type to catch.
        throw OutputFileError(error.what(), error.problem());
    }
}

void write(const QString &path,
           const QString &titleLine,
           PageSpool &collected,
           const TextCodec &codec,
           const QString &listFile,
           qint64 *replaced)
{
    const QString crlf = QStringLiteral("\r\n");
    try {
        AtomicFileWriter file(path, listFile);
        qint64 inTitle = 0;
        file.write(codec.encode(QString(oneLine(titleLine) + crlf), inTitle));
        // The blocks go between the title line and the closing CR LF; the order of these writes is
        // the layout of the file.
        collected.copyTo(file);
        file.write(codec.encode(crlf));
        file.commit();
        // Added only after the commit, so a write that fails leaves the caller's count alone. It
        // is added to what is there, not set, and covers the title line only.
        if (replaced)
            *replaced += inTitle;
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what(), error.problem());
    }
}

std::unique_ptr<AtomicFileWriter> begin(const QString &path,
                                        const QString &titleLine,
                                        const TextCodec &codec,
                                        const QString &listFile,
                                        qint64 *replaced)
{
    try {
        auto file = std::make_unique<AtomicFileWriter>(path, listFile);
        qint64 inTitle = 0;
        file->write(codec.encode(QString(oneLine(titleLine) + QStringLiteral("\r\n")), inTitle));
        // Here the count grows as soon as the title line is written, before finish() has committed
        // anything, so it says nothing about whether the file came to be.
        if (replaced)
            *replaced += inTitle;
        return file;
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what(), error.problem());
    }
}

std::unique_ptr<ByteSink> beginStream(int fd,
                                      const QString &name,
                                      const QString &titleLine,
                                      const TextCodec &codec,
                                      qint64 *replaced,
                                      bool lineFeeds)
{
    try {
        std::unique_ptr<ByteSink> stream = std::make_unique<StreamWriter>(fd, name);
        // The wrapping has to come before the title line is written, or that line would keep its
        // CR LF. The sink takes over the stream and is given CR and LF in encoded form, because
        // what passes through it is already encoded bytes.
        if (lineFeeds)
            stream = std::make_unique<LineFeedSink>(std::move(stream),
                                                    codec.encode(QStringLiteral("\r")),
                                                    codec.encode(QStringLiteral("\n")));
        qint64 inTitle = 0;
        stream->write(codec.encode(QString(oneLine(titleLine) + QStringLiteral("\r\n")), inTitle));
        if (replaced)
            *replaced += inTitle;
        return stream;
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what(), error.problem());
    }
}

void finish(ByteSink &file, PageSpool &collected, const TextCodec &codec)
{
    try {
        // The spool is finished before the closing CR LF is written, since that must be the last
        // thing in the output, and the commit follows once everything is in. A failure in any of
        // the three steps skips the rest and leaves as OutputFileError.
        collected.finish();
        file.write(codec.encode(QStringLiteral("\r\n")));
        file.commit();
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what(), error.problem());
    }
}

} // namespace OutputFile
