// A snapshot as a device sends it, about 20 MB of messages, from the moment the session hands over
// its last message to the first frame that shows its scene with the space map in it, and the
// longest time the main thread was busy meanwhile. For comparison, the same messages decoded on
// the main thread, as they were before.
#include "ReceivedSnapshot.h"

#include "DeviceSnapshot.h"
#include "OffscreenFrames.h"
#include "Quantile.h"
#include "ShownFrames.h"

#include "peerlink/ARSpaceMap.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/InspectorScene.h"
#include "peerlink/PartHelpers.h"
#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/SpaceMapNodes.h"
#include "peerlink/VavoziriMessage.h"
#include "peerlink/VeltoVR.h"
#include "platform/process/Allocator.h"
#include "platform/process/ChildProcess.h"
#include "platform/render/MultisampleChoice.h"
#include "platform/render/SceneView.h"
#include "platform/settings/Settings.h"
#include "platform/sg/Scene.h"
#include "scene/ModelReader.h"
#include "support/GlbWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <utility>

namespace vv {

namespace {

using bench::kAnchors;
using bench::kPlanes;
using bench::kPoints;

constexpr double kPauseGoalMs = 50; // the longest the main thread may be busy at once

struct Timing {
    double shownMs = -1;             // last byte to the first frame of scene and map on screen
    double completeMs = -1;          // last byte to the first frame of all of them on screen
    double attachedMs = -1;          // last byte to scene and map attached
    qint64 longestPause = 0;         // of the main thread, from the first byte to the frame
    double pauseEndedMs = 0;         // when it ended, after the last byte
    double mapMs = -1, sceneMs = -1; // last byte to the map and the scene on the snapshot
    double handOverMs = 0;           // the link taking the messages, on the main thread
    double pauseWorkMs = 0;          // processor time the main thread spent in the longest pause
    double longestWorkMs = 0;        // the most processor time it spent between two ticks
    double processCpuMs = 0;         // of all threads, from the first byte to the scene drawn
    std::shared_ptr<sg::Scene> scene; // the scene the snapshot was shown in
    int framesToComplete = 0;        // frames drawn from the scene attached to it fully drawn
    double fillCpuMs = 0;            // the main thread's processor time over those frames
    double frameCpuMs = 0;           // the most of it between two of those frames
};

// Processor time of the calling thread: what separates its own work from waiting for a core on
// a busy machine.
double cpuMs(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// The messages go to the link one after the other, as fast as the session could hand them over;
// once the snapshot has its scene and its map, the map's nodes go into the scene as the inspector
// puts them (prepared with the map when `prepared`, built here otherwise) and the view shows it.
Timing receive(const std::vector<QByteArray> &messages, bool offMainThread, ModelReader &reader,
               sg::SceneView &view) {
    AppPeerList peers;
    SnapshotList snapshots;
    VeltoVR link{peers, {}};
    ReceiveDispatcher dispatcher{link, snapshots, ReceiveDispatcher::readWith(reader)};
    // As the application does: the model reader starts once a snapshot begins to arrive.
    dispatcher.whenSceneComing([&reader] { reader.prepare(); });
    peer::PeerInfo sender;
    sender.id = QStringLiteral("device-1");
    sender.name = QStringLiteral("Phone");
    sender.identity = QString(64, QLatin1Char('a'));
    settings::setValue(settings::acceptedPeers, QStringList{sender.identity});

    Timing timing;
    QElapsedTimer clock;
    std::shared_ptr<sg::Scene> shown;
    double attachedCpu = 0, frameCpu = 0;
    auto showWhenComplete = [&] {
        if (shown || snapshots.list().empty())
            return;
        const auto &snapshot = snapshots.list().front();
        if (!snapshot->scene() || !snapshot->map())
            return;
        auto scene = sg::Scene::make();
        scene->background = QColor(64, 64, 64);
        scene->rootNode->addChild(snapshot->scene());
        auto captured = sg::Node::make(QStringLiteral("Captured"));
        auto planes = sg::Node::make(), anchors = sg::Node::make(), points = sg::Node::make();
        if (auto nodes = snapshot->mapNodes()) {
            for (const auto &n : nodes->planes)
                planes->addChild(n);
            for (const auto &n : nodes->anchors)
                anchors->addChild(n);
            if (nodes->points)
                points->addChild(nodes->points);
        } else {
            for (const ARPlane &plane : snapshot->map()->planes)
                if (auto n = makePlaneNode(plane))
                    planes->addChild(n);
            for (const ARSpaceAnchor &anchor : snapshot->map()->anchors)
                if (auto n = makeAnchorNode(anchor))
                    anchors->addChild(n);
            makePointNodes(snapshot->map()->points, points);
        }
        for (const auto &n : {planes, anchors, points})
            captured->addChild(n);
        scene->rootNode->addChild(captured);
        attachedCpu = frameCpu = threadCpuMs();
        view.setScene(scene);
        shown = scene;
        timing.attachedMs = double(clock.nsecsElapsed()) / 1e6;
    };
    QObject::connect(&snapshots, &SnapshotList::listChanged, &view, [&] {
        if (snapshots.list().size() != 1)
            return;
        const auto &snapshot = snapshots.list().front();
        QObject::connect(snapshot.get(), &AppSnapshot::sceneChanged, &view, [&] {
            timing.sceneMs = double(clock.nsecsElapsed()) / 1e6;
            showWhenComplete();
        });
        QObject::connect(snapshot.get(), &AppSnapshot::mapChanged, &view, [&] {
            timing.mapMs = double(clock.nsecsElapsed()) / 1e6;
            showWhenComplete();
        });
    });
    // The frames of the new scene count from when they are on screen.
    bench::ShownFrames onScreen(view);
    bool shownAsked = false, completeAsked = false;
    auto drawn = QObject::connect(&view, &sg::SceneView::frameDrawn, [&] {
        if (!shown || completeAsked)
            return;
        if (!std::exchange(shownAsked, true))
            onScreen.whenLastDrawnIsShown(
                [&] { timing.shownMs = double(clock.nsecsElapsed()) / 1e6; });
        // A frame's processor time: from the end of the frame before it (or the attach).
        const double cpu = threadCpuMs();
        timing.frameCpuMs = std::max(timing.frameCpuMs, cpu - frameCpu);
        frameCpu = cpu;
        ++timing.framesToComplete;
        if (view.lastFrameComplete()) {
            completeAsked = true;
            timing.fillCpuMs = cpu - attachedCpu;
            onScreen.whenLastDrawnIsShown(
                [&] { timing.completeMs = double(clock.nsecsElapsed()) / 1e6; });
        }
    });

    QElapsedTimer gap;
    double cpuAtTick = threadCpuMs();
    QTimer tick;
    tick.setInterval(5);
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        const qint64 pause = gap.restart();
        const double cpu = threadCpuMs(), work = cpu - cpuAtTick;
        cpuAtTick = cpu;
        timing.longestWorkMs = std::max(timing.longestWorkMs, work);
        if (pause > timing.longestPause) {
            timing.longestPause = pause;
            timing.pauseWorkMs = work;
            timing.pauseEndedMs = clock.isValid() ? double(clock.nsecsElapsed()) / 1e6 : -1;
        }
    });
    gap.start();
    cpuAtTick = threadCpuMs();
    tick.start();
    const double processCpuAtStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer handOver;
    handOver.start();
    for (const QByteArray &bytes : messages) {
        // What the session hands over arrives in events of its own.
        QCoreApplication::processEvents();
        if (offMainThread) {
            link.handleReceivedData(bytes, sender);
        } else {
            QString error;
            if (auto message = VavoziriMessage::fromJson(bytes, &error))
                dispatcher.handleReceivedMessage(*message, sender);
        }
    }
    timing.handOverMs = double(handOver.nsecsElapsed()) / 1e6;
    clock.start();
    while (timing.completeMs < 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The frame that completed the scene is a pause of its own: the tick after it measures it.
    for (const int before = ticks; ticks == before && clock.elapsed() < 60000;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    timing.processCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpuAtStart;
    tick.stop();
    QObject::disconnect(drawn);
    view.setScene(sg::Scene::make());
    timing.scene = shown;
    return timing;
}

// Where a whole frame of the shown scene goes: the scene off screen, then each of its parts
// alone (the device's own scene; the map's plane outlines, plane rectangles, anchors and feature
// points), as processor time per frame of all threads and of the main thread. The parts are
// moved out of `scene` into scenes of their own.
void frameBreakdown(const sg::Scene &scene, const sg::NodePtr &pov) {
    constexpr int kFrames = 20;
    auto measure = [&](const char *name, const std::vector<sg::NodePtr> &nodes) {
        auto alone = sg::Scene::make();
        alone->background = scene.background;
        for (const sg::NodePtr &node : nodes)
            alone->rootNode->addChild(node);
        const bench::OffscreenFrames f = bench::drawOffscreen(*alone, pov, kFrames);
        std::printf("    %s: %.1f ms (main thread %.1f), %d draw calls, %ld triangles, %d "
                    "batched line nodes, %d instances\n",
                    name, f.cpuMs, f.mainMs, f.drawCalls, f.triangles, f.batchedLineNodes,
                    f.instances);
    };
    const std::vector<sg::NodePtr> parts = scene.rootNode->children();
    std::printf("  a whole frame of the shown scene off screen, 1280x800 without multisampling, "
                "processor time per frame of all threads:\n");
    measure("everything", parts);
    const sg::NodePtr captured = parts.back();
    const std::vector<sg::NodePtr> mapParts = captured->children(); // planes, anchors, points
    measure("the device's scene", {parts.front()});
    std::vector<sg::NodePtr> outlines, rectangles;
    for (const sg::NodePtr &plane : mapParts[0]->children()) {
        auto outline = sg::Node::make(), rectangle = sg::Node::make();
        outline->setTransform(plane->transform());
        rectangle->setTransform(plane->transform());
        for (const sg::NodePtr &child : plane->children())
            (child->name() == QLatin1String("line") ? outline : rectangle)
                ->addChild(child->clone());
        outlines.push_back(outline);
        rectangles.push_back(rectangle);
    }
    measure("the planes' outlines", outlines);
    measure("the planes' rectangles", rectangles);
    measure("the anchors", {mapParts[1]});
    measure("the feature points", {mapParts[2]});
}

// Where the time of the largest message goes, on one thread: the map is read straight from its
// text; reading it through a parsed value, as it was read before, is shown beside.
void mapshotSteps(const QByteArray &bytes) {
    QElapsedTimer t;
    t.start();
    QString error;
    const auto message = VavoziriMessage::fromJson(bytes, &error);
    const double unwrap = double(t.nsecsElapsed()) / 1e6;
    if (!message || !message->data)
        return;
    const std::string_view text(message->data->constData(), size_t(message->data->size()));
    t.restart();
    const ARSpaceMap map = decodeSpaceMap(text);
    const double direct = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const auto value = nlohmann::json::parse(text.begin(), text.end());
    const double parse = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const ARSpaceMap again = decodeSpaceMap(value);
    const double records = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const SpaceMapNodes nodes = makeSpaceMapNodes(map);
    const double build = double(t.nsecsElapsed()) / 1e6;
    std::printf("  the map's message of %.1f MB on one thread: message and Base64 %.0f ms, records "
                "read from the text %.0f ms (through a parsed value as before: JSON %.0f ms and "
                "records %.0f ms), nodes %.0f ms\n",
                double(bytes.size()) / 1e6, unwrap, direct, parse, records, build);
    // The nodes as a decoder builds them, in fresh memory (the heap given back first): on its
    // own, and in parts with the link's helpers, alternately.
    PartHelpers helpers(VeltoVR::kDecodeHelpers);
    constexpr int kRounds = 4;
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    long faults[2] = {0, 0};
    for (int round = 0; round < 2 * kRounds; ++round) {
        const int parts = round % 2;
        giveBackFreedMemory();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const double cpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        t.restart();
        makeSpaceMapNodes(map, parts ? &helpers : nullptr);
        wall[parts] += double(t.nsecsElapsed()) / 1e6 / kRounds;
        cpu[parts] += (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / kRounds;
        getrusage(RUSAGE_SELF, &after);
        faults[parts] += (after.ru_minflt - before.ru_minflt) / kRounds;
    }
    std::printf("  the map's nodes in fresh memory: on one thread %.0f ms (processor time %.0f ms, "
                "%ld page faults), in parts with %zu helpers %.0f ms (processor time %.0f ms, %ld "
                "page faults)\n",
                wall[0], cpu[0], faults[0], helpers.helpers(), wall[1], cpu[1], faults[1]);
}

// Each message decoded as the link's receive thread does it, one after the other.
void decodeSteps(const std::vector<QByteArray> &messages) {
    std::printf("  decoding each message on one thread:");
    for (const QByteArray &bytes : messages) {
        QElapsedTimer t;
        t.start();
        QString error;
        const auto message = VavoziriMessage::fromJson(bytes, &error);
        if (!message)
            continue;
        ReceiveDispatcher::decodePayload(*message);
        std::printf(" %s %.0f ms", qPrintable(message->type), double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("\n");
}

double childrenCpuMs(long *faults) {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    *faults = usage.ru_minflt + usage.ru_majflt;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// What starting the model reader costs a read of a small model: a program started for the read,
// and a spare started ahead and given time to load its libraries. The processor time is the
// reader processes' own (a spare's loading is counted too: it is done ahead, not saved).
void readerStart() {
    constexpr int kReads = 5;
    const QByteArray glb = QByteArray::fromStdString(test::makeGlb({test::glbBox("Box", 1, 1, 1)}));
    ModelReader reader;
    ChildRun fresh;
    fresh.program = ModelReader::installedProgram();
    fresh.arguments = {QStringLiteral("--memory-mb"),   QStringLiteral("2048"),
                       QStringLiteral("--cpu-seconds"), QStringLiteral("30"),
                       QStringLiteral("--stdin"),       QStringLiteral("box.glb")};
    fresh.input = glb;
    for (const bool ahead : {false, true}) {
        double wall = 0;
        long faultsBefore = 0, faultsAfter = 0;
        if (ahead)
            reader.prepare();
        const double cpuBefore = childrenCpuMs(&faultsBefore);
        for (int i = 0; i < kReads; ++i) {
            if (ahead)
                QThread::msleep(1500); // the spare loads meanwhile
            QElapsedTimer t;
            t.start();
            const bool ok =
                ahead ? bool(reader.read(ModelReader::Request::fromBytes(glb, "box.glb")).root)
                      : runChild(fresh).exitCode == 0;
            wall += double(t.nsecsElapsed()) / 1e6;
            if (!ok)
                std::printf("  the model reader failed\n");
        }
        const double cpu = childrenCpuMs(&faultsAfter) - cpuBefore;
        std::printf("  a small model read by %s: %.0f ms from asking to the answer; the reader's "
                    "processor time %.0f ms and %ld page faults a read\n",
                    ahead ? "a spare started ahead" : "a program started for it", wall / kReads,
                    cpu / kReads, (faultsAfter - faultsBefore) / kReads);
    }
}

} // namespace

void receivedSnapshotShown(int repeats) {
    const std::vector<QByteArray> messages = bench::deviceSnapshotMessages();
    qsizetype total = 0;
    for (const QByteArray &m : messages)
        total += m.size();

    auto pov = sg::Node::make(QStringLiteral("Camera"));
    auto camera = std::make_shared<sg::Camera>();
    camera->zNear = 0.05;
    camera->zFar = 50;
    pov->setCamera(camera);
    pov->setPosition({0, 1.5, 8});
    pov->setEulerAngles({-0.15, 0, 0});
    // The inspector is open before the snapshot arrives, and its model reader started then.
    ModelReader reader;
    reader.prepare();
    sg::SceneView view;
    view.resize(1280, 800);
    // As the inspector's view does, it draws what the inspector shows ahead.
    view.setWarmUp(InspectorScene().warmUpNodes());
    view.setPointOfView(pov);
    view.setScene(sg::Scene::make());
    // The view is on screen and settled before the first byte, as it is in the application: the
    // window's first frames build what shows it (its compositor's shaders, the shared picture
    // memory with the display), once, a pause of their own that is not the snapshot's.
    // The samples per pixel settle too: a view on a software rasteriser starts without and gains
    // them once frames prove cheap, each step making a multisampled target.
    int drawn = 0, steady = 0, samples = -1;
    auto first = QObject::connect(&view, &sg::SceneView::frameDrawn, [&] {
        ++drawn;
        steady = view.samples() == samples ? steady + 1 : 0;
        samples = view.samples();
    });
    view.show();
    QElapsedTimer wait;
    wait.start();
    constexpr int kSteadyFrames =
        sg::MultisampleChoice::kSettle + 2 * sg::MultisampleChoice::kWindow;
    while ((drawn < 10 || steady < kSteadyFrames || view.warmingUp()) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(first);

    // More than one snapshot: each after the heap was given back, as the link does once quiet;
    // the goals' figures are medians over the runs, and the run of the median time to shown is
    // the one reported in full (a shared machine's runs vary widely).
    std::vector<Timing> runs;
    // The last run's scene, for the breakdown of its frames; no run keeps one while the next runs.
    std::shared_ptr<sg::Scene> lastScene;
    for (int i = 0; i < std::max(1, repeats); ++i) {
        lastScene.reset();
        giveBackFreedMemory();
        runs.push_back(receive(messages, true, reader, view));
        lastScene = std::exchange(runs.back().scene, nullptr);
        if (repeats > 1)
            std::printf(
                "  snapshot %d: shown %.0f ms, map %.0f ms and scene %.0f ms after the last "
                "byte, longest pause %lld ms (%.0f ms of it the main thread's own work), "
                "processor time %.0f ms\n",
                i + 1, runs.back().shownMs, runs.back().mapMs, runs.back().sceneMs,
                static_cast<long long>(runs.back().longestPause), runs.back().pauseWorkMs,
                runs.back().processCpuMs);
    }
    // Each goal against the median of its own figure: the run of the median shown time may well
    // have the least pause of all.
    std::vector<double> pauses;
    for (const Timing &run : runs)
        pauses.push_back(double(run.longestPause));
    const double pause = bench::median(pauses), worstPause = bench::quantile(pauses, 1);
    const auto overGoal =
        std::count_if(pauses.begin(), pauses.end(), [](double p) { return p > kPauseGoalMs; });
    std::sort(runs.begin(), runs.end(),
              [](const Timing &a, const Timing &b) { return a.shownMs < b.shownMs; });
    const Timing now = runs[runs.size() / 2];
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("received snapshot of %.1f MB in %zu messages (%d feature points, %d planes, %d "
                "anchors): last byte to the scene shown %.0f ms (goal 300 ms, ratio %.2f); longest "
                "pause of the main thread %.0f ms (goal %.0f ms, ratio %.2f; the worst of %zu runs "
                "%.0f ms, %td of them over the goal)\n",
                double(total) / 1e6, messages.size(), kPoints, kPlanes, kAnchors, now.shownMs,
                now.shownMs / 300, pause, kPauseGoalMs, pause / kPauseGoalMs, runs.size(),
                worstPause, overGoal);
    std::printf("  the run of the median time to shown: longest pause %lld ms\n",
                static_cast<long long>(now.longestPause));
    std::printf("  the scene fully drawn (its meshes uploaded over frames) %.0f ms after the last "
                "byte; processor time of all threads from the first byte to then %.0f ms (the "
                "model reader's process not counted)\n",
                now.completeMs, now.processCpuMs);
    std::printf("  the main thread's own work in that pause %.0f ms; the most work between two "
                "of its 5 ms ticks %.0f ms (ratio to the goal %.2f)\n",
                now.pauseWorkMs, now.longestWorkMs, now.longestWorkMs / kPauseGoalMs);
    std::printf("  from the scene attached to it fully drawn: %d frames, the main thread's "
                "processor time %.0f ms, the most between two frames %.0f ms\n",
                now.framesToComplete, now.fillCpuMs, now.frameCpuMs);
    std::printf("  after the last byte: map decoded with its nodes at %.0f ms, scene read at %.0f "
                "ms, both attached at %.0f ms; the longest pause ended at %.0f ms (-1: while the "
                "link took the messages, in %.0f ms); load average %.1f on %d cores\n",
                now.mapMs, now.sceneMs, now.attachedMs, now.pauseEndedMs, now.handOverMs, load[0],
                QThread::idealThreadCount());
    if (lastScene)
        frameBreakdown(*lastScene, pov);
    lastScene.reset();
    readerStart();
    mapshotSteps(messages[3]);
    decodeSteps(messages);
    const Timing before = receive(messages, false, reader, view);
    std::printf("  decoded on the main thread as before: longest pause of the main thread %lld ms "
                "(%.1f times the pause now)\n",
                static_cast<long long>(before.longestPause),
                double(before.longestPause) / std::max(pause, 1.0));
}

} // namespace vv
