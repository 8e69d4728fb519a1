/*
 * Turns each large part of a snapshot into a byte record and back, and estimates how much memory
 * decoded scenes and space maps take. encodePart writes one record per part: the JSON text behind
 * a one-byte flag, a picture as its file bytes or its raw pixels with a header, the scene bytes as
 * they are, and the space map as compact JSON. decodePart reads the same layouts and throws
 * std::runtime_error on any record it cannot read. The scene estimate walks the node tree and
 * counts geometry, materials and pictures reached more than once only once.
 */
#include "peerlink/SnapshotParts.h"

#include "peerlink/SpaceMapNodes.h"
#include "platform/json/Json.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <QColorSpace>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace vv {

const char *partName(SnapshotPart part) {
    switch (part) {
    case SnapshotPart::json:
        return "JSON text";
    case SnapshotPart::screen:
        return "screenshot";
    case SnapshotPart::depth:
        return "depth image";
    case SnapshotPart::scene:
        return "scene";
    case SnapshotPart::map:
        return "space map";
    }
    return "part";
}

bool SnapshotParts::has(SnapshotPart part) const {
    switch (part) {
    case SnapshotPart::json:
        return json.has_value();
    case SnapshotPart::screen:
        return screen.has_value() || screenFile.has_value();
    case SnapshotPart::depth:
        return depth.has_value() || depthFile.has_value();
    case SnapshotPart::scene:
        return scene.has_value();
    case SnapshotPart::map:
        return map.has_value();
    }
    return false;
}

bool SnapshotParts::empty() const {
    for (SnapshotPart part : allSnapshotParts)
        if (has(part))
            return false;
    return true;
}

namespace {

// The numbers of a picture's header in the machine's own order: the file is read back only by the
// process that wrote it.
struct Writer {
    QByteArray &out;
    void u32(std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void bytes(const char *data, qsizetype size) {
        // The length goes first so a reader knows where the field ends; a 3-byte profile takes 7
        // bytes.
        u32(std::uint32_t(size));
        out.append(data, size);
    }
};

struct Reader {
    const QByteArray &in;
    qsizetype at = 1; // after the record's tag
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // The check comes before the copy, so a record cut short throws instead of reading past
        // the array.
        need(sizeof v);
        std::memcpy(&v, in.constData() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    QByteArray bytes() {
        const qsizetype size = u32();
        need(size);
        QByteArray b = in.mid(at, size);
        at += size;
        return b;
    }
    void need(qsizetype size) const {
        // The check subtracts instead of adding, so a huge length from a damaged record cannot
        // overflow at plus size.
        if (size < 0 || in.size() - at < size)
            throw std::runtime_error("the record is cut short");
    }
};

// A picture's record starts with a tag: its pixels follow, or its file.
constexpr char kPixels = 'P', kFile = 'F';

QByteArray encodeFile(const QByteArray &file) {
    QByteArray out;
    out.reserve(file.size() + 1);
    // A file record has no length: it runs from the tag to the end of the record.
    out.append(kFile);
    out.append(file);
    return out;
}

// For example, a 2 by 1 picture with 4 bytes per pixel, no color table and no profile takes 33
// bytes: the tag, four 4-byte numbers, two 4-byte lengths and 8 bytes of pixels.
QByteArray encodeImage(const QImage &image) {
    QByteArray out;
    out.reserve(image.sizeInBytes() + 64);
    out.append(kPixels);
    Writer w{out};
    w.u32(std::uint32_t(image.width()));
    w.u32(std::uint32_t(image.height()));
    // The format travels as its enum number, which holds because the same process reads it back.
    w.u32(std::uint32_t(image.format()));
    const QList<QRgb> colors = image.colorTable();
    w.u32(std::uint32_t(colors.size()));
    for (QRgb c : colors)
        w.u32(c);
    const QByteArray icc =
        image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    // Without a valid color space the profile is written as a zero length.
    w.bytes(icc.constData(), icc.size());
    w.bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return out;
}

QImage decodeImage(const QByteArray &bytes) {
    Reader r{bytes};
    const int width = int(r.u32()), height = int(r.u32());
    const auto format = QImage::Format(r.u32());
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
        throw std::runtime_error("the picture's header is damaged");
    const std::uint32_t colorCount = r.u32();
    // The whole table must fit in the record before the loop, so a damaged count cannot make it
    // run past the record.
    r.need(qsizetype(colorCount) * 4);
    QList<QRgb> colors;
    for (std::uint32_t i = 0; i < colorCount; ++i)
        colors.push_back(r.u32());
    const QByteArray icc = r.bytes();
    const QByteArray pixels = r.bytes();
    QImage image(width, height, format);
    // The pixel bytes must match exactly what QImage allocates for that size and format, row
    // padding included.
    if (image.isNull() || image.sizeInBytes() != pixels.size())
        throw std::runtime_error("the picture's pixels do not match its size");
    std::memcpy(image.bits(), pixels.constData(), size_t(pixels.size()));
    if (!colors.isEmpty())
        image.setColorTable(colors);
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    // Bytes left after the pixels count as damage too.
    if (r.at != bytes.size())
        throw std::runtime_error("the record is longer than its picture");
    return image;
}

} // namespace

// The chosen part must be present in parts: its optional is dereferenced without a check.
QByteArray encodePart(const SnapshotParts &parts, SnapshotPart part) {
    switch (part) {
    case SnapshotPart::json: {
        QByteArray out;
        out.reserve(qsizetype(parts.json->size()) + 1);
        // The flag keeps tightJson; decodePart accepts only '0' or '1' here.
        out.append(parts.tightJson ? '1' : '0');
        out.append(parts.json->data(), qsizetype(parts.json->size()));
        return out;
    }
    case SnapshotPart::screen:
        return parts.screenFile ? encodeFile(*parts.screenFile) : encodeImage(*parts.screen);
    case SnapshotPart::depth:
        return parts.depthFile ? encodeFile(*parts.depthFile) : encodeImage(*parts.depth);
    case SnapshotPart::scene:
        return *parts.scene;
    case SnapshotPart::map:
        return QByteArray::fromStdString(json::write(encode(*parts.map), json::Style::Compact));
    }
    return {};
}

void decodePart(const QByteArray &bytes, SnapshotPart part, SnapshotParts &parts) {
    switch (part) {
    case SnapshotPart::json:
        if (bytes.isEmpty() || (bytes[0] != '0' && bytes[0] != '1'))
            throw std::runtime_error("the text's record is damaged");
        parts.tightJson = bytes[0] == '1';
        // The text follows the flag, so the record "1{}" gives tightJson true and the text "{}".
        parts.json = std::string(bytes.constData() + 1, size_t(bytes.size() - 1));
        return;
    case SnapshotPart::screen:
    case SnapshotPart::depth: {
        const bool screen = part == SnapshotPart::screen;
        // The first byte says which layout follows; a file record keeps every byte after the tag.
        if (!bytes.isEmpty() && bytes[0] == kFile)
            (screen ? parts.screenFile : parts.depthFile) = bytes.mid(1);
        else if (!bytes.isEmpty() && bytes[0] == kPixels)
            (screen ? parts.screen : parts.depth) = decodeImage(bytes);
        else
            throw std::runtime_error("the picture's record is damaged");
        return;
    }
    case SnapshotPart::scene:
        parts.scene = bytes;
        return;
    case SnapshotPart::map:
        try {
            parts.map = decodeSpaceMap(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const SpaceMapError &e) {
            // Rethrown as std::runtime_error so callers catch one exception type for every part.
            throw std::runtime_error(e.what());
        }
        // The map's nodes are not in the record; they are made again from the decoded map.
        parts.mapNodes = std::make_shared<const SpaceMapNodes>(makeSpaceMapNodes(*parts.map));
        return;
    }
}

namespace {

// What a node and its geometry and materials take beside their arrays: names, transforms, the
// objects themselves.
constexpr std::size_t kNodeBytes = 512;

// Remembers addresses already counted, so geometry, materials and pictures shared by several nodes
// or instances add their bytes once.
struct Tally {
    std::unordered_set<const void *> seen;
    std::size_t bytes = 0;

    bool first(const void *p) { return p && seen.insert(p).second; }

    void image(const QImage &image) {
        // The cache key stands for the picture's data, so copies sharing the same pixels count
        // once.
        if (first(reinterpret_cast<const void *>(image.cacheKey())))
            bytes += std::size_t(image.sizeInBytes());
    }
    void material(const std::shared_ptr<sg::Material> &m) {
        if (!first(m.get()))
            return;
        for (const sg::MaterialProperty *p : {&m->diffuse, &m->emission, &m->specular})
            if (const auto *picture = std::get_if<QImage>(&p->contents))
                image(*picture);
    }
    void geometry(const std::shared_ptr<const sg::Geometry> &g) {
        if (!first(g.get()))
            return;
        // Each distinct geometry adds kNodeBytes beside its arrays; an instanced one also counts
        // its prototype, once.
        bytes += kNodeBytes;
        if (const auto *custom = g->as<sg::CustomShape>()) {
            const sg::Mesh &mesh = custom->mesh;
            bytes += mesh.positions.size() * sizeof(sg::Vec3f) +
                     mesh.normals.size() * sizeof(sg::Vec3f) +
                     mesh.texcoords.size() * sizeof(sg::Vec2f);
            for (const auto &element : mesh.elements)
                bytes += element.indices.size() * sizeof(std::uint32_t);
        } else if (const auto *instanced = g->as<sg::Instanced>()) {
            bytes += instanced->transforms.size() * sizeof(sg::Matrix4) +
                     instanced->colors.size() * sizeof(QColor);
            geometry(instanced->prototype);
        }
        for (const auto &m : g->materials)
            material(m);
    }
    void node(const sg::Node &n) {
        // Nodes themselves are not deduplicated: each visit adds kNodeBytes, so a root with two
        // children sharing one geometry counts 3 times 512 plus that geometry once.
        bytes += kNodeBytes;
        if (n.geometry())
            geometry(n.geometry());
        for (const auto &child : n.children())
            node(*child);
    }
};

} // namespace

std::size_t approximateBytes(const std::shared_ptr<sg::Node> &root) {
    // An absent scene counts as zero bytes.
    if (!root)
        return 0;
    Tally tally;
    tally.node(*root);
    return tally.bytes;
}

std::size_t approximateBytes(const ARSpaceMap &map) {
    auto floats = [](const std::vector<float> &v) { return v.size() * sizeof(float); };
    // Planes and anchors each add kNodeBytes beside their float arrays; meshes add only their
    // points and 16-bit indices.
    std::size_t bytes = floats(map.center) + floats(map.extent) + floats(map.points);
    for (const ARPlane &p : map.planes)
        bytes += kNodeBytes + floats(p.transform) + floats(p.center) + floats(p.extent) +
                 floats(p.points);
    for (const ARSpaceAnchor &a : map.anchors)
        bytes += kNodeBytes + floats(a.transform);
    for (const ARMesh &m : map.meshes)
        bytes += floats(m.points) + m.indices.size() * sizeof(std::int16_t);
    return bytes;
}

} // namespace vv
