/*
 * Implements the scene-graph node: a transform held both as parts (position, Euler angles,
 * quaternion, scale) and as a cached matrix, plus parent and child links, copying, animations and
 * tree searches. The part setters rebuild transform_ or patch its translation, so transform()
 * follows them; setTransform goes the other way and splits a given matrix into parts. Parent links
 * are weak and child links strong. insertChild keeps both sides in step and refuses loops; walk,
 * childNode and childNodes all go through children_ in pre-order.
 */
#include "platform/sg/Node.h"

#include "platform/sg/Format.h"

#include <algorithm>

namespace vv::sg {

// Returns a node owned by a shared_ptr, which insertChild requires of any parent.
NodePtr Node::make(const QString &name) {
    auto n = std::make_shared<Node>();
    n->name_ = name;
    return n;
}

NodePtr Node::make(std::shared_ptr<Geometry> geometry, const QString &name) {
    auto n = make(name);
    n->geometry_ = std::move(geometry);
    return n;
}

// A full rebuild from the parts, so any shear kept by setTransform is lost here.
void Node::updateTransform() {
    transform_ = Matrix4::compose(position_, orientation_, scale_);
}

// Patches only the translation row. The 3x3 part, including any shear from setTransform, stays as
// it is, and no compose is needed.
void Node::setPosition(const Vec3 &p) {
    position_ = p;
    transform_.m[3][0] = p.x;
    transform_.m[3][1] = p.y;
    transform_.m[3][2] = p.z;
}

// The angles are stored as given so that eulerAngles() reads them back unchanged; the quaternion
// is derived from them.
void Node::setEulerAngles(const Vec3 &angles) {
    euler_ = angles;
    orientation_ = Quaternion::fromEuler(angles);
    updateTransform();
}

// Normalising keeps a non-unit quaternion from scaling the node. The Euler angles are recomputed,
// so they may differ from earlier angles for the same rotation.
void Node::setOrientation(const Quaternion &q) {
    orientation_ = q.normalized();
    euler_ = orientation_.toEuler();
    updateTransform();
}

void Node::setRotation(const Vec4 &axisAngle) {
    setOrientation(Quaternion::fromAxisAngle({axisAngle.x, axisAngle.y, axisAngle.z}, axisAngle.w));
}

// Builds an orthonormal basis whose +z (back) points from the target to the node, so -z faces the
// target. For a node at (0, 0, 5) aiming at the origin: back = (0, 0, 1), x = (1, 0, 0), y = (0,
// 1, 0), which is the identity orientation.
void Node::lookAt(const Vec3 &target, const Vec3 &up) {
    const Vec3 back = (position_ - target).normalized();
    if (back == Vec3{})
        return;
    Vec3 x = up.cross(back).normalized();
    if (x == Vec3{}) // looking straight along `up`: any sideways axis serves
        x = Vec3{0, 0, 1}.cross(back).normalized();
    if (x == Vec3{})
        x = Vec3{1, 0, 0};
    // Back and x are unit and perpendicular, so y is unit and the basis is right-handed without
    // normalising.
    const Vec3 y = back.cross(x);
    const double r[3][3] = {{x.x, y.x, back.x}, {x.y, y.y, back.y}, {x.z, y.z, back.z}};
    setOrientation(Quaternion::fromRotation(r));
}

void Node::setScale(const Vec3 &s) {
    scale_ = s;
    updateTransform();
}

// Keeps m exactly as given rather than recomposing it, so a sheared matrix survives until a part
// setter calls updateTransform.
void Node::setTransform(const Matrix4 &m) {
    m.decompose(position_, orientation_, scale_);
    euler_ = orientation_.toEuler();
    transform_ = m;
}

// The exact identity test skips an inversion. A singular pivot inverts to the identity, so such a
// pivot has no effect.
Matrix4 Node::localMatrix() const {
    if (pivot_ == Matrix4::identity())
        return transform_;
    return pivot_.inverted() * transform_;
}

// Walks up the ancestors and multiplies each parent's matrix on the right, because with row
// vectors the child's own matrix acts first. Each call costs the depth of the node.
Matrix4 Node::worldTransform() const {
    Matrix4 m = localMatrix();
    for (NodePtr p = parent(); p; p = p->parent())
        m = m * p->localMatrix();
    return m;
}

bool Node::isAncestorOrSelf(const Node *n) const {
    // true when `this` lies on the path from n up to the root
    for (const Node *p = n; p; p = p->parent_.lock().get())
        if (p == this)
            return true;
    return false;
}

bool Node::addChild(const NodePtr &child) {
    return insertChild(child, children_.size());
}

// The child leaves its old parent before the index is clamped and used. Moving a child within the
// same parent counts positions after removal: with [a, b, c], insertChild(a, 2) gives [b, c, a].
bool Node::insertChild(const NodePtr &child, size_t index) {
    // A node that no shared_ptr holds could not be found again as the child's parent.
    if (!child || child->isAncestorOrSelf(this) || weak_from_this().expired())
        return false;
    child->removeFromParent();
    child->parent_ = weak_from_this();
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
    return true;
}

// The parent link is cleared before the lookup; only the first matching entry is erased.
void Node::removeFromParent() {
    NodePtr p = parent_.lock();
    parent_.reset();
    if (!p)
        return;
    auto &siblings = p->children_;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const NodePtr &c) { return c.get() == this; });
    if (it != siblings.end())
        siblings.erase(it);
}

// Resets only the parent links that still point here, then drops the strong references, so
// children held nowhere else are destroyed.
void Node::removeAllChildren() {
    for (const NodePtr &c : children_)
        if (c->parent_.lock().get() == this)
            c->parent_.reset();
    children_.clear();
}

NodePtr Node::makeCopy() const {
    auto n = std::make_shared<Node>();
    copyNodeState(*n);
    return n;
}

// Parent and children are not copied, so the copy starts detached. Geometry, light and camera
// pointers are shared with the original, and null filters are dropped.
void Node::copyNodeState(Node &to) const {
    to.name_ = name_;
    to.position_ = position_;
    to.euler_ = euler_;
    to.orientation_ = orientation_;
    to.scale_ = scale_;
    to.pivot_ = pivot_;
    to.transform_ = transform_;
    to.opacity_ = opacity_;
    to.hidden_ = hidden_;
    to.renderingOrder_ = renderingOrder_;
    to.geometry_ = geometry_;
    to.light_ = light_;
    to.camera_ = camera_;
    to.constraints_ = constraints_;
    to.actions_ = actions_;
    // A copy's filters are its own: animating or changing one leaves the original as it is.
    to.filters_.clear();
    for (const ImageFilterPtr &f : filters_)
        if (f)
            to.filters_.push_back(f->clone());
    to.animations_ = animations_;
}

ImageFilterPtr Node::filter(const QString &name) const {
    for (const ImageFilterPtr &f : filters_)
        if (f && f->name() == name)
            return f;
    return nullptr;
}

// Drops any animation under the same key, and any that has finished by `start`, before appending
// the new one.
void Node::addAnimation(const QString &key, NumberAnimation animation, double start) {
    std::erase_if(animations_,
                  [&](const RunningAnimation &a) { return a.key == key || a.finishedAt(start); });
    animations_.push_back({key, std::move(animation), start});
}

const RunningAnimation *Node::animation(const QString &key) const {
    for (const RunningAnimation &a : animations_)
        if (a.key == key)
            return &a;
    return nullptr;
}

void Node::removeAnimation(const QString &key) {
    std::erase_if(animations_, [&](const RunningAnimation &a) { return a.key == key; });
}

// The virtual makeCopy keeps a subclass's type. Each cloned child is attached with addChild, which
// works because makeCopy returns a shared_ptr.
NodePtr Node::clone() const {
    NodePtr copy = makeCopy();
    for (const NodePtr &c : children_)
        copy->addChild(c->clone());
    return copy;
}

// The search goes into a child's subtree before looking at the next sibling, so a deep match under
// an earlier child wins over a later sibling with the same name.
NodePtr Node::childNode(const QString &name, bool recursive) const {
    for (const NodePtr &c : children_) {
        if (c->name_ == name)
            return c;
        if (recursive)
            if (NodePtr found = c->childNode(name, true))
                return found;
    }
    return nullptr;
}

std::vector<NodePtr> Node::childNodes(const std::function<bool(const Node &)> &pred) const {
    std::vector<NodePtr> found;
    std::function<void(const Node &)> visit = [&](const Node &n) {
        for (const NodePtr &c : n.children_) {
            if (pred(*c))
                found.push_back(c);
            visit(*c);
        }
    };
    visit(*this);
    return found;
}

// The visitor sees a snapshot of the children, so it may remove them safely; children it adds are
// not visited in this walk.
bool Node::walk(const std::function<bool(const NodePtr &)> &visit) {
    if (NodePtr self = weak_from_this().lock(); self && !visit(self))
        return false;
    // A copy: the visitor may change the children list.
    const std::vector<NodePtr> children = children_;
    for (const NodePtr &c : children)
        if (!c->walk(visit))
            return false;
    return true;
}

// The geometry box is taken as is. Each child box is moved into this node's space by the child's
// localMatrix, pivot included. An empty result gets zero corners.
BoundingBox Node::boundingBox() const {
    BoundingBox box;
    if (geometry_)
        box.add(geometry_->boundingBox());
    for (const NodePtr &c : children_) {
        const BoundingBox childBox = c->boundingBox();
        if (!childBox.empty)
            box.add(childBox.transformed(c->localMatrix()));
    }
    if (box.empty) {
        box.min = box.max = Vec3{};
    }
    return box;
}

QString Node::description() const {
    QString s = QStringLiteral("Node '") + name_ + QStringLiteral("' position (") +
                fixed2(position_) + QStringLiteral(") euler (") + fixed2(euler_) +
                QStringLiteral(") scale (") + fixed2(scale_) + QLatin1Char(')');
    if (geometry_) {
        s += QStringLiteral(" geometry ") + QLatin1String(geometry_->kindName());
        if (!geometry_->name.isEmpty())
            s += QStringLiteral(" '") + geometry_->name + QLatin1Char('\'');
    }
    if (light_)
        s += QStringLiteral(" light");
    if (camera_)
        s += QStringLiteral(" camera");
    s += QStringLiteral(" children ") + QString::number(children_.size());
    return s;
}

} // namespace vv::sg
