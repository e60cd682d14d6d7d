// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// The file text encoding: the "user's ANSI code page" in which list files, the output file and
// readme.txt hold their text. CP932 (windows-31j) by default; the environment variable
// MORVANE_CODEPAGE names another (UTF-8, EUC-JP, ...). Writing puts "?" for a character the code
// page cannot hold (for CP932: what neither Windows' table, best fit included, nor the JIS X 0208
// forms hold); reading never fails on a bad byte.
class TextCodec
{
public:
    // An unknown name gives an invalid codec; see isValid().
    explicit TextCodec(const QByteArray &name);

    // The process's codec: MORVANE_CODEPAGE when it names an encoding, CP932 otherwise (an
    // unknown name is reported once on standard error).
    static const TextCodec &fileText();

    bool isValid() const { return m_valid; }
    const QByteArray &name() const { return m_name; }

    QByteArray encode(QStringView text) const;
    // The same, adding to `replaced` how many characters became "?" because the code page
    // cannot hold them (a surrogate pair counts once, a lone surrogate once).
    QByteArray encode(QStringView text, qint64 &replaced) const;
    // The same bytes, written over the text's own buffer where every character takes no more
    // bytes than it has units × 2 (CP932), else kept in `spare`: the text is given up either
    // way, and the view lasts as long as text (or spare) does.
    QByteArrayView encodeOver(QString &text, QByteArray &spare, qint64 &replaced) const;
    QString decode(QByteArrayView bytes) const;

    // A file that a person may have written by hand (a list file, readme.txt): UTF-8 when it
    // starts with a UTF-8 byte-order mark (which is dropped) or is valid UTF-8 holding bytes
    // beyond ASCII, otherwise this encoding. Bytes that read both as UTF-8 and as nothing but
    // ASCII and half-width katakana here (CP932's single bytes A1 to DF, as a list this program
    // saved may hold them) stay in this encoding: a saved list reads back as it was saved.
    QString decodeFileText(QByteArrayView bytes) const;

    static constexpr const char *kDefaultName = "windows-31j";

private:
    QString decode(QByteArrayView bytes, bool &clean) const;
    QByteArray encodeWhole(QStringView text, qint64 &replaced) const;
    QByteArray encodeSlowly(QStringView text, qint64 &replaced) const;
    QByteArray encodeAsciiRunsDirectly(QStringView text, qint64 &replaced) const;
    QByteArray encodeByCharacter(QStringView text, qint64 &replaced) const;

    QByteArray m_name;
    bool m_valid = false;
    // Code page 932 is written and read by the program's own tables (base/Cp932Writer,
    // base/Decoders), as Windows writes it and browsers read it; other code pages by Qt's
    // converters.
    bool m_cp932 = false;
    // No byte depends on what came before in this encoding, and the ASCII characters marked
    // here are the same one byte: long stretches of them are copied, not handed to the
    // converter.
    bool m_asciiTransparent = false;
    std::array<bool, 128> m_sameByte{};
    // Each character on its own is the same bytes as within any text (a code page with one to
    // three bytes a character, not UTF-8, which Qt converts faster itself): characters are
    // looked up, each asked of the converter once.
    bool m_byCharacter = false;
    // Printable ASCII, TAB, LF and CR are all the same byte: blocks of them are copied at once.
    bool m_blockAscii = false;
};
