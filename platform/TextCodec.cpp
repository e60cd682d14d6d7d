#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>

TextCodec::TextCodec(const QByteArray &name)
    : m_name(name)
{
    m_valid = !name.isEmpty() && QStringEncoder(name.constData()).isValid()
              && QStringDecoder(name.constData()).isValid();
}

const TextCodec &TextCodec::fileText()
{
    static const TextCodec codec = [] {
        const QByteArray wanted = qgetenv("MORVANE_CODEPAGE").trimmed();
        if (!wanted.isEmpty()) {
            TextCodec chosen(wanted);
            if (chosen.isValid())
                return chosen;
            std::fprintf(stderr,
                         "morvane: MORVANE_CODEPAGE=%s is not a known encoding; using %s\n",
                         wanted.constData(),
                         kDefaultName);
        }
        return TextCodec(kDefaultName);
    }();
    return codec;
}

QByteArray TextCodec::encode(QStringView text) const
{
    // Stateless: a text that ends in half a surrogate pair must not keep that half back for a
    // next call that never comes; it is a character the code page cannot hold.
    QStringEncoder encoder(m_name.constData(), QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    return encodeSlowly(text);
}

// The converter puts its own substitution bytes for a character that the code page lacks; the
// program writes "?" there instead. Chunks without such a character are encoded whole.
QByteArray TextCodec::encodeSlowly(QStringView text) const
{
    constexpr qsizetype kChunk = 256;
    QByteArray out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = std::min(pos + kChunk, text.size());
        // Never split a surrogate pair between two chunks.
        if (end < text.size() && text[end - 1].isHighSurrogate())
            ++end;
        const QStringView chunk = text.sliced(pos, end - pos);
        QStringEncoder encoder(m_name.constData(), QStringConverter::Flag::Stateless);
        QByteArray encoded = encoder.encode(chunk);
        if (!encoder.hasError()) {
            out += encoded;
        } else {
            for (qsizetype i = 0; i < chunk.size();) {
                const qsizetype len = (chunk[i].isHighSurrogate() && i + 1 < chunk.size()
                                       && chunk[i + 1].isLowSurrogate())
                                          ? 2
                                          : 1;
                QStringEncoder one(m_name.constData(), QStringConverter::Flag::Stateless);
                const QByteArray piece = one.encode(chunk.sliced(i, len));
                out += one.hasError() ? QByteArray("?") : piece;
                i += len;
            }
        }
        pos = end;
    }
    return out;
}

QString TextCodec::decode(QByteArrayView bytes) const
{
    // Stateless: a sequence cut off at the end still gives a replacement character.
    QStringDecoder decoder(m_name.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}
