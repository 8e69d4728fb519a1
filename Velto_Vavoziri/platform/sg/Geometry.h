#pragma once
// A geometry: the parameters it was made from, its materials, and the CPU mesh generated from
// the parameters (see Mesh.h for the layout). The parameters stay readable (a box knows its
// chamfer radius, a text its string), so callers and tests can inspect a geometry without a GPU.
//
// Primitives are centred on their origin with y up unless noted:
// - Box: width along x, height along y, length along z; edges rounded by the chamfer radius.
// - Sphere: radius; segmentCount slices around y and segmentCount / 2 from pole to pole.
// - Cylinder, Cone: axis along y; a cone's top radius is at +height/2.
// - Capsule: axis along y; height is the whole height, caps included.
// - Torus: ring in the x-z plane around y.
// - Tube: a pipe along y between the inner and the outer radius.
// - Plane: in the x-y plane facing +z, corners rounded by the corner radius.
// - Pyramid: base on y = 0 centred on the origin, apex at (0, height, 0).
// - Text: glyph outlines of a font (1 unit = 1 point of font size), baseline of the first line on
//   y = 0, further lines below; extruded from z = -depth/2 to depth/2 (front face only for 0).
//   Characters the font lacks are left out. HTML text is laid out by Qt's text engine.
// - Shape: a flat outline filled by its fill rule and extruded like text.
// - Custom: a mesh given as it is.
// - Instanced: many copies of a prototype geometry (see Instanced below).
// Primitives and texts or shapes start with one default material; custom geometries with none;
// instanced ones with their prototype's.
// Mesh element i is drawn with materials[i % materials.size()] (a geometry without materials draws
// with a default white Blinn material); every geometry built here has a single element.
// The bounding box of a primitive is that of the exact solid (the mesh's vertices lie within it);
// that of a text, shape or custom geometry is that of its mesh. It is worked out once per
// revision.
//
// Threads: a geometry is used by one thread at a time (the mesh is generated on first use and
// kept); once in a displayed scene, only the main thread touches it. A mesh that takes long to
// make (the outline of a many-pointed star, a long text) may be made on another thread from a
// copy of the parameters (makeMesh) and handed to the geometry with adoptMesh (MeshPreparation.h).

#include "platform/sg/BoundingBox.h"
#include "platform/sg/Material.h"
#include "platform/sg/Matrix4.h"
#include "platform/sg/Mesh.h"
#include "platform/sg/Outline.h"

#include <QFont>
#include <QPainterPath>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vv::sg {

class Geometry;
struct MadeMesh;

// How the instances of an instanced geometry are drawn.
enum class InstanceStyle {
    Mesh, // each instance draws the prototype's mesh
    // Each instance draws a round dot facing the viewer, shaded as a sphere: centred where the
    // instance puts the centre of the prototype's box, with half the box's largest side (times
    // the instance's largest scale) as radius. Far away it keeps kMinimumSpritePixels across, so
    // a point cloud does not thin out with distance. One vertex per instance: the cheapest way to
    // show tens of thousands of points.
    Sprite,
};

// The smallest diameter, in pixels, of a sprite instance on screen.
constexpr double kMinimumSpritePixels = 2;

// Many copies of one geometry in one node, drawn in one call per material and element: the
// feature points of a space map, markers scattered over a scene. The instances are no nodes:
// they have no name and no children, and a hit names the node and the instance's index. The
// instanced geometry draws with its own materials (a new one starts with the prototype's).
// Its mesh() is every instance's copy of the prototype's mesh, made only when asked for; the
// renderer and the picker do not ask.
struct Instanced {
    std::shared_ptr<const Geometry> prototype;
    // One per instance: from the prototype's coordinates into the node's.
    std::vector<Matrix4> transforms;
    // None, or one per instance (any other count counts as none): the instance's colour in place
    // of the diffuse colour of the materials, alpha included.
    std::vector<QColor> colors;
    InstanceStyle style = InstanceStyle::Mesh;

    // The prototype's box (empty without a prototype), and the radius of the sphere a sprite of
    // it shows before the instance's scale: half the box's largest side.
    BoundingBox prototypeBox() const;
    double spriteRadius() const;

    // Instances that only move the prototype to each position.
    static Instanced at(std::shared_ptr<const Geometry> prototype,
                        const std::vector<Vec3> &positions,
                        InstanceStyle style = InstanceStyle::Mesh);
};

struct CustomShape {
    Mesh mesh;
};
struct Box {
    double width = 1, height = 1, length = 1, chamferRadius = 0;
    int chamferSegmentCount = 5;
};
struct Sphere {
    double radius = 0.5;
    int segmentCount = 48;
};
struct Cylinder {
    double radius = 0.5, height = 1;
    int radialSegmentCount = 48;
};
struct Cone {
    double topRadius = 0, bottomRadius = 0.5, height = 1;
    int radialSegmentCount = 48;
};
struct Capsule {
    double capRadius = 0.5, height = 2;
    int radialSegmentCount = 48, capSegmentCount = 24;
};
struct Torus {
    double ringRadius = 0.5, pipeRadius = 0.25;
    int ringSegmentCount = 48, pipeSegmentCount = 24;
};
struct Tube {
    double innerRadius = 0.25, outerRadius = 0.5, height = 1;
    int radialSegmentCount = 48;
};
struct Plane {
    double width = 1, height = 1, cornerRadius = 0;
    int cornerSegmentCount = 10;
};
struct Pyramid {
    double width = 1, height = 1, length = 1;
};
struct Text {
    QString string;
    QFont font; // its pixel size (or point size) is the glyph size in scene units
    double flatness = kDefaultFlatness;
    double extrusionDepth = 1;
    // The string is HTML, laid out with the font as default: the top of the text on y = 0.
    bool html = false;
};
struct Shape {
    QPainterPath path; // y up; its fill rule decides what is inside
    double flatness = kDefaultFlatness;
    double extrusionDepth = 1;
};

class Geometry {
public:
    using Parameters = std::variant<CustomShape, Box, Sphere, Cylinder, Cone, Capsule, Torus, Tube,
                                    Plane, Pyramid, Text, Shape, Instanced>;

    explicit Geometry(Parameters parameters);
    static std::shared_ptr<Geometry> make(Parameters parameters);
    static std::shared_ptr<Geometry> custom(Mesh mesh);
    static std::shared_ptr<Geometry> shape(const Outline &outline, double extrusionDepth);

    const Parameters &parameters() const { return parameters_; }
    // Replaces the parameters; the mesh is generated afresh on next use.
    void setParameters(Parameters parameters);
    template <class T> const T *as() const { return std::get_if<T>(&parameters_); }
    template <class T> bool is() const { return std::holds_alternative<T>(parameters_); }
    // "Box", "Sphere", ... "Text", "Shape", "Custom", "Instanced".
    const char *kindName() const;

    QString name;
    std::vector<std::shared_ptr<Material>> materials;

    // The first material; a geometry without materials gets a new default one here.
    const std::shared_ptr<Material> &firstMaterial();

    const Mesh &mesh() const;
    // Whether mesh() would make the mesh now: it was never made, or the parameters changed since.
    bool meshPending() const;
    // The work of making the mesh of a text or shape, in points of its flattened outline (the
    // tessellator's work grows with them); an estimate until the outline was flattened. 0 for
    // the other kinds, whose meshes cost little.
    std::size_t outlinePoints() const;
    // About how many vertices the mesh holds: the count once it is made, an estimate from the
    // parameters before (an instanced geometry counts every instance's copy).
    std::size_t vertexEstimate() const;
    // What making the mesh still costs, in the time placing one vertex takes: its vertices and,
    // for a text or a shape, the tessellation of its outline. 0 once it is made.
    std::size_t meshWork() const;
    // Takes a mesh made by makeMesh from the parameters this geometry had at `contentRevision`;
    // ignored when they changed since, and for instanced geometries.
    void adoptMesh(std::uint64_t contentRevision, MadeMesh made);
    // Grows by one each time the parameters (and so the mesh) change: a renderer that keeps
    // uploaded buffers per geometry uploads again when it sees a new revision. An instanced
    // geometry also changes when its prototype does (see contentRevision).
    std::uint64_t revision() const { return revision_; }
    // The revision of what the geometry shows: its own in the upper half, and for an instanced
    // geometry its prototype's in the lower half. Equal values mean an equal mesh and box.
    std::uint64_t contentRevision() const;
    BoundingBox boundingBox() const;

    // A new geometry with the same parameters, name and materials (the materials are shared).
    std::shared_ptr<Geometry> copy() const;

private:
    void invalidate();
    void dropStaleCache() const;
    const std::vector<std::vector<QPointF>> &contours() const;

    Parameters parameters_;
    std::uint64_t revision_ = 0;
    // The content revision the cached mesh and box belong to.
    mutable std::uint64_t cachedRevision_ = 0;
    mutable std::optional<Mesh> mesh_;
    mutable std::optional<BoundingBox> box_;
    mutable std::optional<std::vector<std::vector<QPointF>>> contours_;
    mutable std::optional<Qt::FillRule> fillRule_;
};

// A mesh with its box, made from a geometry's parameters apart from the geometry. Any thread for
// every kind but Instanced, whose mesh reads its prototype's.
struct MadeMesh {
    Mesh mesh;
    BoundingBox box;
};
MadeMesh makeMesh(const Geometry::Parameters &parameters);

// The size of a font's glyphs in scene units: its pixel size, else its point size, else 12. Any
// thread.
double glyphSize(const QFont &font);

// The glyph outlines of a text in scene orientation (y up, baseline of the first line on y = 0),
// lines split at line breaks. Any thread.
QPainterPath textPath(const QString &text, const QFont &font);

} // namespace vv::sg
