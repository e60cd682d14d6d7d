// SPDX-License-Identifier: MIT
// Df::HtmlToText with the pump the main window gives it: it looks at the clock every 1024
// iterations and lets window events through every 10 ms. Read against BM_HtmlToText_NoOpPump of
// html_to_text_bench, on the same pages.
#include "BenchPage.h"
#include "base/ProgramEnd.h"
#include "widgets/ThrottledEventPump.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_HtmlToText_ThrottledPump(benchmark::State &state)
{
    const ProgramEnd end;
    ThrottledEventPump pump(end);
    BenchPage::convertPage(state, pump);
}

BENCHMARK(BM_HtmlToText_ThrottledPump)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The pump processes events, which needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
