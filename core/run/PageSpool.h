// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QStringView>
#include <QTemporaryFile>

#include <memory>

class AtomicFileWriter;
class ByteSink;
class TextCodec;

// Where a run collects its page blocks until the output file is written: already in the file
// text encoding, in a temporary file in the system's temporary folder, so a run over thousands
// of pages needs no more memory than one page does. On systems that allow it the temporary
// file's name is removed as soon as it is open: whatever becomes of the run (completed,
// cancelled, failed, or the process killed) nothing is left behind.
//
// MORVANE_SPOOL=memory keeps the blocks in memory instead (to compare the two); the bytes are
// the same either way.
class PageSpool
{
public:
    enum class Backing { TemporaryFile, Memory };

    static Backing backingFromEnvironment();

    // Throws OutputFileError when the temporary file cannot be created.
    PageSpool(const TextCodec &codec, Backing backing);
    // Writes the blocks straight into the output's own temporary file (or its stream) as they
    // gather, for a run whose output path and title line cannot change: nothing to copy at the
    // end. The writer must outlive the spool; its FileWriteError passes through append() and
    // finish().
    PageSpool(const TextCodec &codec, ByteSink &target);
    ~PageSpool();
    PageSpool(const PageSpool &) = delete;
    PageSpool &operator=(const PageSpool &) = delete;

    // Encodes the text and adds it. Pieces are encoded one by one, so a piece must not end
    // inside a character that the next one completes (the run's pieces start with CR or a
    // page's first character). Throws OutputFileError when the temporary folder is full.
    void append(QStringView text);
    // Adds bytes already in the file text encoding: what encoded() made of a piece, with the
    // number of characters it replaced.
    void appendEncoded(QByteArrayView bytes, qint64 replaced = 0);
    // A piece as append() encodes it, adding to `replaced` the characters that became "?";
    // callable from any thread.
    static QByteArray encoded(const TextCodec &codec, QStringView text, qint64 &replaced);

    // The bytes collected so far.
    qint64 size() const { return m_size; }
    // The characters of everything collected so far that the code page could not hold and
    // that became "?".
    qint64 replaced() const { return m_replaced; }

    // Copies every collected byte, in order, to the writer. Throws OutputFileError or
    // FileWriteError. Not for a spool that writes into its target.
    void copyTo(AtomicFileWriter &writer);
    // Writes out what is still gathered: for a spool that writes into its target, before the
    // target goes on.
    void finish();

private:
    void flushBuffer();

    const TextCodec &m_codec;
    Backing m_backing;
    QByteArray m_buffer; // all of it in memory; the part not yet written for a temporary file
    std::unique_ptr<QTemporaryFile> m_file;
    ByteSink *m_target = nullptr;
    qint64 m_size = 0;
    qint64 m_replaced = 0;
};
