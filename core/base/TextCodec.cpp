// SPDX-License-Identifier: MIT
#include "base/TextCodec.h"

#include "base/Cp932Writer.h"
#include "base/Decoders.h"
#include "base/HugePages.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The names of code page 932. Shift_JIS is among them: browsers read it as CP932, and Windows
// has no other Shift_JIS to write.
bool isCp932(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    static const char *const kNames[] = {"windows-31j",
                                         "cp932",
                                         "ms932",
                                         "x-ms-cp932",
                                         "shift_jis",
                                         "shift-jis",
                                         "sjis",
                                         "x-sjis",
                                         "ms_kanji",
                                         "csshiftjis"};
    return std::any_of(
        std::begin(kNames), std::end(kNames), [&n](const char *known) { return n == known; });
}

// Encodings in which every character is encoded on its own, whatever came before (no shift
// states as in ISO-2022-JP, no byte-order mark as in UTF-16).
bool isStatelessFamily(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    static const char *const kNames[] = {"windows-31j",
                                         "cp932",
                                         "ms932",
                                         "shift_jis",
                                         "shift-jis",
                                         "sjis",
                                         "euc-jp",
                                         "eucjp",
                                         "utf-8",
                                         "utf8"};
    for (const char *known : kNames) {
        if (n == known)
            return true;
    }
    return n.startsWith("windows-125") || n.startsWith("iso-8859-");
}

// A stretch of ASCII at least this long is copied directly; shorter ones stay with the
// characters around them, so the converter is not called for every blank between two words.
constexpr qsizetype kMinAsciiRun = 32;

// Opening a converter means looking its name up in the converter's tables, which costs more
// than converting a short piece of text; each thread keeps the last one it used.
QByteArray encodeStatelessly(const QByteArray &name, QStringView text, bool &error)
{
    struct Cached
    {
        QByteArray name;
        std::optional<QStringEncoder> encoder;
    };
    thread_local Cached cached;
    if (!cached.encoder || cached.name != name) {
        cached.encoder.emplace(name.constData(), QStringConverter::Flag::Stateless);
        cached.name = name;
    }
    QByteArray bytes = cached.encoder->encode(text);
    error = cached.encoder->hasError();
    // An encoder that has met a character it cannot hold keeps saying so; the next text gets
    // a new one.
    if (error)
        cached.encoder.reset();
    return bytes;
}

} // namespace

TextCodec::TextCodec(const QByteArray &name)
    : m_name(name)
    , m_cp932(isCp932(name))
{
    if (m_cp932) {
        m_valid = true;
        return;
    }
    m_valid = !name.isEmpty() && QStringEncoder(name.constData()).isValid()
              && QStringDecoder(name.constData()).isValid();
    if (m_valid && isStatelessFamily(name)) {
        QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
        for (char16_t c = 0; c < 0x80; ++c) {
            const QByteArray bytes = encoder.encode(QStringView(&c, 1));
            m_sameByte[c] = bytes.size() == 1 && bytes[0] == char(c);
            m_asciiTransparent = m_asciiTransparent || m_sameByte[c];
        }
        const QByteArray lower = name.toLower();
        m_byCharacter = lower != "utf-8" && lower != "utf8";
        m_blockAscii = m_sameByte['\t'] && m_sameByte['\n'] && m_sameByte['\r'];
        for (char16_t c = 0x20; c < 0x7F; ++c)
            m_blockAscii = m_blockAscii && m_sameByte[c];
    }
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
    qint64 replaced = 0;
    return encode(text, replaced);
}

QByteArray TextCodec::encode(QStringView text, qint64 &replaced) const
{
    if (m_cp932)
        return Cp932Writer::encode(text, replaced);
    if (m_byCharacter)
        return encodeByCharacter(text, replaced);
    return m_asciiTransparent ? encodeAsciiRunsDirectly(text, replaced)
                              : encodeWhole(text, replaced);
}

QByteArrayView TextCodec::encodeOver(QString &text, QByteArray &spare, qint64 &replaced) const
{
    if (!m_cp932) {
        spare = encode(text, replaced);
        text = QString();
        return spare;
    }
    char *const bytes = reinterpret_cast<char *>(text.data());
    return {bytes, Cp932Writer::encodeInto(text, bytes, replaced)};
}

namespace {

// The bytes of every character of the basic plane that a thread has written in one encoding,
// each asked of the converter the first time it comes: the byte count in the low two bits, the
// bytes from bit 8 up, and kReplaced set when the code page lacks it and the byte is "?";
// kUnknown for a character not asked yet, kNoBytes for one that gives none.
// A character of more than three bytes is not kept (kUnknown): it is asked every time.
class CharacterBytes
{
public:
    static constexpr quint32 kUnknown = 0;
    static constexpr quint32 kNoBytes = 4;
    static constexpr quint32 kReplaced = 8;
    static constexpr int kReplacedShift = 3;

    static CharacterBytes &of(const QByteArray &name)
    {
        thread_local std::vector<std::pair<QByteArray, std::unique_ptr<CharacterBytes>>> tables;
        for (auto &[tableName, table] : tables) {
            if (tableName == name)
                return *table;
        }
        tables.emplace_back(name, std::make_unique<CharacterBytes>(name));
        return *tables.back().second;
    }

    explicit CharacterBytes(const QByteArray &name)
        : m_name(name)
        , m_entries(0x10000, kUnknown)
    {}

    // Every entry, kUnknown for those not asked yet; the table never moves.
    const quint32 *entries() const { return m_entries.data(); }

    quint32 entry(char16_t c)
    {
        const quint32 e = m_entries[c];
        return e != kUnknown ? e : (m_entries[c] = ask(c));
    }

private:
    quint32 ask(char16_t c) const
    {
        bool missing = false;
        QByteArray bytes = encodeStatelessly(m_name, QStringView(&c, 1), missing);
        if (missing)
            bytes = QByteArrayLiteral("?");
        if (bytes.isEmpty())
            return kNoBytes;
        if (bytes.size() > 3)
            return kUnknown;
        quint32 e = quint32(bytes.size()) | (missing ? kReplaced : 0);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            e |= quint32(quint8(bytes[i])) << (8 * (i + 1));
        return e;
    }

    QByteArray m_name;
    std::vector<quint32> m_entries;
};

// The first units of eight, as bytes, while they are printable ASCII, TAB, LF or CR: packed and
// stored whole, and only those before the first other unit count (the caller leaves room for
// eight bytes). The number that count; 0 where the first unit is none of those, or without SSE2.
inline qsizetype copyAsciiBlock(const char16_t *from, char *to)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    // Compared as signed: a unit from U+8000 up is below 0x20.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1F)),
                                            _mm_cmplt_epi16(units, _mm_set1_epi16(0x7F)));
    const __m128i control = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\t')),
                                                      _mm_cmpeq_epi16(units, _mm_set1_epi16('\n'))),
                                         _mm_cmpeq_epi16(units, _mm_set1_epi16('\r')));
    const unsigned copied = unsigned(_mm_movemask_epi8(_mm_or_si128(printable, control)));
    if ((copied & 1) == 0)
        return 0;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(units, units));
    return std::countr_one(copied) / 2;
#else
    (void)from;
    (void)to;
    return 0;
#endif
}

// The characters from `from` on that are all in the table (none ASCII, none a surrogate), their
// bytes written at `to`, which moves past them; the characters made "?" are added to replaced.
// Returns where the run ends: `from` itself when the first character is not in the table.
inline qsizetype copyTableRun(const quint32 *entries,
                              const char16_t *data,
                              qsizetype from,
                              qsizetype size,
                              char *&to,
                              qint64 &replaced)
{
    qsizetype k = from;
    char *q = to;
    qint64 missing = 0;
    for (; k < size; ++k) {
        const char16_t u = data[k];
        if (u < 0x80 || QChar::isSurrogate(u))
            break;
        const quint32 e = entries[u];
        if (e == CharacterBytes::kUnknown)
            break;
        q[0] = char(e >> 8);
        q[1] = char(e >> 16);
        q[2] = char(e >> 24);
        q += e & 3; // none for kNoBytes
        missing += (e >> CharacterBytes::kReplacedShift) & 1;
    }
    if (k > from) {
        to = q;
        replaced += missing;
    }
    return k;
}

} // namespace

QByteArray TextCodec::encodeByCharacter(QStringView text, qint64 &replaced) const
{
    CharacterBytes &table = CharacterBytes::of(m_name);
    const quint32 *const entries = table.entries();
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    // Three bytes a character at most (every entry is stored as three, the count says how many
    // stay), but for the few that go to the converter whole.
    constexpr qsizetype kSlack = 4;
    QByteArray out(size * 3 + kSlack, Qt::Uninitialized);
    char *begin = out.data();
    adviseHugePages(begin, size_t(out.size()));
    char *p = begin;
    const std::array<bool, 128> sameByte = m_sameByte;
    for (qsizetype i = 0; i < size;) {
        const char16_t c = data[i];
        if (c < 0x80) {
            if (m_blockAscii && size - i >= 8) {
                if (const qsizetype n = copyAsciiBlock(data + i, p)) {
                    p += n;
                    i += n;
                    continue;
                }
            }
            if (sameByte[c]) {
                *p++ = char(c);
                ++i;
                continue;
            }
        } else if (!QChar::isSurrogate(c)) {
            // A run of characters already in the table, as Japanese text mostly is.
            if (const qsizetype k = copyTableRun(entries, data, i, size, p, replaced); k > i) {
                i = k;
                continue;
            }
        }
        quint32 e = CharacterBytes::kUnknown;
        qsizetype len = 1;
        if (QChar::isSurrogate(c)) {
            // A pair, or half of one, goes to the converter as a whole ("?" where it has no bytes).
            if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1]))
                len = 2;
        } else {
            e = table.entry(c);
        }
        if (e == CharacterBytes::kUnknown) {
            const QByteArray bytes = encodeWhole(text.sliced(i, len), replaced);
            const qsizetype done = p - begin;
            const qsizetype needed = done + bytes.size() + (size - i - len) * 3 + kSlack;
            if (needed > out.size()) {
                out.resize(needed);
                begin = out.data();
                p = begin + done;
            }
            std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            p += bytes.size();
        } else if (e != CharacterBytes::kNoBytes) {
            p[0] = char(e >> 8);
            p[1] = char(e >> 16);
            p[2] = char(e >> 24);
            p += e & 3;
            replaced += (e >> CharacterBytes::kReplacedShift) & 1;
        }
        i += len;
    }
    out.truncate(p - begin);
    return out;
}

// Pages are mostly ASCII between their Japanese text; converting it character by character
// through the code page's tables would cost more than all the rest of writing the file.
QByteArray TextCodec::encodeAsciiRunsDirectly(QStringView text, qint64 &replaced) const
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    const auto copied = [this](char16_t c) {
        return c < 0x80 && m_sameByte[c];
    };
    QByteArray out;
    out.reserve(size + size / 2);
    qsizetype pos = 0; // everything before it is in `out`
    qsizetype i = 0;
    while (i < size) {
        if (!copied(data[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && copied(data[end]))
            ++end;
        if (end - i >= kMinAsciiRun || end == size) {
            if (i > pos)
                out += encodeWhole(text.sliced(pos, i - pos), replaced);
            const qsizetype start = out.size();
            out.resize(start + (end - i));
            char *dst = out.data() + start;
            for (qsizetype k = i; k < end; ++k)
                dst[k - i] = char(data[k]);
            pos = end;
        }
        i = end;
    }
    if (pos < size)
        out += encodeWhole(text.sliced(pos), replaced);
    return out;
}

QByteArray TextCodec::encodeWhole(QStringView text, qint64 &replaced) const
{
    // Stateless: a text that ends in half a surrogate pair must not keep that half back for a
    // next call that never comes; it is a character the code page cannot hold.
    bool error = false;
    QByteArray bytes = encodeStatelessly(m_name, text, error);
    if (!error)
        return bytes;
    return encodeSlowly(text, replaced);
}

// The converter puts its own substitution bytes for a character that the code page lacks; the
// program writes "?" there instead. Chunks without such a character are encoded whole.
QByteArray TextCodec::encodeSlowly(QStringView text, qint64 &replaced) const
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
        bool error = false;
        QByteArray encoded = encodeStatelessly(m_name, chunk, error);
        if (!error) {
            out += encoded;
        } else {
            for (qsizetype i = 0; i < chunk.size();) {
                const qsizetype len = (chunk[i].isHighSurrogate() && i + 1 < chunk.size()
                                       && chunk[i + 1].isLowSurrogate())
                                          ? 2
                                          : 1;
                bool missing = false;
                const QByteArray piece = encodeStatelessly(m_name, chunk.sliced(i, len), missing);
                out += missing ? QByteArray("?") : piece;
                replaced += missing ? 1 : 0;
                i += len;
            }
        }
        pos = end;
    }
    return out;
}

QString TextCodec::decode(QByteArrayView bytes) const
{
    bool clean = true;
    return decode(bytes, clean);
}

QString TextCodec::decode(QByteArrayView bytes, bool &clean) const
{
    if (m_cp932)
        return Decoders::cp932(bytes, clean);
    // Stateless: a sequence cut off at the end still gives a replacement character.
    QStringDecoder decoder(m_name.constData(), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    clean = !decoder.hasError();
    return text;
}

QString TextCodec::decodeFileText(QByteArrayView bytes) const
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    const bool beyondAscii
        = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
    if (!beyondAscii || !bytes.isValidUtf8())
        return decode(bytes);
    // Valid UTF-8 made of ASCII and the bytes C2 to DF, each followed by one of A1 to BF, is
    // also ASCII and half-width katakana in CP932 (ｱ is B1): such a file stays in this encoding
    // when this encoding reads every byte of it so, cleanly.
    bool clean = true;
    const QString here = decode(bytes, clean);
    const bool halfWidthOnly
        = clean && std::all_of(here.begin(), here.end(), [](QChar c) {
              return c.unicode() < 0x80 || (c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F);
          });
    return halfWidthOnly ? here : QString::fromUtf8(bytes);
}
