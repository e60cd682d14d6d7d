// SPDX-License-Identifier: MIT
#pragma once

#include "base/AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Text for a terminal or a pipe: the bytes of another sink with each CR LF written as LF, as
// they come, whatever piece a pair is cut between. A CR alone stays. The code page's CR and LF
// are given as it encodes them (one byte each in every code page but UTF-16 and UTF-32, where
// they are a unit of two or four bytes and only whole units count). Throws what the sink throws.
class LineFeedSink : public ByteSink
{
public:
    LineFeedSink(std::unique_ptr<ByteSink> target, QByteArray cr, QByteArray lf);

    void write(QByteArrayView bytes) override;
    // A CR held back at the end of the last piece goes too.
    void commit() override;

private:
    void writeUnits(QByteArrayView bytes);
    void writeBytes(QByteArrayView bytes);

    std::unique_ptr<ByteSink> m_target;
    const QByteArray m_cr;
    const QByteArray m_lf;
    // The start of a unit cut off at the end of the last piece (UTF-16, UTF-32).
    QByteArray m_partial;
    // Whether the last unit written was a CR that waits for what comes after it.
    bool m_heldCr = false;
};
