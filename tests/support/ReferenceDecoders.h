// SPDX-License-Identifier: MIT
#pragma once

// The WHATWG Encoding Standard's decoders as the standard writes them: one byte at a time from
// a queue, a byte "prepended" when it is to be read again, every error one U+FFFD. Slow and
// plain, for comparing the program's table-driven decoders (core/base/Decoders) with; the
// indexes (pointer → code point) are handed in, as read from the standard's own files.
#include <QByteArrayView>
#include <QMap>
#include <QString>

namespace ReferenceDecoders {

// The bytes as a queue; what is prepended is always what was just read, so it steps back.
class Queue
{
public:
    // Keeps a view, not a copy: the bytes must outlive the queue.
    explicit Queue(QByteArrayView bytes)
        : m_bytes(bytes)
    {}
    static constexpr int kEnd = -1;
    // The cast to uchar keeps bytes from 0x80 up positive, so 0xFF is not mistaken for kEnd. The
    // position moves on at the end too, so prepend(1) undoes any read alike.
    int read() { return m_pos < m_bytes.size() ? uchar(m_bytes[m_pos++]) : (++m_pos, kEnd); }
    void prepend(int count) { m_pos -= count; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// Not by QString::fromUcs4, which takes a U+FEFF in front for a byte-order mark.
inline void append(QString &out, uint codePoint)
{
    if (codePoint < 0x10000) {
        out += QChar(char16_t(codePoint));
        return;
    }
    // Above U+FFFF a surrogate pair is needed: U+1F600 becomes D83D DE00.
    out += QChar(QChar::highSurrogate(codePoint));
    out += QChar(QChar::lowSurrogate(codePoint));
}

// A lead byte sets how many bytes must follow and the range allowed for the next one; each of them
// then adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC.
inline QString utf8(QByteArrayView bytes)
{
    Queue q(bytes);
    QString out;
    uint codePoint = 0;
    int seen = 0, needed = 0, lower = 0x80, upper = 0xBF;
    for (;;) {
        const int b = q.read();
        if (b == Queue::kEnd) {
            if (needed != 0)
                out += QChar(0xFFFD);
            return out;
        }
        if (needed == 0) {
            if (b <= 0x7F) {
                // The lead ranges start at C2 because C0 and C1 could only encode values that fit
                // in one byte.
                out += QChar(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                codePoint = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
                // would give a surrogate.
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                codePoint = b & 0xF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // After F0 a second byte below 90 would be overlong; after F4 one above 8F would
                // pass U+10FFFF.
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                codePoint = b & 0x7;
            } else {
                out += QChar(0xFFFD);
            }
            continue;
        }
        if (b < lower || b > upper) {
            codePoint = 0, needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
            // The byte that broke the sequence is read again as a fresh start, so E2 41 gives
            // U+FFFD and then "A". The state is reset first, or it would be refused again.
            q.prepend(1);
            out += QChar(0xFFFD);
            continue;
        }
        // The narrowed range holds for the second byte only.
        lower = 0x80, upper = 0xBF;
        codePoint = (codePoint << 6) | (b & 0x3F);
        if (++seen == needed) {
            append(out, codePoint);
            codePoint = 0, needed = 0, seen = 0;
        }
    }
}

inline QString shiftJis(QByteArrayView bytes, const QMap<uint, uint> &jis0208)
{
    Queue q(bytes);
    QString out;
    int lead = 0;
    for (;;) {
        const int b = q.read();
        if (b == Queue::kEnd) {
            if (lead != 0)
                out += QChar(0xFFFD);
            return out;
        }
        if (lead != 0) {
            const int l = lead;
            lead = 0;
            int pointer = -1;
            // Trail bytes skip 0x7F, and the offset closes that gap: 0x7E gives 62 and 0x80 gives
            // 63. The lead offset does the same between 0x9F (30) and 0xE0 (31), so each lead has
            // 188 pointers in one unbroken run.
            const int offset = b < 0x7F ? 0x40 : 0x41;
            const int leadOffset = l < 0xA0 ? 0x81 : 0xC1;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC))
                pointer = (l - leadOffset) * 188 + b - offset;
            // These pointers map straight to private-use characters without the index: F0 40 is 47
            // * 188 = 8836, so U+E000, and F9 FC is 10715, so U+E757.
            if (pointer >= 8836 && pointer <= 10715) {
                append(out, 0xE000 - 8836 + pointer);
                continue;
            }
            if (pointer >= 0 && jis0208.contains(uint(pointer))) {
                append(out, jis0208.value(uint(pointer)));
                continue;
            }
            // An ASCII trail byte is read again as itself; any other is swallowed by the error.
            if (b <= 0x7F)
                q.prepend(1);
            out += QChar(0xFFFD);
            continue;
        }
        if (b <= 0x80)
            out += QChar(b);
        else if (b >= 0xA1 && b <= 0xDF)
            out += QChar(0xFF61 - 0xA1 + b);
        else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            lead = b;
        else
            out += QChar(0xFFFD);
    }
}

inline QString
eucJp(QByteArrayView bytes, const QMap<uint, uint> &jis0208, const QMap<uint, uint> &jis0212)
{
    Queue q(bytes);
    QString out;
    int lead = 0;
    bool jis0212Flag = false;
    for (;;) {
        const int b = q.read();
        if (b == Queue::kEnd) {
            if (lead != 0)
                out += QChar(0xFFFD);
            return out;
        }
        if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
            lead = 0;
            out += QChar(0xFF61 - 0xA1 + b);
            continue;
        }
        // The first of three bytes only chooses the index: the second becomes the lead, and the
        // flag lasts until the third is read.
        if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
            jis0212Flag = true;
            lead = b;
            continue;
        }
        if (lead != 0) {
            const int l = lead;
            lead = 0;
            uint codePoint = 0;
            if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
                // Rows of 94: A4 A2 gives 3 * 94 + 1 = 283.
                const uint pointer = uint((l - 0xA1) * 94 + b - 0xA1);
                codePoint = (jis0212Flag ? jis0212 : jis0208).value(pointer, 0);
            }
            // Cleared on success and error alike, or the next two-byte character would be looked
            // up in the wrong index.
            jis0212Flag = false;
            // 0 stands both for a pair out of range and for a pointer the index lacks.
            if (codePoint != 0) {
                append(out, codePoint);
                continue;
            }
            if (b <= 0x7F)
                q.prepend(1);
            out += QChar(0xFFFD);
            continue;
        }
        if (b <= 0x7F)
            out += QChar(b);
        else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
            lead = b;
        else
            out += QChar(0xFFFD);
    }
}

} // namespace ReferenceDecoders
