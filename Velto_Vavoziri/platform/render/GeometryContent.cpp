/*
 * Builds a byte-string key from a geometry's shape parameters, so that geometries whose parameters
 * match byte for byte get the same key. The alternative's index goes first, then a std::visit call
 * on KeyWriter appends that kind's fields in native byte order. Instanced geometries, custom
 * meshes larger than kMaxSharedMeshBytes and any geometry that adds nothing after the index all
 * yield an empty key.
 */
#include "platform/render/GeometryContent.h"

#include <type_traits>

namespace vv::sg {

namespace {

// Appends values field by field: whole structs would bring their padding's stray bytes along.
struct KeyWriter {
    std::string bytes;

    template <class T> void add(const T &value) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        // add copies one value's bytes as the host stores them.
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    template <class... T> void all(const T &...values) { (add(values), ...); }
    template <class T> void array(const std::vector<T> &values) {
        static_assert(std::is_trivially_copyable_v<T>);
        // The count goes before the elements, so splitting the same values differently between
        // consecutive arrays gives a different key.
        add(values.size());
        bytes.append(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
    }
    void text(const QString &s) {
        add(s.size());
        // Text is stored as UTF-16 code units, two bytes each, after its length.
        bytes.append(reinterpret_cast<const char *>(s.utf16()), std::size_t(s.size()) * 2);
    }

    void operator()(const CustomShape &c) {
        const Mesh &m = c.mesh;
        // The estimate counts vertex and index payload only; a mesh over the limit clears the key
        // and stops, which leaves the key empty.
        std::size_t size = (m.positions.size() + m.normals.size()) * sizeof(Vec3f) +
                           m.texcoords.size() * sizeof(Vec2f);
        for (const MeshElement &e : m.elements)
            size += e.indices.size() * sizeof(std::uint32_t);
        if (size > kMaxSharedMeshBytes)
            return bytes.clear();
        array(m.positions);
        array(m.normals);
        array(m.texcoords);
        add(m.elements.size());
        for (const MeshElement &e : m.elements) {
            // Each element's type and index width go before its indices, so the same indices read
            // as different primitives give different keys.
            all(e.type, e.indexBytes);
            array(e.indices);
        }
    }
    void operator()(const Box &b) {
        all(b.width, b.height, b.length, b.chamferRadius, b.chamferSegmentCount);
    }
    void operator()(const Sphere &s) { all(s.radius, s.segmentCount); }
    void operator()(const Cylinder &c) { all(c.radius, c.height, c.radialSegmentCount); }
    void operator()(const Cone &c) {
        all(c.topRadius, c.bottomRadius, c.height, c.radialSegmentCount);
    }
    void operator()(const Capsule &c) {
        all(c.capRadius, c.height, c.radialSegmentCount, c.capSegmentCount);
    }
    void operator()(const Torus &t) {
        all(t.ringRadius, t.pipeRadius, t.ringSegmentCount, t.pipeSegmentCount);
    }
    void operator()(const Tube &t) {
        all(t.innerRadius, t.outerRadius, t.height, t.radialSegmentCount);
    }
    void operator()(const Plane &p) {
        all(p.width, p.height, p.cornerRadius, p.cornerSegmentCount);
    }
    void operator()(const Pyramid &p) { all(p.width, p.height, p.length); }
    void operator()(const Text &t) {
        text(t.string);
        text(t.font.toString());
        // The font's text form and its pixel and point sizes go in separately, along with the
        // flags that shape the glyph mesh.
        all(t.font.pixelSize(), t.font.pointSizeF(), t.flatness, t.extrusionDepth, t.html);
    }
    void operator()(const Shape &s) {
        // A path counts by its fill rule and each element's type and coordinates, in order.
        all(s.path.fillRule(), s.flatness, s.extrusionDepth, s.path.elementCount());
        for (int i = 0; i < s.path.elementCount(); ++i) {
            const QPainterPath::Element e = s.path.elementAt(i);
            all(e.type, e.x, e.y);
        }
    }
    // Clearing here means the key comes out empty, whatever was appended before.
    void operator()(const Instanced &) { bytes.clear(); }
};

} // namespace

std::string geometryContentKey(const Geometry &geometry) {
    KeyWriter key;
    key.add(geometry.parameters().index());
    std::visit(key, geometry.parameters());
    // Only the kind's index left: nothing to share by.
    return key.bytes.size() > sizeof(std::size_t) ? std::move(key.bytes) : std::string();
}

} // namespace vv::sg
