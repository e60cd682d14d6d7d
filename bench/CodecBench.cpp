// SPDX-License-Identifier: MIT
// Page decoding and CP932 writing of 10 MB pages, against copying the same bytes: three shapes of
// page (dense Japanese text, markup-heavy, mostly ASCII), each in UTF-8, Shift_JIS and EUC-JP.
//   codec_bench [--benchmark_filter=...]
#include "base/TextCodec.h"
#include "fetch/PageDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kPageBytes = 10 * 1000 * 1000;

enum Shape { Dense, Markup, Ascii };

// About kPageBytes of UTF-8 in the shape, the same at every run.
QString makeText(Shape shape)
{
    const QString japanese = QStringLiteral(
        "今日は朝から雨が降っていましたが、午後には晴れました。東京都内の図書館で、古い地図の展示"
        "会が開かれています。ひらがなとカタカナと漢字がまざった文章です。");
    const QString markup = QStringLiteral("<div class=\"entry\" id=\"e12\" style=\"padding: "
                                          "4px;\"><a href=\"/news/2024/12/01.html\">");
    const QString ascii = QStringLiteral(
        "The quick brown fox jumps over the lazy dog, again and again, in plain ASCII text.\r\n");
    QString piece;
    switch (shape) {
    case Dense:
        piece = japanese + QStringLiteral("\r\n");
        break;
    case Markup:
        piece = markup + japanese.left(12) + QStringLiteral("</a></div>\r\n") + markup;
        break;
    case Ascii:
        piece = ascii.repeated(8) + japanese.left(8);
        break;
    }
    return piece.repeated(int(kPageBytes / piece.toUtf8().size()) + 1);
}

QByteArray encoded(const char *encoding, const QString &text)
{
    if (std::strcmp(encoding, "utf-8") == 0)
        return text.toUtf8();
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

void decodePage(benchmark::State &state, Shape shape, const char *encoding)
{
    const QByteArray body = encoded(encoding, makeText(shape));
    const QByteArray contentType = QByteArray("text/html; charset=") + encoding;
    for (auto _ : state) {
        QString text = PageDecoder::decode(body, contentType);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void writeCp932(benchmark::State &state, Shape shape)
{
    const QString text = makeText(shape);
    const TextCodec codec(TextCodec::kDefaultName);
    for (auto _ : state) {
        qint64 replaced = 0;
        QByteArray bytes = codec.encode(text, replaced);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

// The floor: the page's bytes copied into a buffer of their own, as reading them does.
void copyPage(benchmark::State &state, Shape shape)
{
    const QByteArray body = makeText(shape).toUtf8();
    for (auto _ : state) {
        QByteArray copy(body.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), body.constData(), size_t(body.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

} // namespace

BENCHMARK_CAPTURE(copyPage, dense, Dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyPage, markup, Markup)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyPage, ascii, Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, dense_utf8, Dense, "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, dense_shift_jis, Dense, "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, dense_euc_jp, Dense, "euc-jp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, markup_utf8, Markup, "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, markup_shift_jis, Markup, "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, markup_euc_jp, Markup, "euc-jp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, ascii_utf8, Ascii, "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, ascii_shift_jis, Ascii, "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, ascii_euc_jp, Ascii, "euc-jp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeCp932, dense, Dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeCp932, markup, Markup)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeCp932, ascii, Ascii)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
