// Building scene nodes with primitive geometries and text labels and measuring their bounding
// boxes, as the item preview does for every item. Goals: 50,000 primitive nodes/s and 5,000
// labels/s; each benchmark prints its rate and the ratio to its goal.
#include "platform/process/Signals.h"
#include "platform/sg/Node.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vv::sg;

namespace {

// Nodes built in each benchmark iteration; report() multiplies the iteration count by it to get
// the nodes counted.
constexpr int kNodes = 10000;

void report(benchmark::State &state, double goal) {
    // kIsRate divides this total by the elapsed time, so 5 iterations (50,000 nodes) in 0.8 s give
    // 62,500 nodes/s.
    const double nodes = static_cast<double>(state.iterations()) * kNodes;
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
    // A plain counter, read back by name in RatioReporter to divide the rate by.
    state.counters["goal"] = goal;
}

void BM_PrimitiveNodes(benchmark::State &state) {
    for (auto _ : state) {
        auto root = Node::make("root");
        for (int i = 0; i < kNodes; ++i) {
            std::shared_ptr<Geometry> g;
            // Even indices make boxes and odd ones spheres, and each index adds 1e-5 to the size,
            // so every geometry is slightly different.
            if (i % 2 == 0)
                g = Geometry::make(Box{0.1 + i * 1e-5, 0.2, 0.3, 0.01});
            else
                g = Geometry::make(Sphere{0.05 + i * 1e-5, 48});
            g->firstMaterial()->diffuse.contents = QColor(Qt::red);
            auto n = Node::make(g, QStringLiteral("Item.Geometry.Box"));
            n->setPosition({i * 0.01, 0, 0});
            n->setEulerAngles({0, i * 0.001, 0});
            root->addChild(n);
            // Measures each child's box as it is added; DoNotOptimize keeps the result from being
            // discarded.
            benchmark::DoNotOptimize(n->boundingBox());
        }
        benchmark::DoNotOptimize(root->boundingBox());
    }
    report(state, 50000);
}

void BM_TextLabels(benchmark::State &state) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    for (auto _ : state) {
        auto root = Node::make("root");
        for (int i = 0; i < kNodes; ++i) {
            auto g = Geometry::make(Text{QStringLiteral("Label %1").arg(i), font, 0.5, 0.02});
            auto n = Node::make(g, QStringLiteral("Text:"));
            // The box is taken before the pivot is set, and the pivot moves the label to its x and
            // z centre and its lowest y.
            const BoundingBox box = n->boundingBox();
            // The label builders centre the text on its box through the pivot.
            n->setPivot(Matrix4::translation({box.center().x, box.min.y, box.center().z}));
            root->addChild(n);
        }
        benchmark::DoNotOptimize(root->boundingBox());
    }
    report(state, 5000);
}

// Meshes are generated when first drawn; this is what a renderer pays once per label.
void BM_TextLabelMeshes(benchmark::State &state) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    for (auto _ : state) {
        for (int i = 0; i < kNodes; ++i) {
            // Builds a bare Geometry with no node, so only the mesh generation in mesh() is timed.
            const Geometry g(Text{QStringLiteral("Label %1").arg(i), font, 0.5, 0.02});
            benchmark::DoNotOptimize(g.mesh().positions.size());
        }
    }
    report(state, 5000);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The base table prints first, then one ratio line for each run that has both counters, e.g.
    // 62,500 / 50,000 gives 1.25.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const auto rate = r.counters.find("nodes/s");
            const auto goal = r.counters.find("goal");
            if (rate != r.counters.end() && goal != r.counters.end())
                std::printf("%s: %.0f nodes/s, goal %.0f nodes/s, ratio %.2f\n",
                            r.benchmark_name().c_str(), rate->second.value, goal->second.value,
                            rate->second.value / goal->second.value);
        }
    }
};

} // namespace

BENCHMARK(BM_PrimitiveNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLabelMeshes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // Set before QGuiApplication is created, so the fonts and geometry work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
