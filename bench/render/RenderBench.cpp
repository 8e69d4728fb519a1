// Figures of the 3D view on the machine at hand, compared with the goals: at least 30 frames/s
// for 20,000 feature points plus 500 labelled items at 1280x800 (the points drawn as the
// inspector draws a space map's, as sprites of one instanced node; for comparison the same points
// as 20,000 sphere nodes, as they were drawn before), a 50 MB GLB read into
// nodes in under 2 s (through the model reader program) while the window keeps responding, and a
// small sample model shown within 100 ms of the preview being made for it; a received snapshot of
// 20 MB shown within 300 ms of its last byte, the main thread never busy for 50 ms meanwhile.
#include "BenchClock.h"
#include "OffscreenFrames.h"
#include "PrivateHome.h"
#include "Quantile.h"
#include "ReceivedSnapshot.h"
#include "RunEvents.h"
#include "ShownFrames.h"
#include "platform/process/Allocator.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/Signals.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "scene/ModelAnswer.h"
#include "scene/ModelBuilder.h"
#include "scene/ModelNode.h"
#include "scene/ModelReader.h"
#include "scene/ModelView.h"
#include "support/GlbWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string_view>
#include <sys/resource.h>
#include <vector>

using namespace vv;
using namespace vv::sg;

namespace {

using vv::bench::loadAverage;
using vv::bench::pageFaults;
using vv::bench::processCpuSeconds;
using vv::bench::threadCpuSeconds;

// The feature points of a space map and 500 items with a marker and a label, spread over a room
// of 10 x 4 x 10 m in front of the camera. The points are one instanced node, or (separateNodes)
// one sphere node each. `parts` leaves some out, to see what each costs.
enum Parts : unsigned { Points = 1, Markers = 2, Labels = 4, All = 7 };
std::shared_ptr<Scene> bigScene(bool separateNodes, unsigned parts = All) {
    auto scene = Scene::make();
    scene->background = QColor(40, 40, 40);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-5, 5);
    auto point = Geometry::make(Sphere{0.01, 8});
    point->materials = {Material::withColor(QColor(0, 255, 255))};
    std::vector<Vec3> places;
    for (int i = 0; i < 20000; ++i)
        places.push_back({spread(random), spread(random) * 0.4, spread(random) - 3});
    if (!(parts & Points)) {
    } else if (separateNodes) {
        for (const Vec3 &p : places) {
            auto n = Node::make(point);
            n->setPosition(p);
            scene->rootNode->addChild(n);
        }
    } else {
        scene->rootNode->addChild(
            Node::make(Geometry::make(Instanced::at(point, places, InstanceStyle::Sprite))));
    }
    auto marker = Geometry::make(Box{0.1, 0.1, 0.1, 0.01});
    marker->materials = {Material::withColor(QColor(40, 140, 255))};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(1);
    for (int i = 0; i < 500; ++i) {
        auto item = Node::make(QStringLiteral("Item %1").arg(i));
        item->setPosition({spread(random), spread(random) * 0.4, spread(random) - 3});
        if (parts & Markers)
            item->addChild(Node::make(marker));
        if (!(parts & Labels)) {
            scene->rootNode->addChild(item);
            continue;
        }
        auto text = Geometry::make(Text{QStringLiteral("Item %1").arg(i), font, 0.1, 0});
        text->materials = {Material::withColor(Qt::white)};
        auto label = Node::make(text, QStringLiteral("label"));
        label->setScale({0.05, 0.05, 0.05});
        label->setPosition({0, 0.1, 0});
        label->setConstraints({Constraint::billboard(AxisY)});
        item->addChild(label);
        scene->rootNode->addChild(item);
    }
    return scene;
}

NodePtr camera() {
    auto pov = Node::make(QStringLiteral("Camera"));
    auto cam = std::make_shared<Camera>();
    cam->zNear = 0.05;
    cam->zFar = 50;
    pov->setCamera(cam);
    pov->setPosition({0, 1.5, 6});
    pov->setEulerAngles({-0.15, 0, 0});
    return pov;
}

// Frames drawn per second while the camera keeps moving (every frame differs, so the view draws
// each one), with the processor time per frame and the page faults; then the same view held
// still, where the view looks at the scene and draws nothing new.
void framesPerSecond() {
    auto scene = bigScene(false);
    auto pov = camera();
    SceneView view;
    view.resize(1280, 800);
    view.setScene(scene);
    view.setPointOfView(pov);
    view.setPreferredFramesPerSecond(240);
    int frames = 0;
    bool moving = true;
    QObject::connect(&view, &SceneView::frameDrawn, [&] {
        ++frames;
        // A slow sway, as when the user drags: the next frame is another one.
        if (moving)
            pov->setPosition({0.3 * std::sin(frames * 0.02), 1.5, 6});
    });
    view.show();
    // Long enough for the view to settle its samples per pixel.
    QElapsedTimer warm;
    warm.start();
    while ((frames < 60 || warm.elapsed() < 3000) && warm.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    frames = 0;
    const double cpuBefore = processCpuSeconds(), mainBefore = threadCpuSeconds();
    const long faultsBefore = pageFaults();
    QElapsedTimer clock;
    clock.start();
    // Waits for events rather than spinning, so the main thread's time is the view's own.
    vv::bench::runEventsFor(8000);
    const double fps = frames * 1000.0 / double(clock.elapsed());
    const double cpuPerFrame = (processCpuSeconds() - cpuBefore) * 1000 / std::max(frames, 1);
    const double mainPerFrame = (threadCpuSeconds() - mainBefore) * 1000 / std::max(frames, 1);
    const double faultsPerFrame = double(pageFaults() - faultsBefore) / std::max(frames, 1);
    std::printf("view 1280x800, 20000 feature points + 500 labelled items, camera moving: %.1f "
                "frames/s (goal 30, ratio %.2f)\n",
                fps, fps / 30);
    const FrameState shown = view.currentFrame();
    const char *threads = std::getenv("LP_NUM_THREADS");
    std::printf("  drawn with %d samples per pixel; processor time %.1f ms per frame (all "
                "threads), %.1f ms of it on the main thread; %.0f page faults per frame; %d nodes "
                "culled, %d of 500 labels too small to read; load average %.1f on %d cores, %s "
                "rasteriser threads\n",
                view.samples(), cpuPerFrame, mainPerFrame, faultsPerFrame, shown.culledNodes,
                shown.skippedTexts, loadAverage(), QThread::idealThreadCount(),
                threads ? threads : "the driver's");
    // Half the processor time a frame of this scene took (41.9 ms, all threads, quiet machine)
    // before its sprites and lights were drawn the cheaper way.
    constexpr double kGoalCpuPerFrame = 41.9 / 2;
    std::printf("  processor time per frame against the goal of %.1f ms: ratio %.2f\n",
                kGoalCpuPerFrame, cpuPerFrame / kGoalCpuPerFrame);

    // Held still: the view looks at the scene at its frame rate and draws only what changed.
    moving = false;
    const int drawnBefore = view.framesDrawn(), lookedBefore = view.framesUnchanged();
    const double stillCpu = processCpuSeconds(), stillMain = threadCpuSeconds();
    clock.restart();
    // Waits for events rather than spinning, so the main thread's time is the view's own.
    vv::bench::runEventsFor(3000);
    const double seconds = double(clock.elapsed()) / 1000;
    std::printf("  held still for %.0f s: %d frames drawn, %d looked at and left as they were; "
                "processor time %.1f ms per second (all threads), %.1f on the main thread; load "
                "average %.1f\n",
                seconds, view.framesDrawn() - drawnBefore, view.framesUnchanged() - lookedBefore,
                (processCpuSeconds() - stillCpu) * 1000 / seconds,
                (threadCpuSeconds() - stillMain) * 1000 / seconds, loadAverage());

    // Off screen, without the window's own costs: the renderer's time per frame, GPU work
    // included, with the instanced points and with one node per point.
    for (bool separate : {false, true}) {
        auto drawn = separate ? bigScene(true) : scene;
        OffscreenRenderer offscreen(QSize(1280, 800), 0);
        offscreen.draw(*drawn, pov);
        offscreen.finish();
        const int n = separate ? 3 : 20;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            offscreen.draw(*drawn, pov, i / 60.0);
        offscreen.finish();
        const double ms = double(t.elapsed()) / n;
        t.restart();
        ActionClock actions;
        for (int i = 0; i < n; ++i)
            FrameState::build(*drawn, pov, QSize(1280, 800), i / 60.0, &actions);
        const double walk = double(t.elapsed()) / n;
        std::printf("off screen 1280x800 without multisampling, %s: %.1f ms per frame (%.1f "
                    "frames/s), %d draw calls; walking the scene alone %.1f ms\n",
                    separate ? "one sphere node per point (as before)" : "points instanced", ms,
                    1000 / ms, offscreen.renderer()->lastDrawCalls(), walk);
    }
}

// The labels a frame of `scene` draws, put into world space as that frame has them and merged
// into one mesh: the same triangles in one draw call, to tell what a label's call costs apart
// from what its triangles cost.
std::shared_ptr<Scene> labelsAsOneMesh(const Scene &scene, const NodePtr &pov) {
    Mesh merged;
    MeshElement triangles;
    for (const DrawNode &item : FrameState::build(scene, pov, QSize(1280, 800), 0, nullptr).nodes) {
        if (!item.node->geometry() || !item.node->geometry()->is<Text>())
            continue;
        const Mesh &m = item.node->geometry()->mesh();
        const auto base = std::uint32_t(merged.positions.size());
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
            merged.positions.push_back(toVec3f(item.world.transformPoint(toVec3(m.positions[i]))));
            merged.normals.push_back(
                toVec3f(item.world.transformDirection(toVec3(m.normals[i])).normalized()));
        }
        for (const MeshElement &e : m.elements)
            for (std::uint32_t i : e.indices)
                triangles.indices.push_back(base + i);
    }
    merged.elements = {triangles};
    auto geometry = Geometry::custom(std::move(merged));
    geometry->materials = {Material::withColor(Qt::white)};
    auto out = Scene::make();
    out->background = scene.background;
    out->rootNode->addChild(Node::make(geometry));
    return out;
}

// Where a frame's processor time goes: the same scene off screen with parts of it left out, the
// processor time of all threads per frame (the software rasteriser's threads included).
// `frames` per part; more of them steady the figures on a busy machine.
void frameBreakdown(int frames) {
    auto pov = camera();
    const struct {
        const char *name;
        unsigned parts;
        bool merged = false;
    } cases[] = {{"nothing (clearing alone)", 0},
                 {"20000 points alone", Points},
                 {"500 markers alone", Markers},
                 {"500 labels alone", Labels},
                 {"the labels drawn, merged into one mesh", Labels, true},
                 {"everything", All}};
    for (const auto &c : cases) {
        auto scene = bigScene(false, c.parts);
        if (c.merged)
            scene = labelsAsOneMesh(*scene, pov);
        // Every frame from a slightly other place, as when the user moves the camera.
        const bench::OffscreenFrames f = bench::drawOffscreen(
            *scene, pov, frames, [&](int i) { pov->setPosition({0.001 * i, 1.5, 6}); });
        std::printf("  off screen, %s: %.1f ms of processor time per frame (all threads), %.1f ms "
                    "on the main thread, %.1f ms per frame, %d draw calls, %ld triangles\n",
                    c.name, f.cpuMs, f.mainMs, f.wallMs, f.drawCalls, f.triangles);
    }
    pov->setPosition({0, 1.5, 6});
}

void loadTime() {
    ModelSources sources;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.glb"));
    {
        const std::string bytes = test::makeGlb({test::glbGrid("Terrain", 1020)});
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            return;
    }
    const double mb = double(QFileInfo(path).size()) / 1e6;

    QElapsedTimer t;
    t.start();
    auto root = sources.reader().read(ModelReader::Request::file(path)).root;
    const double direct = double(t.elapsed()) / 1000;
    std::printf("GLB of %.1f MB read into nodes: %.2f s (goal 2 s, ratio %.2f)%s\n", mb, direct,
                direct / 2, root ? "" : " FAILED");

    // Where that time goes: the reader program (the model library and writing the answer), then
    // checking the answer and building the nodes in the application.
    const ModelReaderOptions &options = sources.reader().options();
    ChildRun run;
    run.program = options.program;
    run.arguments = {QStringLiteral("--memory-mb"),   QString::number(options.memoryMegabytes),
                     QStringLiteral("--cpu-seconds"), QString::number(options.seconds),
                     QStringLiteral("--file"),        path};
    run.outputLimit = qsizetype(options.memoryMegabytes) << 20;
    t.restart();
    const ChildResult child = runChild(run);
    const double program = double(t.elapsed()) / 1000;
    t.restart();
    const ModelAnswer answer =
        decodeModelAnswer(std::string_view(child.output.constData(), size_t(child.output.size())));
    const double check = double(t.elapsed()) / 1000;
    t.restart();
    const auto built = buildModelNodes(answer.model);
    const double build = double(t.elapsed()) / 1000;
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    std::printf("  reader program %.2f s (answer of %.1f MB), checking the answer %.3f s, building "
                "nodes %.3f s; CPU time of all reader programs so far %.2f s\n",
                program, double(child.output.size()) / 1e6, check, build,
                double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                    double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6);

    // Through a model node: the main thread keeps turning while the model loads.
    auto node = ModelNode::make();
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    t.restart();
    gap.start();
    tick.start();
    node->loadModel(sources, QUrl::fromLocalFile(path), false, 1);
    while (!node->isLoaded() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    std::printf("model node: attached after %.2f s; longest pause of the main thread %lld ms\n",
                double(t.elapsed()) / 1000, static_cast<long long>(longest));
}

// A small sample model from the moment its preview is made (what selecting a model node in the
// project tree does) to the first frame that shows it.
void smallModelShown() {
    ModelSources sources;
    const QString path = QStringLiteral(VV_SOURCE_DIR "/resources/samples/3D/BabyBed.glb");
    const double kb = double(QFileInfo(path).size()) / 1e3;
    std::vector<double> shownTimes, attachedTimes;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        ModelView view(sources, QUrl::fromLocalFile(path));
        view.resize(640, 480);
        double attached = -1, shown = -1;
        view.preview().modelNode()->setAttachedHandler([&] { attached = double(t.elapsed()); });
        // The first frame drawn once the model is attached, when it is on screen.
        bench::ShownFrames frames(*view.sceneView());
        bool asked = false;
        QObject::connect(view.sceneView(), &SceneView::frameDrawn, [&] {
            if (attached >= 0 && !std::exchange(asked, true))
                frames.whenLastDrawnIsShown([&] { shown = double(t.elapsed()); });
        });
        view.show();
        while (shown < 0 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        view.preview().modelNode()->setAttachedHandler({});
        shownTimes.push_back(shown);
        attachedTimes.push_back(attached);
    }
    std::vector<double> readTimes;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        sources.reader().read(ModelReader::Request::file(path));
        readTimes.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("sample model of %.1f kB read into nodes through the reader program alone: %.1f ms "
                "(median of %zu)\n",
                kb, bench::median(readTimes), readTimes.size());
    const double shown = bench::median(shownTimes);
    std::printf("sample model of %.1f kB from its preview being made to the first frame that shows "
                "it: %.0f ms (median of %zu) (goal 100 ms, ratio %.2f); the model attached after "
                "%.0f ms\n",
                kb, shown, shownTimes.size(), shown / 100, bench::median(attachedTimes));
}

} // namespace

int main(int argc, char **argv) {
    vv::ignoreBrokenPipes();
    // As the application does: the frames' bins are reused, not faulted in afresh.
    vv::keepFreedMemoryForReuse();
    // The device of the received snapshot is accepted in settings of a home folder of our own.
    const vv::bench::PrivateHome home;
    QApplication app(argc, argv);
    // "--frames" measures the frame rate alone, "--received [SNAPSHOTS]" the received snapshot
    // alone (the median of that many), "--breakdown [FRAMES]" what each part of the large scene
    // costs a frame (30 frames each).
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only == "--breakdown") {
        frameBreakdown(argc > 2 ? std::max(1, std::atoi(argv[2])) : 30);
        return 0;
    }
    if (only != "--received")
        framesPerSecond();
    if (only != "--frames")
        receivedSnapshotShown(only == "--received" && argc > 2 ? std::max(1, std::atoi(argv[2]))
                                                               : 1);
    if (!only.empty())
        return 0;
    loadTime();
    smallModelShown();
    return 0;
}
