/*
 * Builds the helper nodes and a node's description. The axis and avatar models are assembled in
 * code under an unnamed root. `helperFrom` then looks up the named model in that root, detaches it
 * and renames it, so the temporary root is dropped. The grid is made of two-vertex line geometries
 * that all share one unlit material. `nodeInfoText` reads a node and then its geometry's elements,
 * materials and bounding box into lines of text.
 */
#include "scene/HelperNodes.h"

#include "platform/log/Say.h"
#include "platform/sg/Format.h"

#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

// Each call makes a new Lambert material. Within one arm the rod and the tip share the same one.
std::shared_ptr<sg::Material> coloured(const QColor &colour) {
    auto m = sg::Material::make();
    m->diffuse.contents = colour;
    m->lightingModel = sg::LightingModel::Lambert;
    return m;
}

// One arm of the axis cross: a thin rod with a cone at its end, from the origin along `euler`'s
// turn of +y.
NodePtr axisArm(const QString &name, const QColor &colour, const Vec3 &euler) {
    const auto material = coloured(colour);
    // With shapes centred on their node, the rod placed at 0.45 spans 0 to 0.9, and the 0.1 cone
    // placed at 0.95 spans 0.9 to 1.0, giving an arm 1 unit long along +y.
    auto rod = Geometry::make(sg::Cylinder{0.01, 0.9, 16});
    rod->materials = {material};
    auto rodNode = Node::make(rod, name + QStringLiteral(" rod"));
    rodNode->setPosition({0, 0.45, 0});
    auto tip = Geometry::make(sg::Cone{0, 0.03, 0.1, 16});
    tip->materials = {material};
    auto tipNode = Node::make(tip, name + QStringLiteral(" tip"));
    tipNode->setPosition({0, 0.95, 0});
    // The turn is set on the arm node rather than on its children, so rod and tip, both built
    // along +y, turn together about the origin.
    auto arm = Node::make(name);
    arm->setEulerAngles(euler);
    arm->addChild(rodNode);
    arm->addChild(tipNode);
    return arm;
}

// The scenes the helpers are taken from, built in code: a root holding the named model.
NodePtr axisScene() {
    auto axis = Node::make(QStringLiteral("axis"));
    // A -π/2 turn about z takes +y to +x, and a +π/2 turn about x takes +y to +z. The y arm needs
    // no turn.
    axis->addChild(axisArm(QStringLiteral("x"), QColor(Qt::red), {0, 0, -M_PI / 2}));
    axis->addChild(axisArm(QStringLiteral("y"), QColor(Qt::green), {0, 0, 0}));
    axis->addChild(axisArm(QStringLiteral("z"), QColor(Qt::blue), {M_PI / 2, 0, 0}));
    auto origin = Geometry::make(sg::Sphere{0.02, 16});
    origin->materials = {coloured(QColor(Qt::white))};
    axis->addChild(Node::make(origin, QStringLiteral("origin")));
    // The model sits under an unnamed root so that `helperFrom` can find it by name and detach it.
    auto root = Node::make();
    root->addChild(axis);
    return root;
}

// One shaped node with a single material. The euler turn defaults to none.
NodePtr part(const QString &name, sg::Geometry::Parameters shape, const Vec3 &position,
             const std::shared_ptr<sg::Material> &material, const Vec3 &euler = {}) {
    auto g = Geometry::make(std::move(shape));
    g->materials = {material};
    auto n = Node::make(g, name);
    n->setPosition(position);
    n->setEulerAngles(euler);
    return n;
}

NodePtr avatarScene() {
    const auto skin = coloured(QColor(222, 196, 170));
    const auto cloth = coloured(QColor(70, 90, 140));
    auto avatar = Node::make(QStringLiteral("avatar"));
    // The nose sits 0.12 in front of a head of radius 0.11. It is turned -π/2 about x so that its
    // +y axis points along -z, the way the figure looks.
    avatar->addChild(part(QStringLiteral("head"), sg::Sphere{0.11, 24}, {0, 1.63, 0}, skin));
    avatar->addChild(part(QStringLiteral("nose"), sg::Cone{0, 0.02, 0.05, 12}, {0, 1.63, -0.12},
                          skin, {-M_PI / 2, 0, 0}));
    avatar->addChild(
        part(QStringLiteral("torso"), sg::Capsule{0.17, 0.65, 24, 8}, {0, 1.19, 0}, cloth));
    // The loop runs twice: side -1 builds the left limbs at negative x, and side 1 the right ones.
    // Each arm tilts 0.12 rad about z, in the direction of its side.
    for (int side = -1; side <= 1; side += 2) {
        const QString s = side < 0 ? QStringLiteral("left ") : QStringLiteral("right ");
        avatar->addChild(part(s + QStringLiteral("leg"), sg::Capsule{0.07, 0.88, 16, 6},
                              {0.1 * side, 0.44, 0}, cloth));
        avatar->addChild(part(s + QStringLiteral("arm"), sg::Capsule{0.05, 0.66, 16, 6},
                              {0.24 * side, 1.12, 0}, skin, {0, 0, 0.12 * side}));
    }
    auto root = Node::make();
    root->addChild(avatar);
    return root;
}

// Asks the scene for the node named `inner`. If the scene is null or has no such node, it logs
// `missing` and returns a new empty node, so callers always get a node. A found node is detached
// from its temporary parent before being renamed.
NodePtr helperFrom(const NodePtr &scene, const QString &inner, const QString &name,
                   const char *missing) {
    NodePtr found = scene ? scene->childNode(inner, true) : nullptr;
    if (!found) {
        say(missing);
        return Node::make();
    }
    found->removeFromParent();
    found->setName(name);
    return found;
}

// The last component of a path, as a file name reads ("a/b/c.png" -> "c.png").
QString lastPathComponent(QString path) {
    // Trailing slashes are removed, but a lone "/" is kept. So "a/b/" becomes "a/b" and returns
    // "b", "/" returns "/", and a path with no slash is returned whole.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

} // namespace

NodePtr makeAxisNode() {
    return helperFrom(axisScene(), QStringLiteral("axis"), QStringLiteral("— Axis"),
                      "Oops: axis not found");
}

NodePtr makeAvatarNode() {
    return helperFrom(avatarScene(), QStringLiteral("avatar"), QStringLiteral("👤 Avatar"),
                      "Oops: avatar file not found");
}

std::shared_ptr<Geometry> makeLineGeometry(const Vec3 &start, const Vec3 &end) {
    sg::Mesh mesh;
    mesh.positions = {sg::toVec3f(start), sg::toVec3f(end)};
    mesh.elements.push_back({sg::PrimitiveType::Lines, 4, {0, 1}});
    return Geometry::custom(std::move(mesh));
}

// The size is clamped to at least 0, and the loop also stops for a negative count, so a negative
// count adds no lines. With halfCount 2 and spacing 1: e = 2, and i runs over -2 to 2, giving 5
// lines along x at z = i and 5 along z at x = i, 10 in all. halfCount 0 gives two zero-length
// lines at the origin.
NodePtr makeGridNode(int halfCount, const sg::Contents &contents, float spacing) {
    auto grid = Node::make();
    auto material = sg::Material::make();
    material->diffuse.contents = contents;
    material->lightingModel = sg::LightingModel::Constant;
    const int n = std::max(halfCount, 0); // a negative count draws nothing
    const float e = static_cast<float>(n) * spacing;
    for (int i = -n; i <= n && halfCount >= 0; ++i) {
        const float c = static_cast<float>(i) * spacing;
        for (int direction = 0; direction < 2; ++direction) {
            auto g = direction == 0 ? makeLineGeometry({-e, 0, c}, {e, 0, c})
                                    : makeLineGeometry({c, 0, -e}, {c, 0, e});
            g->materials = {material};
            grid->addChild(Node::make(g, QStringLiteral("line")));
        }
    }
    grid->setName(QStringLiteral("||| Grid"));
    return grid;
}

// The colour is converted to RGB first, so colours given in other specs still print red, green,
// blue and alpha components.
QString colourDescription(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    return QStringLiteral("sRGB ") + sg::shortestFloat(rgb.redF()) + QLatin1Char(' ') +
           sg::shortestFloat(rgb.greenF()) + QLatin1Char(' ') + sg::shortestFloat(rgb.blueF()) +
           QLatin1Char(' ') + sg::shortestFloat(rgb.alphaF());
}

// A null node gives an empty string. Only the x, y and z components of the four-component rotation
// are shown.
QString nodeInfoText(const NodePtr &node) {
    if (!node)
        return {};
    say(node->description());
    const sg::Vec4 r = node->rotation();
    QString text = QStringLiteral("Child Nodes: ") + QString::number(node->children().size());
    text += QStringLiteral("\nPosition: ") + sg::fixed2(node->position());
    text += QStringLiteral("\nRotation: ") + sg::fixed2(Vec3{r.x, r.y, r.z});
    text += QStringLiteral("\nScaling: ") + sg::fixed2(node->scale());
    text += QStringLiteral("\nOpacity: ") + sg::shortestFloat(static_cast<float>(node->opacity()));
    if (node->isHidden())
        text += QStringLiteral("\nVisibility: hidden");
    const std::shared_ptr<Geometry> &g = node->geometry();
    if (!g)
        return text;

    long long vertices = 0, polygons = 0;
    // Counts per element type, from its primitive count k. Triangles add k vertices and k/3
    // polygons, a strip adds k vertices and k - 2 polygons (a strip of 5 gives 3), and lines add
    // 2k vertices. Points add only vertices and polygon elements only polygons. A zero total
    // leaves its line out.
    for (const sg::MeshElement &e : g->mesh().elements) {
        const long long k = e.primitiveCount();
        switch (e.type) {
        case sg::PrimitiveType::Triangles:
            vertices += k;
            polygons += k / 3;
            break;
        case sg::PrimitiveType::TriangleStrip:
            vertices += k;
            polygons += k - 2;
            break;
        case sg::PrimitiveType::Lines:
            vertices += 2 * k;
            break;
        case sg::PrimitiveType::Points:
            vertices += k;
            break;
        case sg::PrimitiveType::Polygon:
            polygons += k;
            break;
        }
    }
    if (vertices > 0)
        text += QStringLiteral("\nVertices: ") + QString::number(vertices);
    if (polygons > 0)
        text += QStringLiteral("\nPolygons: ") + QString::number(polygons);
    text += QStringLiteral("\nMaterials: ") + QString::number(g->materials.size());
    // The first material is described as "none" when there are no materials, as its colour when
    // the diffuse holds one, and as "Texture" for any other contents.
    if (g->materials.empty()) {
        text += QStringLiteral("\n  1st: none");
    } else if (const QColor *c = g->materials.front()->diffuse.color()) {
        text += QStringLiteral("\n  1st: Optional(") + colourDescription(*c) + QLatin1Char(')');
    } else {
        text += QStringLiteral("\n  1st: Texture");
    }
    QString texturePath;
    // A texture path comes from diffuse contents that are a string or a URL, and only its last
    // component is shown.
    for (const auto &m : g->materials) {
        if (!m)
            continue;
        if (const QString *path = std::get_if<QString>(&m->diffuse.contents))
            texturePath = *path;
        else if (const QUrl *url = std::get_if<QUrl>(&m->diffuse.contents))
            texturePath = url->path();
        if (!texturePath.isEmpty())
            text += QStringLiteral("\nTexture: ") + lastPathComponent(texturePath);
    }
    const sg::BoundingBox box = g->boundingBox();
    // Each bounding-box component is rounded through float before being formatted.
    auto asFloat = [](const Vec3 &v) {
        return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    text += QStringLiteral("\nbbox min: ") + sg::fixed2(asFloat(box.min));
    text += QStringLiteral("\nbbox max: ") + sg::fixed2(asFloat(box.max));
    return text;
}

} // namespace vv
