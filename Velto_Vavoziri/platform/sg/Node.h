#pragma once
// A node of the scene graph: a named place in a tree with a transform and optional content
// (geometry, light, camera). Nodes are plain objects shared through shared_ptr; a node knows its
// parent weakly and owns its children. Create them with Node::make (or std::make_shared for a
// subclass): linking children needs shared ownership.
//
// Transform conventions: row vectors and translation in m41-m43 (Matrix4.h); Euler angles compose
// as Rz(z) * Ry(y) * Rx(x) (Quaternion.h). transform() is scale, then orientation, then position;
// the pivot is applied before it, so the content drawn in the parent's space is
//   point * pivot^-1 * transform()      (localMatrix()),
// and worldTransform() is localMatrix() times the parent's world transform.
// The Euler angles read back exactly as they were set; setting one component by reading,
// changing and writing the triple keeps the others.
//
// Threads: a node that belongs to a displayed scene is read and changed on the main thread only.
// Builders may make and fill new nodes on any thread and hand them over.

#include "platform/sg/Action.h"
#include "platform/sg/Animation.h"
#include "platform/sg/BoundingBox.h"
#include "platform/sg/Camera.h"
#include "platform/sg/Constraint.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/ImageFilter.h"
#include "platform/sg/Light.h"
#include "platform/sg/Matrix4.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vv::sg {

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    virtual ~Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    static NodePtr make(const QString &name = {});
    static NodePtr make(std::shared_ptr<Geometry> geometry, const QString &name = {});

    // An empty name means the node is unnamed.
    const QString &name() const { return name_; }
    void setName(const QString &name) { name_ = name; }

    const Vec3 &position() const { return position_; }
    void setPosition(const Vec3 &p);
    const Vec3 &eulerAngles() const { return euler_; }
    void setEulerAngles(const Vec3 &angles);
    const Quaternion &orientation() const { return orientation_; }
    void setOrientation(const Quaternion &q);
    // Axis (x, y, z) and angle (w, radians); no rotation reads as (0, 0, 0, 0).
    Vec4 rotation() const { return orientation_.toAxisAngle(); }
    void setRotation(const Vec4 &axisAngle);
    // Turns the node so that its -z axis (where cameras and lights look) points at `target`
    // (in the parent's coordinates), its y axis as close to `up` as it can be. A target at the
    // node's own place leaves the orientation as it is.
    void lookAt(const Vec3 &target, const Vec3 &up = {0, 1, 0});
    const Vec3 &scale() const { return scale_; }
    void setScale(const Vec3 &s);
    const Matrix4 &pivot() const { return pivot_; }
    void setPivot(const Matrix4 &pivot) { pivot_ = pivot; }
    // The matrix of position, orientation and scale. Setting it keeps the matrix as given and
    // splits it into those three (a sheared matrix loses its shear when a part is set later).
    const Matrix4 &transform() const { return transform_; }
    void setTransform(const Matrix4 &m);
    Matrix4 localMatrix() const;
    Matrix4 worldTransform() const;
    Vec3 worldPosition() const { return worldTransform().translationPart(); }

    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    // Higher orders draw later.
    int renderingOrder() const { return renderingOrder_; }
    void setRenderingOrder(int order) { renderingOrder_ = order; }

    const std::shared_ptr<Geometry> &geometry() const { return geometry_; }
    void setGeometry(std::shared_ptr<Geometry> g) { geometry_ = std::move(g); }
    const std::shared_ptr<Light> &light() const { return light_; }
    void setLight(std::shared_ptr<Light> l) { light_ = std::move(l); }
    const std::shared_ptr<Camera> &camera() const { return camera_; }
    void setCamera(std::shared_ptr<Camera> c) { camera_ = std::move(c); }

    const std::vector<Constraint> &constraints() const { return constraints_; }
    void setConstraints(std::vector<Constraint> c) { constraints_ = std::move(c); }

    const std::vector<ScaleAction> &actions() const { return actions_; }
    void runAction(ScaleAction action) { actions_.push_back(std::move(action)); }
    void removeAllActions() { actions_.clear(); }

    // Image filters of the picture of this node and its subtree, applied in order.
    const std::vector<ImageFilterPtr> &filters() const { return filters_; }
    void setFilters(std::vector<ImageFilterPtr> filters) { filters_ = std::move(filters); }
    // The first filter named `name`, or null.
    ImageFilterPtr filter(const QString &name) const;

    // Number animations by key: one added under a key that is running replaces it, and finished
    // ones are dropped as others are added. `start` is on the animation clock.
    const std::vector<RunningAnimation> &animations() const { return animations_; }
    void addAnimation(const QString &key, NumberAnimation animation,
                      double start = animationClock());
    // The running animation under `key`, or null.
    const RunningAnimation *animation(const QString &key) const;
    void removeAnimation(const QString &key);

    NodePtr parent() const { return parent_.lock(); }
    const std::vector<NodePtr> &children() const { return children_; }
    // Moves the child here from any former parent. Adding the node itself or one of its
    // ancestors is refused (returns false): the tree would become a loop. A parent must be held
    // by a shared_ptr (Node::make); otherwise adding is refused too.
    bool addChild(const NodePtr &child);
    bool insertChild(const NodePtr &child, size_t index);
    void removeFromParent();
    void removeAllChildren();

    // A copy of this node and its whole subtree; geometries, lights and cameras are shared with
    // the original, everything else (transform, name, children...) is the copy's own.
    NodePtr clone() const;

    // The first node named `name` among the children (recursive: at any depth, depth first in
    // pre-order), or null.
    NodePtr childNode(const QString &name, bool recursive) const;
    // Every node of the subtree (this node excluded) that the predicate accepts, in pre-order.
    std::vector<NodePtr> childNodes(const std::function<bool(const Node &)> &pred) const;
    // Pre-order walk over this node (when a shared_ptr holds it) and its subtree; the visitor
    // returns false to stop. Returns false when stopped.
    bool walk(const std::function<bool(const NodePtr &)> &visit);

    // The box around the geometry and all children, in this node's own coordinates (its own
    // transform not applied). A node without content has the zero box.
    BoundingBox boundingBox() const;

    // One line for diagnostics: name, transform parts, content and child count.
    QString description() const;

protected:
    // Subclasses that carry extra state override this to copy it; the default makes a Node.
    virtual NodePtr makeCopy() const;
    void copyNodeState(Node &to) const;

private:
    void updateTransform();
    bool isAncestorOrSelf(const Node *n) const;

    QString name_;
    Vec3 position_;
    Vec3 euler_;
    Quaternion orientation_;
    Vec3 scale_{1, 1, 1};
    Matrix4 pivot_;
    Matrix4 transform_;
    double opacity_ = 1;
    bool hidden_ = false;
    int renderingOrder_ = 0;
    std::shared_ptr<Geometry> geometry_;
    std::shared_ptr<Light> light_;
    std::shared_ptr<Camera> camera_;
    std::vector<Constraint> constraints_;
    std::vector<ScaleAction> actions_;
    std::vector<ImageFilterPtr> filters_;
    std::vector<RunningAnimation> animations_;
    std::weak_ptr<Node> parent_;
    std::vector<NodePtr> children_;
};

} // namespace vv::sg
