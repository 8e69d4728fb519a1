// The documentation window with the pattern document of a large action (2,000 tasks, 500 items,
// 20 nested requests; see LargeAction.h): the time from selecting the action to its documentation
// drawn in the window, against the goal of 150 ms, and the time until the whole document (rather
// than its first screens) is in the window. Each round first selects a small action, so the text
// really changes. The counter ratio_to_goal is the first figure divided by 150 ms.
//
// Needs a display: tests/support/own-display build/bench/bench/docgen/bench_docwindow

#include "LargeAction.h"
#include "app/AppContext.h"
#include "app/DocumentorView.h"
#include "app/ui/MarkdownView.h"
#include "platform/process/Allocator.h"
#include "platform/process/Signals.h"
#include "support/FakeDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

constexpr double kGoalSeconds = 0.150;

vv::bench::LargeAction *fixture = nullptr;
vv::AppContext *context = nullptr;
vv::DocumentorView *window = nullptr;

// Selects the node in the project window's place and activates the documentation window, as the
// user does when going over to it.
void selectAndActivate(const vv::NodePtr &node) {
    context->selection.set(fixture->project, node);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
}

void waitUntilWhole() {
    while (window->view()->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_SelectToDocumentInWindow(benchmark::State &state) {
    vv::bench::QuietStdout quiet;
    double drawnSeconds = 0;
    double wholeSeconds = 0;
    for (auto _ : state) {
        selectAndActivate(fixture->nested);
        waitUntilWhole();
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        selectAndActivate(fixture->main);
        window->view()->viewport()->repaint(); // drawn now, not on the next turn
        const double drawn = timer.nsecsElapsed() / 1e9;
        drawnSeconds += drawn;
        waitUntilWhole();
        wholeSeconds += timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(drawn);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ms_to_first_screen"] = drawnSeconds / rounds * 1000;
    state.counters["ratio_to_goal"] = drawnSeconds / rounds / kGoalSeconds;
    state.counters["ms_to_whole_document"] = wholeSeconds / rounds * 1000;
    state.counters["chars"] = static_cast<double>(window->model().markdown().size());
}
BENCHMARK(BM_SelectToDocumentInWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: freed memory is kept for reuse up to a bound.
    vv::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    benchmark::Initialize(&argc, argv);
    auto made = std::make_unique<vv::bench::LargeAction>();
    fixture = made.get();
    auto madeContext = std::make_unique<vv::AppContext>(std::make_unique<vv::test::FakeDesktop>());
    context = madeContext.get();
    auto view = std::make_unique<vv::DocumentorView>(*context);
    window = view.get();
    view->resize(480, 600);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    view.reset();
    madeContext.reset();
    fixture = nullptr;
    made.reset();
    QCoreApplication::processEvents();
    return 0;
}
