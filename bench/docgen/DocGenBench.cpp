// Documents per second for the pattern document of a large action: 2,000 tasks and 500 items,
// 20 of the tasks requesting other actions (each with tasks and items of its own). Goal: under
// 20 ms per document, so the window can regenerate on every activation without a visible pause.
// The counter ratio_to_goal is the measured rate divided by 50 documents per second.

#include "LargeAction.h"
#include "library/Documentor.h"
#include "platform/process/Signals.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr double kGoal = 50; // documents per second: 20 ms each
// Made in main and released there, while the application (which deletes projects) still lives.
vv::bench::LargeAction *fixture = nullptr;

void BM_GenerateDocument(benchmark::State &state) {
    vv::Documentor documentor;
    std::size_t size = 0;
    {
        vv::bench::QuietStdout quiet;
        for (auto _ : state) {
            QString document = documentor.generateMarkdown(true, fixture->project, fixture->main);
            size = static_cast<std::size_t>(document.size());
            benchmark::DoNotOptimize(document);
        }
    }
    state.counters["documents_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio_to_goal"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kGoal, benchmark::Counter::kIsRate);
    state.counters["chars"] = static_cast<double>(size);
    state.counters["items"] = static_cast<double>(documentor.documentedItems().size());
}
BENCHMARK(BM_GenerateDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    benchmark::Initialize(&argc, argv);
    auto made = std::make_unique<vv::bench::LargeAction>();
    fixture = made.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    made.reset();
    QCoreApplication::processEvents();
    return 0;
}
