// SPDX-License-Identifier: MIT
// Page decoding and CP932 writing of 10 MB pages (what convert takes) and of 100 KB pages (what a
// run takes, over and over, in memory that stays in the caches), against copying the same bytes:
// three shapes of page (dense Japanese text, markup-heavy, mostly ASCII), each in UTF-8,
// Shift_JIS and EUC-JP. The argument is the page's size in bytes.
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

enum Shape { Dense, Markup, Ascii };

// About pageBytes of UTF-8 in the shape, the same at every run.
QString makeText(Shape shape, qsizetype pageBytes)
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
    return piece.repeated(int(pageBytes / piece.toUtf8().size()) + 1);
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
    const QByteArray body = encoded(encoding, makeText(shape, state.range(0)));
    const QByteArray contentType = QByteArray("text/html; charset=") + encoding;
    for (auto _ : state) {
        QString text = PageDecoder::decode(body, contentType);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void writeCp932(benchmark::State &state, Shape shape)
{
    const QString text = makeText(shape, state.range(0));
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
    const QByteArray body = makeText(shape, state.range(0)).toUtf8();
    for (auto _ : state) {
        QByteArray copy(body.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), body.constData(), size_t(body.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void pageSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10 * 1000 * 1000)->Arg(100 * 1000)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(copyPage, dense, Dense)->Apply(pageSizes);
BENCHMARK_CAPTURE(copyPage, markup, Markup)->Apply(pageSizes);
BENCHMARK_CAPTURE(copyPage, ascii, Ascii)->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, dense_utf8, Dense, "utf-8")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, dense_shift_jis, Dense, "shift_jis")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, dense_euc_jp, Dense, "euc-jp")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, markup_utf8, Markup, "utf-8")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, markup_shift_jis, Markup, "shift_jis")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, markup_euc_jp, Markup, "euc-jp")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, ascii_utf8, Ascii, "utf-8")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, ascii_shift_jis, Ascii, "shift_jis")->Apply(pageSizes);
BENCHMARK_CAPTURE(decodePage, ascii_euc_jp, Ascii, "euc-jp")->Apply(pageSizes);
BENCHMARK_CAPTURE(writeCp932, dense, Dense)->Apply(pageSizes);
BENCHMARK_CAPTURE(writeCp932, markup, Markup)->Apply(pageSizes);
BENCHMARK_CAPTURE(writeCp932, ascii, Ascii)->Apply(pageSizes);

BENCHMARK_MAIN();
