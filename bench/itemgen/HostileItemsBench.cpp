// Items an action document from anyone may hold, at and far past every limit of the generator
// (stars, prisms, labels, panels, tubes, lines, zones, volumes, and an item with many large child
// items), chosen one after another in the item editor window. For each: the longest time the main
// thread was held at once from the choice until the item and what it loads in the background were
// drawn (goal: under 100 ms), the main thread's CPU time in that longest hold (a hold much longer
// than its CPU time waited for a core), and the time until the item showed. The figures of the
// slowest case close, with the process's CPU time and the load average. Run under a display
// (xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench/itemgen/bench_hostileitems), once on a
// quiet machine and once beside `nproc` busy loops.
#include "EditorOnAction.h"
#include "platform/render/SceneView.h"
#include "scene/ItemLimits.h"
#include "support/HostileInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

using namespace vv;

namespace {

constexpr double kGoalMs = 100;

double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using Points = test::ItemPoints;
using test::longText;
using test::scattered;
using test::zigzag;

ItemElement item(const std::string &id, const std::string &type, const std::string &subtype,
                 Points points, const std::string &attributes = "", const std::string &name = "") {
    ItemElement e;
    e.id = id;
    e.type = type;
    e.subtype = subtype;
    e.vertices = std::move(points);
    e.attributes = attributes;
    e.name = name;
    return e;
}

// Children of `top`, the items that follow it: `count` copies of `child`, side by side.
void addChildren(std::vector<ItemElement> &items, ItemElement top, const ItemElement &child,
                 int count) {
    std::string children;
    for (int i = 0; i < count; ++i) {
        ItemElement copy = child;
        copy.id = child.id + " " + std::to_string(i);
        for (auto &point : copy.vertices) {
            point[0] += float(i % 20);
            point[2] += float(i / 20);
        }
        items.push_back(copy);
        children += copy.id + ",";
    }
    top.children = children;
    items.push_back(top);
}

// The cases, each an item of the action, and a small item chosen between them. Children of the
// last two cases are no case of their own (their ids begin with "child").
std::vector<ItemElement> hostileItems() {
    const Points one = {{0, 0, 0}};
    const auto n = [](std::size_t count) { return std::to_string(count); };
    std::vector<ItemElement> items = {
        item("small label", "Spot", "Info", one, "", "Kitchen"),
        item("star of " + n(kMaxStarRays) + " rays", "Geometry", "Star", one,
             "ratio: 0.5; rays: " + n(kMaxStarRays)),
        item("star of 100000 rays", "Geometry", "Star", one, "ratio: 0.5; rays: 100000"),
        item("spikes of 100000 rays", "Geometry", "Star", one, "rays: 100000"),
        item("rounded prism of 100000 sides", "Geometry", "Prism", one,
             "ratio: 0.5; sides: 100000"),
        item("label of " + n(kMaxLabelCharacters) + " characters", "Spot", "Text", one, "",
             longText(kMaxLabelCharacters)),
        item("label of 100000 characters", "Spot", "Info", one, "", longText(100000)),
        item("data label of 100000 characters", "Data", "Label", one, "value: " + longText(100000)),
        item("text panel of 1 MB", "Spot", "Panel", one, "", longText(1 << 20)),
        item("tube of " + n(kMaxTubePoints) + " points", "Route", "Pipe", zigzag(kMaxTubePoints)),
        item("tube of 100000 points", "Route", "Pipe", zigzag(100000)),
        item("polyline of 100000 points", "Route", "Polyline", zigzag(100000)),
        item("line of " + n(kMaxItemPoints - 1) + " segments", "Geometry", "Line",
             zigzag(kMaxItemPoints)),
        item("zone of " + n(kMaxOutlinePoints) + " crossing points", "Zone", "Carpet",
             scattered(kMaxOutlinePoints)),
        item("damaged area of 100000 points", "Zone", "Damaged Area", scattered(100000)),
        item("volume of " + n(kMaxVolumePoints) + " points", "Volume", "Box",
             scattered(kMaxVolumePoints)),
    };
    addChildren(items, item("200 long labels beneath one item", "Anchor", "Box", {}),
                item("child label", "Spot", "Text", one, "", longText(kMaxLabelCharacters)), 200);
    addChildren(items, item("200 long lines beneath one item", "Anchor", "Box", {}),
                item("child line", "Geometry", "Line", zigzag(kMaxItemPoints)), 200);
    return items;
}

struct Figures {
    std::string name;
    double longestMs = 0;    // the longest the main thread was held at once, until all was drawn
    double longestCpuMs = 0; // the main thread's CPU time in that hold
    double shownMs = 0;      // from the choice to the first frame drawn with the item
    double choiceMs = 0;     // the choice itself: building the item's tree
};

class Trial {
public:
    Trial(ItemEditor &editor) : editor_(editor), controller_(editor.controller()) {
        QObject::connect(editor.sceneView(), &sg::SceneView::frameDrawn, [this] { ++frames_; });
    }

    // Chooses the item and runs the main loop until a frame was drawn with it, and on until what
    // it loads in the background arrived and was drawn.
    Figures choose(const ItemElement &item) {
        Figures f;
        f.name = item.id;
        QElapsedTimer clock;
        clock.start();
        hold(f, [&] { controller_.setSelectedItem(item); });
        f.choiceMs = double(clock.nsecsElapsed()) / 1e6;
        const QString name =
            QString::fromStdString("Item." + item.type + "." + item.subtype + ":" + item.id);
        while (controller_.itemNode()->name() != name) {
            if (!hold(f, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); }))
                QThread::usleep(200);
            if (clock.elapsed() > 120000) {
                std::printf("  %s: not shown after two minutes\n", item.id.c_str());
                return f;
            }
        }
        int before = frames_;
        while (frames_ == before && clock.elapsed() < 120000)
            if (!hold(f, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); }))
                QThread::usleep(200);
        f.shownMs = double(clock.nsecsElapsed()) / 1e6;
        before = frames_;
        while ((QThreadPool::globalInstance()->activeThreadCount() > 0 || frames_ < before + 3) &&
               clock.elapsed() < 120000)
            if (!hold(f, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); }))
                QThread::usleep(200);
        return f;
    }

private:
    // Runs `work` on the main thread and keeps its time when it is the longest; whether it took
    // long enough to count as work (not an idle turn of the loop).
    template <class Work> bool hold(Figures &f, Work work) {
        const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer t;
        t.start();
        work();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms > f.longestMs) {
            f.longestMs = ms;
            f.longestCpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
        }
        return ms > 0.5;
    }

    ItemEditor &editor_;
    ItemEditorController &controller_;
    int frames_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    bench::EditorOnAction window(folder.path(), hostileItems());
    ItemEditor &editor = *window.editor;
    ItemEditorController &controller = window.controller();
    const std::vector<ItemElement> items = controller.items();
    Trial trial(editor);
    trial.choose(items.front());

    const double processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    std::vector<Figures> all;
    std::printf("%-36s %12s %12s %12s %12s\n", "case", "longest hold", "its CPU", "the choice",
                "shown after");
    for (const ItemElement &item : items) {
        if (item.id == items.front().id || item.id.rfind("child", 0) == 0 ||
            (argc > 1 && item.id.find(argv[1]) == std::string::npos))
            continue;
        trial.choose(items.front());
        const Figures f = trial.choose(item);
        std::printf("%-36s %9.1f ms %9.1f ms %9.1f ms %9.0f ms\n", f.name.c_str(), f.longestMs,
                    f.longestCpuMs, f.choiceMs, f.shownMs);
        all.push_back(f);
    }
    const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
    const double seconds = double(wall.elapsed()) / 1e3;
    const auto slowest = std::max_element(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.longestMs < b.longestMs;
    });
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("slowest first frame of a hostile item (%s): the main thread held %.1f ms at "
                "once (goal %.0f ms, ratio %.2f), %.1f ms of it CPU; shown after %.0f ms\n",
                slowest->name.c_str(), slowest->longestMs, kGoalMs, slowest->longestMs / kGoalMs,
                slowest->longestCpuMs, slowest->shownMs);
    std::printf("process CPU time %.1f s over %.1f s (%zu cases and the small item between), "
                "load average %.2f %.2f %.2f on %d cores\n",
                cpu / 1e3, seconds, all.size(), load[0], load[1], load[2],
                QThread::idealThreadCount());
    return 0;
}
