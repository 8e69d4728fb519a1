// Figures of the item node generator on the machine at hand, compared with the goals: at least
// 20,000 items/s building the node trees of an action of 2,000 items of every kind the generator
// builds (spots, routes, zones, pictures, geometry, lights, instruments, gauges, 3D objects,
// building parts, volumes) on one thread (text meshes left lazy, as the view builds them when it
// first draws them), under 500 ms from the action's text to the first frame of a 3D view showing
// 200 of them, and at least 30 frames/s of the view showing all 2,000 with their models loaded.
#include "platform/process/Allocator.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Scene.h"
#include "scene/Item.h"
#include "scene/ItemLoads.h"
#include "scene/ModelNode.h"
#include "workspace/ARAction.h"

#include "BenchClock.h"
#include "GeneratedItems.h"
#include "Quantile.h"
#include "RunEvents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vv;
using vv::bench::generatedItems;

namespace {

constexpr double kItemsGoal = 20000;
constexpr double kFirstFrameGoalMs = 500;
constexpr double kFramesGoal = 30;
constexpr int kAppFps = 60, kMostFps = 240;

// Building 2,000 node trees on this thread. The loaders' work (icons, panels, pictures) is only
// collected: it runs on the pool in the application, and is timed apart here.
void itemsPerSecond(const QString &projectFolder) {
    const std::vector<ItemElement> items = generatedItems(2000);
    std::vector<std::function<void()>> backgroundWork, results;
    ItemEnvironment environment;
    environment.projectFolder = [projectFolder] { return projectFolder; };
    environment.loads =
        ItemLoads([&](std::function<void()> work) { backgroundWork.push_back(std::move(work)); },
                  [&](std::function<void()> result) { results.push_back(std::move(result)); });
    // Models are read by the model reader program in the application; only asking counts here.
    environment.loadModel = [](ModelNode &, const QUrl &, bool, double) {};

    std::vector<double> rates;
    std::vector<sg::NodePtr> kept;
    for (int round = 0; round < 7; ++round) {
        backgroundWork.clear();
        auto root = sg::Node::make();
        QElapsedTimer t;
        t.start();
        for (const ItemElement &item : items)
            root->addChild(item.makeNode(items, environment));
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        rates.push_back(double(items.size()) / seconds);
        kept.push_back(root); // freeing the trees is not part of building them
    }
    const double rate = bench::median(rates);
    std::printf("item node trees of %zu items of every kind, one thread: %.0f items/s (median of "
                "%zu) (goal %.0f, ratio %.2f)\n",
                items.size(), rate, rates.size(), kItemsGoal, rate / kItemsGoal);

    const size_t jobs = backgroundWork.size();
    QElapsedTimer t;
    t.start();
    for (auto &work : backgroundWork)
        work();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf(
        "  their loaders' work (icons, text panels, pictures), run on one thread apart: %zu "
        "jobs in %.0f ms\n",
        jobs, ms);
}

std::string actionText(int count) {
    ARAction action;
    action.items = generatedItems(count);
    action.tasks.emplace();
    return action.formatted();
}

// From the action's text to the first frame of a 3D view that shows its 200 items: decoding,
// building the trees and the view's first drawing (uploading every mesh it needs, text meshes
// included).
void firstFrame(const QString &projectFolder) {
    const std::string text = actionText(200);
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        const ARAction action = ARAction::decode(text);
        auto scene = sg::Scene::make();
        scene->background = QColor(40, 40, 40);
        ItemEnvironment environment;
        environment.projectFolder = [projectFolder] { return projectFolder; };
        environment.loads.setScene(scene->rootNode);
        for (const ItemElement &item : *action.items)
            scene->rootNode->addChild(item.makeNode(*action.items, environment));
        sg::SceneView view;
        view.resize(1280, 800);
        view.setScene(scene);
        double shown = -1;
        QObject::connect(&view, &sg::SceneView::frameShown, [&] {
            if (shown < 0)
                shown = double(t.nsecsElapsed()) / 1e6;
        });
        view.show();
        while (shown < 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        times.push_back(shown);
    }
    const double ms = bench::median(times);
    std::printf("an action of 200 items from its text to the first frame of the 3D view: %.0f ms "
                "(median of %zu) (goal %.0f ms, ratio %.2f)\n",
                ms, times.size(), kFirstFrameGoalMs, ms / kFirstFrameGoalMs);
}

struct Rate {
    double framesPerSecond = 0;
    double cpuPerFrame = 0, mainPerFrame = 0, faultsPerFrame = 0; // ms, ms, faults
    // Frames that left meshes out for want of upload budget: cheaper than a whole frame, so
    // figures with many of them flatter the view.
    int partialFrames = 0;
};

// What the renderer drew in one frame of the view, and what the scene holds.
struct Figures {
    std::size_t nodes = 0;
    int modelsShown = 0, modelsAsked = 0;
    int drawCalls = 0, instancedNodes = 0, transparentCalls = 0;
    long triangles = 0;
    int lightsLeftOut = 0; // summed over the lit draw calls
};

// The 3D view showing `items` once their pictures, panels and models arrived: frames drawn per
// second while it keeps drawing with the camera moving (every frame another one), at most
// `preferredFps` of them, over `seconds`, and the processor time and page faults per frame.
Rate renderRate(const QString &projectFolder, const std::vector<ItemElement> &items, int seconds,
                int preferredFps, Figures &figures) {
    auto scene = sg::Scene::make();
    scene->background = QColor(40, 40, 40);
    ItemEnvironment environment;
    environment.projectFolder = [projectFolder] { return projectFolder; };
    environment.loads.setScene(scene->rootNode);
    // Shared with the nodes' handlers, which a model arriving after the wait below may still call.
    auto attachedCount = std::make_shared<int>(0);
    int models = 0;
    ModelSources sources;
    environment.loadModel = [&](ModelNode &node, const QUrl &url, bool occlude, double scale) {
        ++models;
        node.setAttachedHandler([attachedCount] { ++*attachedCount; });
        node.loadModel(sources, url, occlude, scale);
    };
    for (const ItemElement &item : items)
        scene->rootNode->addChild(item.makeNode(items, environment));
    QElapsedTimer wait;
    wait.start();
    while ((*attachedCount < models || QThreadPool::globalInstance()->activeThreadCount() > 0) &&
           wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    std::size_t nodes = 0;
    scene->rootNode->walk([&](const sg::NodePtr &) {
        ++nodes;
        return true;
    });

    auto pov = sg::Node::make(QStringLiteral("Camera"));
    auto camera = std::make_shared<sg::Camera>();
    camera->zNear = 0.05;
    camera->zFar = 60;
    pov->setCamera(camera);
    pov->setPosition({0, 6, 14});
    pov->setEulerAngles({-0.45, 0, 0});
    sg::SceneView view;
    view.resize(1280, 800);
    view.setScene(scene);
    view.setPointOfView(pov);
    view.setPreferredFramesPerSecond(preferredFps);
    int frames = 0, partial = 0;
    QObject::connect(&view, &sg::SceneView::frameDrawn, [&] {
        ++frames;
        partial += !view.lastFrameComplete();
        pov->setPosition({0.5 * std::sin(frames * 0.02), 6, 14});
    });
    view.show();
    // Measured once the view draws every mesh: the first frames upload the scene a budget's
    // worth at a time. A view whose frames keep leaving meshes out is measured after the
    // deadline all the same (and says how many frames did).
    QElapsedTimer warm;
    warm.start();
    while ((frames < 3 || !view.lastFrameComplete()) && warm.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    frames = 0;
    partial = 0;
    const double cpuBefore = bench::processCpuSeconds(), mainBefore = bench::threadCpuSeconds();
    const long faultsBefore = bench::pageFaults();
    QElapsedTimer clock;
    clock.start();
    // Waits for events rather than spinning, so the main thread's time is the view's own.
    vv::bench::runEventsFor(int(seconds * 1000));
    const double n = std::max(frames, 1);
    Rate rate{frames * 1000.0 / double(clock.elapsed()),
              (bench::processCpuSeconds() - cpuBefore) * 1000 / n,
              (bench::threadCpuSeconds() - mainBefore) * 1000 / n,
              double(bench::pageFaults() - faultsBefore) / n, partial};
    // The same frame off screen, for the renderer's figures.
    sg::OffscreenRenderer offscreen(QSize(1280, 800), 0);
    offscreen.draw(*scene, pov);
    const sg::SceneRenderer &renderer = *offscreen.renderer();
    figures = {nodes,
               *attachedCount,
               models,
               renderer.lastDrawCalls(),
               renderer.lastInstancedNodes(),
               renderer.lastTransparentCalls(),
               renderer.lastTriangles(),
               renderer.lastLightsLeftOut()};
    return rate;
}

// The whole action of 2,000 items, then the items of each type alone, so that the kinds that
// cost the renderer most stand out.
void renderRates(const QString &projectFolder, bool eachType, const std::string &onlyType) {
    std::vector<ItemElement> items = generatedItems(2000);
    if (!onlyType.empty())
        std::erase_if(items, [&](const ItemElement &item) {
            return item.type != onlyType && item.type + "/" + item.subtype != onlyType;
        });
    Figures f;
    // At the frame rate the application's views ask for: what the user gets, pacing included.
    const Rate all = renderRate(projectFolder, items, 8, kAppFps, f);
    std::printf("3D view 1280x800 of the 2,000 items (%zu nodes, %d of %d models shown), camera "
                "moving, at most %d frames/s as the application asks: %.1f frames/s (goal %.0f, "
                "ratio %.2f)\n",
                f.nodes, f.modelsShown, f.modelsAsked, kAppFps, all.framesPerSecond, kFramesGoal,
                all.framesPerSecond / kFramesGoal);
    std::printf(
        "  processor time %.1f ms per frame (all threads), %.1f ms of it on the main "
        "thread; %.0f page faults per frame; %d draw calls (%d nodes instanced, %d "
        "blended), %ld triangles, %d lights left out of draw calls; %d frames left meshes out "
        "for want of upload budget; load average %.1f on %d cores\n",
        all.cpuPerFrame, all.mainPerFrame, all.faultsPerFrame, f.drawCalls, f.instancedNodes,
        f.transparentCalls, f.triangles, f.lightsLeftOut, all.partialFrames, bench::loadAverage(),
        QThread::idealThreadCount());
    if (!eachType)
        return;
    std::vector<std::string> types;
    for (const ItemElement &item : items)
        if (std::find(types.begin(), types.end(), item.type) == types.end())
            types.push_back(item.type);
    for (const std::string &type : types) {
        std::vector<ItemElement> ofType;
        for (const ItemElement &item : items)
            if (item.type == type)
                ofType.push_back(item);
        // As fast as the view may: most types alone draw faster than the application asks.
        const Rate rate = renderRate(projectFolder, ofType, 3, kMostFps, f);
        std::printf("  only its %zu %s items (%zu nodes): %.1f frames/s, %.1f ms per frame (%.1f "
                    "on the main thread); %d draw calls (%d blended), %ld triangles\n",
                    ofType.size(), type.c_str(), f.nodes, rate.framesPerSecond, rate.cpuPerFrame,
                    rate.mainPerFrame, f.drawCalls, f.transparentCalls, f.triangles);
    }
}

} // namespace

int main(int argc, char **argv) {
    // As the application does: memory freed between frames is reused, not faulted in afresh.
    vv::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QTemporaryDir project;
    bench::addAssets(project);
    // "--frames" measures the view of all 2,000 items alone; "--frames TYPE" the view of those
    // of one type, "--frames TYPE/SUBTYPE" of one subtype (to profile it).
    if (argc > 1 && std::string(argv[1]) == "--frames") {
        renderRates(project.path(), false, argc > 2 ? argv[2] : "");
        return 0;
    }
    itemsPerSecond(project.path());
    firstFrame(project.path());
    renderRates(project.path(), true, {});
    return 0;
}
