// Figures of the item node generator on the machine at hand, compared with the goals: at least
// 20,000 items/s building the node trees of an action of 2,000 spot and route items of every kind
// on one thread (text meshes left lazy, as the view builds them when it first draws them), and
// under 500 ms from the action's text to the first frame of a 3D view showing 200 of them.
#include "platform/render/SceneView.h"
#include "platform/sg/Scene.h"
#include "scene/Item.h"
#include "scene/ItemLoads.h"
#include "workspace/ARAction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vv;

namespace {

constexpr double kItemsGoal = 20000;
constexpr double kFirstFrameGoalMs = 500;

// One of each kind this generator builds, cycled through: spots of every subtype (labels with
// icons, texts, pointers, text and picture panels, billboards) and routes of every subtype.
struct Kind {
    const char *type;
    const char *subtype;
    int points;
    const char *attributes;
    const char *name;
    const char *asset;
};
const Kind kKinds[] = {
    {"Spot", "Info", 1, "", "Kitchen", ""},
    {"Spot", "Warning", 2, "color: orange; scale: 1.5", "Mind the step", ""},
    {"Spot", "Question", 1, "flat: 1; rx: -90", "Which door?", ""},
    {"Spot", "Task", 1, "billboard: Yes", "Check the valve", ""},
    {"Spot", "Open Task", 1, "y: 0.2", "Open task", ""},
    {"Spot", "Done Task", 1, "txtcolor: #00FF00", "Done", ""},
    {"Spot", "Text", 1, "scale: 2", "Reception", ""},
    {"Spot", "Pointer", 1, "color: blue", "Here", ""},
    {"Spot", "Panel", 1, "bgcolor: white; color: black",
     "<h3>Opening hours</h3><p>Monday to Friday, 8 to 18</p>", ""},
    {"Spot", "Panel", 1, "wxdxh: 0.6x0.02x0.4; ratio: 0.02", "", "$SERVER/img/poster.png"},
    {"Route", "Distance", 2, "", "", ""},
    {"Route", "Distance", 2, "flat: 1; color: #FF00FF", "Door", ""},
    {"Route", "Radius", 2, "", "", ""},
    {"Route", "Pointer", 2, "", "Exit", ""},
    {"Route", "Direction", 2, "flat: 1", "Way out", ""},
    {"Route", "Link", 2, "width: 0.03", "", ""},
    {"Route", "Pipe", 5, "width: 0.05; color: gray", "", ""},
    {"Route", "Line", 2, "", "", ""},
    {"Route", "Polyline", 6, "color: green", "", ""},
    {"Route", "Path", 2, "", "", ""},
};

std::vector<ItemElement> generatedItems(int count) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> spread(-8, 8);
    std::vector<ItemElement> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Kind &k = kKinds[static_cast<size_t>(i) % std::size(kKinds)];
        ItemElement item;
        item.type = k.type;
        item.subtype = k.subtype;
        item.id = "item" + std::to_string(i);
        // Names differ from item to item, as real labels do; the few glyphs repeat.
        item.name = *k.name ? std::string(k.name) + " " + std::to_string(i % 97) : "";
        item.asset = k.asset;
        item.attributes = k.attributes;
        float x = spread(random), z = spread(random);
        for (int p = 0; p < k.points; ++p) {
            item.vertices.push_back({x, p % 3 == 2 ? 0.5f : 0.0f, z});
            x += spread(random) * 0.2f;
            z += spread(random) * 0.2f;
        }
        items.push_back(std::move(item));
    }
    return items;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    const double rate = median(rates);
    std::printf("item node trees of %zu spot and route items, one thread: %.0f items/s (median of "
                "%zu) (goal %.0f, ratio %.2f)\n",
                items.size(), rate, rates.size(), kItemsGoal, rate / kItemsGoal);

    const size_t jobs = backgroundWork.size();
    QElapsedTimer t;
    t.start();
    for (auto &work : backgroundWork)
        work();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("  their loaders' work (icons, text panels, pictures), run on one thread apart: %zu "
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
        QObject::connect(&view, &sg::SceneView::frameDrawn, [&] {
            if (shown < 0)
                shown = double(t.nsecsElapsed()) / 1e6;
        });
        view.show();
        while (shown < 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        times.push_back(shown);
    }
    const double ms = median(times);
    std::printf("an action of 200 items from its text to the first frame of the 3D view: %.0f ms "
                "(median of %zu) (goal %.0f ms, ratio %.2f)\n",
                ms, times.size(), kFirstFrameGoalMs, ms / kFirstFrameGoalMs);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTemporaryDir project;
    QDir(project.path()).mkpath(QStringLiteral("img"));
    QImage poster(256, 160, QImage::Format_RGB32);
    poster.fill(QColor(200, 120, 40));
    poster.save(project.filePath(QStringLiteral("img/poster.png")));
    itemsPerSecond(project.path());
    firstFrame(project.path());
    return 0;
}
