// Figures of the item editor window on the machine at hand, compared with the goals: under 100 ms
// from choosing an item of an action of 200 items to the first frame the window's 3D view draws
// with it, and under 300 ms for the item's documentation picture drawn off screen (the picture
// alone, and the whole Save with its PNG written durably into the project).
#include "EditorOnAction.h"
#include "GeneratedItems.h"
#include "platform/process/Allocator.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vv;

namespace {

constexpr double kFirstFrameGoalMs = 100;
constexpr double kPictureGoalMs = 300;
constexpr int kChoices = 60;

struct Figures {
    double median = 0, max = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

void waitFor(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

} // namespace

int main(int argc, char **argv) {
    // As the application does: memory freed between frames is reused, not faulted in afresh.
    vv::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    bench::addAssets(folder);

    bench::EditorOnAction window(folder.path(), bench::generatedItems(200));
    ItemEditor &editor = *window.editor;
    ItemEditorController &controller = window.controller();
    waitFor([&] { return controller.selectedItem().has_value(); });
    int frames = 0;
    QObject::connect(editor.sceneView(), &sg::SceneView::frameDrawn, [&] { ++frames; });
    waitFor([&] { return frames > 0; });

    // Each kind of item several times, every choice another item than the one before.
    const std::vector<ItemElement> items = controller.items();
    std::vector<double> times;
    double slowest = 0;
    std::string slowestKind;
    for (int k = 1; k <= kChoices; ++k) {
        const ItemElement &item = items[size_t(k * 7) % items.size()];
        const int before = frames;
        QElapsedTimer t;
        t.start();
        controller.setSelectedItem(item);
        waitFor([&] { return frames > before; });
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (times.back() > slowest) {
            slowest = times.back();
            slowestKind = item.type + " " + item.subtype + " (" + item.id + ", choice " +
                          std::to_string(k) + ")";
        }
    }
    const Figures choose = figures(times);
    std::printf("choosing an item of an action of %zu items to the first frame drawn with it: %.1f "
                "ms median, %.1f ms at most (%d choices) (goal %.0f ms, ratio %.2f)\n",
                items.size(), choose.median, choose.max, kChoices, kFirstFrameGoalMs,
                choose.median / kFirstFrameGoalMs);
    std::printf("  the slowest: %s\n", slowestKind.c_str());

    // The picture: drawn off screen at 128 x 128 with as many samples as the driver allows.
    {
        const sg::OffscreenRenderer probe(ItemEditorController::pictureSize,
                                          ItemEditorController::pictureSamples);
        std::printf("  off-screen samples per pixel: %d of %d asked\n", probe.samples(),
                    ItemEditorController::pictureSamples);
    }
    std::vector<double> drawn, saved;
    for (int k = 0; k < 15; ++k) {
        controller.setSelectedItem(items[size_t(k * 13) % items.size()]);
        const ItemElement &item = *controller.selectedItem();
        QElapsedTimer t;
        t.start();
        sg::NodePtr pointOfView;
        const auto scene = ItemEditorController::pictureScene(
            controller.itemNode(),
            ItemEditorController::pictureCamera(item.width(), item.height(), item.depth()),
            &pointOfView);
        sg::OffscreenRenderer renderer(ItemEditorController::pictureSize,
                                       ItemEditorController::pictureSamples);
        renderer.draw(*scene, pointOfView);
        const QImage image = renderer.image();
        drawn.push_back(double(t.nsecsElapsed()) / 1e6);
        if (image.isNull())
            std::printf("  the picture could not be drawn\n");

        t.start();
        const auto result = controller.saveImgToDocu();
        saved.push_back(double(t.nsecsElapsed()) / 1e6);
        if (result.status != ItemEditorController::PictureSave::Status::saved)
            std::printf("  not saved: %s\n", qPrintable(result.message));
    }
    const Figures draw = figures(drawn), save = figures(saved);
    std::printf("the item's picture drawn off screen: %.1f ms median, %.1f ms at most (goal %.0f "
                "ms, ratio %.2f)\n",
                draw.median, draw.max, kPictureGoalMs, draw.median / kPictureGoalMs);
    std::printf("the whole Save (picture, PNG, durable write, tree): %.1f ms median, %.1f ms at "
                "most (goal %.0f ms, ratio %.2f)\n",
                save.median, save.max, kPictureGoalMs, save.median / kPictureGoalMs);
    return 0;
}
