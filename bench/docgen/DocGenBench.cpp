// The pattern document of a large action, at two sizes: 2,000 tasks (500 items, 20 tasks
// requesting other actions, each with tasks and items of its own) and ten times that. Goals:
// under 20 ms per document of 2,000 tasks, so the window can regenerate on every activation
// without a visible pause, and a document ten times as large in at most 11 times the time (the
// work grows with the tasks, not faster). The counter ratio_to_goal is the measured rate divided by
// 50 documents per second; s_per_task and faults_per_doc are the work per unit.
//
// After the runs one line per size and the ratio of the sizes, in wall-clock and in processor
// time, with the load average: on a busy machine, trust the processor time. The runs above are
// seconds apart, and on a busy machine their ratio moves with the load between them; so the sizes
// are measured once more in turns (ten documents of 2,000 tasks, then one of 20,000, again and
// again), each turn's processor time added to its size: a change of load weighs on both alike.

#include "LargeAction.h"
#include "library/Documentor.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <time.h>

namespace {

constexpr double kGoal = 50;      // documents of 2,000 tasks per second: 20 ms each
constexpr double kRatioGoal = 11; // 20,000 tasks against 2,000
constexpr int kSmall = vv::bench::kTasks;
constexpr int kLarge = 10 * vv::bench::kTasks;

// Made in main and released there, while the application (which deletes projects) still lives.
std::map<int, std::unique_ptr<vv::bench::LargeAction>> fixtures;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void BM_GenerateDocument(benchmark::State &state) {
    const int tasks = static_cast<int>(state.range(0));
    vv::bench::LargeAction &fixture = *fixtures.at(tasks);
    vv::Documentor documentor;
    std::size_t size = 0;
    long faults = 0;
    {
        vv::bench::QuietStdout quiet;
        const long before = minorFaults();
        for (auto _ : state) {
            QString document = documentor.generateMarkdown(true, fixture.project, fixture.main);
            size = static_cast<std::size_t>(document.size());
            benchmark::DoNotOptimize(document);
        }
        faults = minorFaults() - before;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["documents_per_s"] = benchmark::Counter(rounds, benchmark::Counter::kIsRate);
    state.counters["ratio_to_goal"] = benchmark::Counter(
        rounds / kGoal * (static_cast<double>(tasks) / kSmall), benchmark::Counter::kIsRate);
    // Seconds per task: shown with its SI prefix (2.5u is 2.5 microseconds).
    state.counters["s_per_task"] = benchmark::Counter(
        rounds * tasks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["faults_per_doc"] = static_cast<double>(faults) / rounds;
    state.counters["chars"] = static_cast<double>(size);
    state.counters["items"] = static_cast<double>(documentor.documentedItems().size());
}
BENCHMARK(BM_GenerateDocument)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// Keeps each size's time per document beside the console's lines, for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0, cpu = 0; // seconds per document
    };
    std::map<int, Times> times;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double rounds = static_cast<double>(run.iterations);
            const int tasks = std::atoi(run.run_name.args.c_str());
            times[tasks] = {run.real_accumulated_time / rounds, run.cpu_accumulated_time / rounds};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Processor seconds per document of each size, measured in turns for at least `seconds`.
std::map<int, double> inTurns(double seconds) {
    vv::Documentor documentor;
    std::map<int, double> cpu;
    std::map<int, int> documents;
    const int repeats[] = {kLarge / kSmall, 1};
    const double start = threadCpuSeconds();
    vv::bench::QuietStdout quiet;
    while (threadCpuSeconds() - start < seconds) {
        int turn = 0;
        for (int tasks : {kSmall, kLarge}) {
            vv::bench::LargeAction &fixture = *fixtures.at(tasks);
            const double before = threadCpuSeconds();
            for (int i = 0; i < repeats[turn]; ++i) {
                QString document = documentor.generateMarkdown(true, fixture.project, fixture.main);
                benchmark::DoNotOptimize(document);
            }
            cpu[tasks] += threadCpuSeconds() - before;
            documents[tasks] += repeats[turn++];
        }
    }
    for (auto &[tasks, total] : cpu)
        total /= documents[tasks];
    return cpu;
}

void printSummary(const RatioReporter &reporter) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    for (const auto &[tasks, t] : reporter.times)
        std::printf("%6d tasks: %8.2f ms per document, %8.2f ms processor time (%.2f us per "
                    "task)\n",
                    tasks, t.real * 1e3, t.cpu * 1e3, t.cpu * 1e6 / tasks);
    const auto small = reporter.times.find(kSmall);
    const auto large = reporter.times.find(kLarge);
    if (small != reporter.times.end() && large != reporter.times.end())
        std::printf("%d against %d tasks: %.2f x the time, %.2f x the processor time (goal at "
                    "most %.0f x)\n",
                    kLarge, kSmall, large->second.real / small->second.real,
                    large->second.cpu / small->second.cpu, kRatioGoal);
    const std::map<int, double> turns = inTurns(4);
    std::printf("in turns: %.2f ms processor time per document of %d tasks (%.2f us per task), "
                "%.2f ms of %d (%.2f us per task): %.2f x the processor time (goal at most %.0f "
                "x)\n",
                turns.at(kSmall) * 1e3, kSmall, turns.at(kSmall) * 1e6 / kSmall,
                turns.at(kLarge) * 1e3, kLarge, turns.at(kLarge) * 1e6 / kLarge,
                turns.at(kLarge) / turns.at(kSmall), kRatioGoal);
    getloadavg(load, 3);
    std::printf("load average %.1f %.1f %.1f on %u cores\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    benchmark::Initialize(&argc, argv);
    for (int tasks : {kSmall, kLarge})
        fixtures[tasks] = std::make_unique<vv::bench::LargeAction>(tasks);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter);
    fixtures.clear();
    QCoreApplication::processEvents();
    return 0;
}
