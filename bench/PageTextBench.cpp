// SPDX-License-Identifier: MIT
// The reader's text modes on real pages, beside the six passes on the same pages: every page of
// the marked article set (../shared/extraction-dev/html/*.html.gz from the repository, or the
// folder MORVANE_PAGE_SET names) converted once per iteration, in one process. Skipped when the
// set is not there. Read pages/s off each line, and the ratio article / six passes off two.
#include "base/EventPump.h"
#include "run/Df.h"
#include "text/PageText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>

namespace {

class NoOpPump : public EventPump
{
public:
    void DoEvents() override {}
    void DoEventsFor(qint64) override {}
};

QByteArray gunzip(const QString &path)
{
    QByteArray bytes;
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!in)
        return bytes;
    char buffer[65536];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    gzclose(in);
    return bytes;
}

const QList<QString> &pageSet()
{
    static const QList<QString> pages = [] {
        QString folder = qEnvironmentVariable("MORVANE_PAGE_SET");
        if (folder.isEmpty())
            folder = QStringLiteral(MORVANE_SOURCE_DIR "/../shared/extraction-dev/html");
        QList<QString> read;
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.html.gz")}, QDir::Files))
            read.append(QString::fromUtf8(gunzip(dir.filePath(name))));
        return read;
    }();
    return pages;
}

template<typename Convert> void convertSet(benchmark::State &state, Convert convert)
{
    const QList<QString> &pages = pageSet();
    if (pages.isEmpty()) {
        state.SkipWithError("the page set is not there (MORVANE_PAGE_SET)");
        return;
    }
    std::int64_t units = 0;
    for (const QString &page : pages)
        units += page.size();
    for (auto _ : state) {
        for (const QString &page : pages) {
            const QString text = convert(page);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * pages.size());
    state.SetBytesProcessed(state.iterations() * units * static_cast<std::int64_t>(sizeof(QChar)));
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations() * pages.size()),
                                                   benchmark::Counter::kIsRate);
}

void BM_SixPasses(benchmark::State &state)
{
    NoOpPump pump;
    convertSet(state, [&](const QString &page) { return Df::HtmlToText(page, pump); });
}

void BM_FullText(benchmark::State &state)
{
    convertSet(state, [](const QString &page) { return PageText::fullText(page); });
}

void BM_ArticleText(benchmark::State &state)
{
    convertSet(state, [](const QString &page) { return PageText::articleText(page); });
}

BENCHMARK(BM_SixPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArticleText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
