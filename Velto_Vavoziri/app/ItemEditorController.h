#pragma once
// What the item editor window shows and decides, apart from its widgets: the items of the action
// document selected in the project tree, the one item previewed in 3D (built by the item node
// generator, with the axis and the grid), the outline of the preview's nodes, the description of
// the outline node clicked last, and the picture of the item stored for the documentation.
//
// Loading happens each time the window becomes active: the selected project node is read again,
// and its items replace the list. Only a load for another node than the one before chooses the
// first item (a moment later, as the window settles); a load for the same node leaves the user's
// choice alone. Choosing the item that is already chosen rebuilds nothing.
//
// The action node of the last load is a weak reference: a node deleted from the project never
// reads as the same node, even when a new node takes its address. The clicked outline node is
// held: it stays the clicked node (and loses its highlight at the next click) after its item was
// replaced in the preview.
//
// An item whose meshes take long to make (a large star, a long label, many child items) has
// them made on the pool: meanwhile the preview keeps showing the item chosen before, and the new
// tree waits hidden in the scene (so that its pictures and panels land in it) until its meshes
// are ready.
//
// Threads: main thread only. Item loads (pictures, panels, models) and meshes made on the pool
// finish on the main thread; loads announce themselves with nodesAttached().

#include "app/ItemEditorMemory.h"
#include "platform/sg/Node.h"
#include "platform/sg/Scene.h"
#include "scene/ItemContext.h"
#include "scene/ItemLoads.h"
#include "scene/NodeItem.h"
#include "workspace/ItemElement.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"
#include "workspace/Selected.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vv {

class ItemEditorController : public QObject {
    Q_OBJECT
public:
    // Draws a scene from a point of view into a picture of `size` pixels with up to `samples`
    // samples per pixel; a null image when it could not be drawn.
    using Renderer = std::function<QImage(const sg::Scene &scene, const sg::NodePtr &pointOfView,
                                          QSize size, int samples)>;

    // Where the controller reaches what lies outside it. Without the selection's providers nothing
    // is ever selected; the other empty members take the application's own: the main queue, the
    // shared pool and the off-screen renderer.
    struct Environment {
        std::function<NodePtr()> selectedNode;
        SelectedProject selectedProject;
        // Runs `fn` on the main thread after `seconds`, unless the controller is gone by then.
        std::function<void(double seconds, QObject *context, std::function<void()> fn)> after;
        // Where the item generator's loads and the meshes that take long work, and where their
        // results land.
        ItemLoads::Runner loadWork;
        ItemLoads::Runner loadResults;
        // The limits of pictures and panels read from the web, asked for at every build; unset,
        // the stored preferences.
        std::function<WebLimits()> webLimits;
        Renderer renderer;
        // The model reader and downloads of 3D objects; without them their placeholders stay.
        ModelSources *models = nullptr;
        // The preview's width per unit of height, read when the camera is placed; unset, 1.
        std::function<double()> viewAspect;
    };

    // The outcome of saving the picture, for the window to show.
    struct PictureSave {
        enum class Status { nothingToSave, saved, notConfirmed, failed };
        Status status = Status::nothingToSave;
        // The reason of a failure; the file's project path once saved (notConfirmed: the path,
        // then why the durability is not confirmed).
        QString message;
    };

    // The least distance of the documentation picture's camera for an item of these sizes
    // (metres), and the side it looks from; the picture frames the item's bounds from there.
    struct PictureCamera {
        float distance = 0;
        sg::Vec3 position;
    };

    static constexpr double firstItemDelay = 0.2;         // seconds after a load
    static constexpr QSize pictureSize = QSize(128, 128); // pixels
    static constexpr int pictureSamples = 16;             // at most; the driver may allow fewer

    ItemEditorController(ItemEditorMemory &memory, Environment environment,
                         QObject *parent = nullptr);
    ~ItemEditorController() override;

    // --- State, as the window shows it.
    const std::vector<ItemElement> &items() const { return items_; }
    const std::optional<ItemElement> &selectedItem() const { return selectedItem_; }
    // "Nothing selected", or the id of the chosen item.
    QString header() const;
    const std::shared_ptr<sg::Scene> &scene() const { return scene_; }
    // The node the preview shows for the chosen item (an empty node before the first choice).
    // While the chosen item's meshes are being made it is still the item shown before.
    const sg::NodePtr &itemNode() const { return itemNode_; }
    // The top rows of the node outline.
    const std::vector<NodeItem> &root() const { return root_; }
    // The outline node clicked last, also once its item left the preview; null before a click.
    const sg::NodePtr &selectedNode() const { return selectedNode_; }
    const QString &logText() const { return logText_; }
    const sg::NodePtr &axisNode() const { return axisNode_; }
    const sg::NodePtr &gridNode() const { return gridNode_; }
    // The preview's point of view, shared by every editor of the process (made on first use).
    // Each item shown moves it to frame the item's whole bounds from the front and above; parts
    // that arrive later widen the frame, unless the user moved the camera since.
    sg::NodePtr makeCamera();
    // The middle of the item last framed: what the view orbits about.
    const sg::Vec3 &framedTarget() const { return framedTarget_; }

    // --- What the window does.
    // The window became active: reads the selected project node again.
    void loadItems();
    // The user (or the first-item choice) chose an item; none clears the choice. The same item
    // again changes nothing. Taken by value, so that an item of many points is copied once.
    void setSelectedItem(std::optional<ItemElement> item);
    // The delayed half of a load: chooses the first item unless the load was for the same node.
    void selectFirstItem(bool sameNode);
    // A click on an outline row.
    void selectOutlineNode(const sg::NodePtr &node);
    // A double click on an outline row: only printed.
    void outlineDoubleClicked();
    // The preview's background: grey 0.25 in the dark appearance, 0.5 otherwise.
    void applyBackground(bool dark);
    // Draws the chosen item off screen and stores the picture as docs/images/<id>.png of the
    // selected project. Nothing is stored without project or item, while the item's preview is
    // still being made, or when the picture could not be drawn.
    PictureSave saveImgToDocu();

    // The help page of the window on the documentation site.
    static QString helpAddress();
    static PictureCamera pictureCamera(float width, float height, float depth);
    // The scene of the documentation picture: the grey grid and a copy of `itemNode` as it is
    // now; `pointOfView` receives the camera node, placed for the item's sizes.
    static std::shared_ptr<sg::Scene> pictureScene(const sg::NodePtr &itemNode,
                                                   const PictureCamera &camera,
                                                   sg::NodePtr *pointOfView);

signals:
    void itemsChanged();
    void selectedItemChanged();
    // root() was replaced.
    void outlineChanged();
    // Parts of the preview that load in the background arrived.
    void nodesAttached();
    void logTextChanged();
    // The camera was moved to frame the item shown.
    void cameraFramed();

private:
    void selectItem();
    // Puts `node` into the preview in place of the item node shown until now.
    void showItemNode(sg::NodePtr node);
    ItemLoads makeLoads();
    void frameItem();

    ItemEditorMemory &memory_;
    Environment environment_;
    ItemEnvironment itemEnvironment_;

    std::vector<ItemElement> items_;
    std::optional<ItemElement> selectedItem_;
    std::shared_ptr<sg::Scene> scene_;
    sg::NodePtr itemNode_;
    // The chosen item's tree while its meshes are made; null otherwise.
    sg::NodePtr pending_;
    // Counts the builds: meshes made for an earlier one are not shown.
    std::uint64_t builds_ = 0;
    std::vector<NodeItem> root_;
    sg::NodePtr selectedNode_;
    QString logText_ = QStringLiteral("Hi");
    sg::NodePtr axisNode_;
    sg::NodePtr gridNode_;
    // Where framing left the camera: a camera elsewhere was moved by the user.
    std::optional<sg::Matrix4> framedAt_;
    sg::Vec3 framedTarget_;
    bool helpersShown_ = false;
    bool dark_ = false;
};

} // namespace vv
