// SPDX-License-Identifier: MIT
// Df::HtmlToText on generated pages of about 1 and 10 million UTF-16 code units (BenchPage.h),
// against a plain copy of the same text, with a pump that lets nothing through: the conversion
// alone, as the headless tool runs it.
#include "BenchPage.h"
#include "base/EventPump.h"
#include "run/Df.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

class NoOpPump : public EventPump
{
public:
    void DoEvents() override {}
    void DoEventsFor(qint64) override {}
};

void BM_HtmlToText_NoOpPump(benchmark::State &state)
{
    NoOpPump pump;
    BenchPage::convertPage(state, pump);
}

// One plain copy of the same page, the yardstick for the conversion: it allocates a buffer of the
// page's size and copies every unit into it, as the conversion's first pass at least does. Read
// the ratio BM_HtmlToText_NoOpPump / BM_CopyText off one run.
void BM_CopyText(benchmark::State &state)
{
    const QString page = BenchPage::makePage(state.range(0));
    for (auto _ : state) {
        const QString copy(page.constData(), page.size());
        benchmark::DoNotOptimize(copy.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * page.size()
                            * static_cast<std::int64_t>(sizeof(QChar)));
    state.counters["page_units"] = static_cast<double>(page.size());
}

// Pages that are one long run of what the passes remove: each pass must still stay linear when
// nearly every step is a removal.
void BM_HtmlToText_Runs(benchmark::State &state)
{
    static const char16_t *const kPatterns[] = {u" ", u"\r\n", u"\n", u"<>", u"\t"};
    const QString pattern = QString::fromUtf16(kPatterns[state.range(0)]);
    const QString page = pattern.repeated(10'000'000 / pattern.size());
    NoOpPump pump;
    for (auto _ : state) {
        const QString text = Df::HtmlToText(page, pump);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * page.size()
                            * static_cast<std::int64_t>(sizeof(QChar)));
    static const char *const kNames[] = {"blanks", "CR LF", "LF", "<>", "TAB"};
    state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_HtmlToText_NoOpPump)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CopyText)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HtmlToText_Runs)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
