#include "OutputFile.h"

#include "AtomicFile.h"
#include "Errors.h"
#include "PageSpool.h"
#include "TextCodec.h"

namespace OutputFile {

QString oneLine(QString value)
{
    for (QChar &c : value) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return value;
}

void check(const QString &path, const QString &listFile)
{
    try {
        AtomicFileWriter::check(path, listFile);
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what());
    }
}

void write(const QString &path,
           const QString &titleLine,
           PageSpool &collected,
           const TextCodec &codec,
           const QString &listFile)
{
    const QString crlf = QStringLiteral("\r\n");
    try {
        AtomicFileWriter file(path, listFile);
        file.write(codec.encode(QString(oneLine(titleLine) + crlf)));
        collected.copyTo(file);
        file.write(codec.encode(crlf));
        file.commit();
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what());
    }
}

std::unique_ptr<AtomicFileWriter> begin(const QString &path,
                                        const QString &titleLine,
                                        const TextCodec &codec,
                                        const QString &listFile)
{
    try {
        auto file = std::make_unique<AtomicFileWriter>(path, listFile);
        file->write(codec.encode(QString(oneLine(titleLine) + QStringLiteral("\r\n"))));
        return file;
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what());
    }
}

void finish(AtomicFileWriter &file, PageSpool &collected, const TextCodec &codec)
{
    try {
        collected.finish();
        file.write(codec.encode(QStringLiteral("\r\n")));
        file.commit();
    } catch (const FileWriteError &error) {
        throw OutputFileError(error.what());
    }
}

} // namespace OutputFile
