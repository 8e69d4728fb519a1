#include "peerlink/ARSpaceMap.h"

#include "platform/json/Json.h"

#include <cmath>
#include <limits>

namespace vv {
namespace {

using Json = nlohmann::json;

// Scene trees nest; a crafted message must not exhaust the stack.
constexpr int maxNodeDepth = 64;

const Json &member(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end())
        throw SpaceMapError(std::string("missing key \"") + key + "\"");
    if (it->is_null())
        throw SpaceMapError(std::string("null value for key \"") + key + "\"");
    return *it;
}

const Json &objectValue(const Json &value, const char *what) {
    if (!value.is_object())
        throw SpaceMapError(std::string(what) + " is not an object");
    return value;
}

std::string text(const Json &object, const char *key) {
    const Json &v = member(object, key);
    if (!v.is_string())
        throw SpaceMapError(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

float toFloat(const Json &v, const char *key) {
    if (!v.is_number())
        throw SpaceMapError(std::string("\"") + key + "\" holds a value that is not a number");
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw SpaceMapError(std::string("\"") + key + "\" holds a number beyond the float range");
    return static_cast<float>(d);
}

std::int64_t toInteger(const Json &v, const char *key, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(hi))
                throw SpaceMapError(std::string("\"") + key + "\" holds an integer out of range");
            return static_cast<std::int64_t>(u);
        }
        auto i = v.get<std::int64_t>();
        if (i < lo || i > hi)
            throw SpaceMapError(std::string("\"") + key + "\" holds an integer out of range");
        return i;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) &&
            d <= static_cast<double>(hi))
            return static_cast<std::int64_t>(d);
    }
    throw SpaceMapError(std::string("\"") + key + "\" holds a value that is not a fitting integer");
}

template <class T, class F> std::vector<T> list(const Json &object, const char *key, F element) {
    const Json &v = member(object, key);
    if (!v.is_array())
        throw SpaceMapError(std::string("\"") + key + "\" is not a list");
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json &e : v) {
        if (e.is_null())
            throw SpaceMapError(std::string("null element in \"") + key + "\"");
        out.push_back(element(e));
    }
    return out;
}

std::vector<float> floats(const Json &object, const char *key) {
    return list<float>(object, key, [key](const Json &e) { return toFloat(e, key); });
}

ARPlane decodePlane(const Json &value) {
    const Json &o = objectValue(value, "a plane");
    ARPlane p;
    p.name = text(o, "name");
    p.id = text(o, "id");
    p.type = text(o, "type");
    p.transform = floats(o, "transform");
    p.alignment = text(o, "alignment");
    p.center = floats(o, "center");
    p.extent = floats(o, "extent");
    p.points = floats(o, "points");
    return p;
}

ARSpaceAnchor decodeAnchor(const Json &value) {
    const Json &o = objectValue(value, "an anchor");
    ARSpaceAnchor a;
    a.name = text(o, "name");
    a.id = text(o, "id");
    a.type = text(o, "type");
    a.transform = floats(o, "transform");
    return a;
}

ARMesh decodeMesh(const Json &value) {
    const Json &o = objectValue(value, "a mesh");
    ARMesh m;
    m.points = floats(o, "points");
    m.indices = list<std::int16_t>(o, "indices", [](const Json &e) {
        return static_cast<std::int16_t>(toInteger(e, "indices", -32768, 32767));
    });
    return m;
}

ARScnNode decodeNode(const Json &value, int depth) {
    if (depth > maxNodeDepth)
        throw SpaceMapError("scene nodes nested too deeply");
    const Json &o = objectValue(value, "a scene node");
    ARScnNode n;
    n.name = text(o, "name");
    n.type = text(o, "type");
    n.position = text(o, "position");
    n.rotation = text(o, "rotation");
    n.scaling = text(o, "scaling");
    n.opacity = toFloat(member(o, "opacity"), "opacity");
    const Json &hidden = member(o, "hidden");
    if (!hidden.is_boolean())
        throw SpaceMapError("\"hidden\" is not a boolean");
    n.hidden = hidden.get<bool>();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    n.vertices = toInteger(member(o, "vertices"), "vertices", lo, hi);
    n.polygons = toInteger(member(o, "polygons"), "polygons", lo, hi);
    n.materials = toInteger(member(o, "materials"), "materials", lo, hi);
    n.children =
        list<ARScnNode>(o, "children", [depth](const Json &e) { return decodeNode(e, depth + 1); });
    return n;
}

nlohmann::ordered_json floatList(const std::vector<float> &values) {
    auto out = nlohmann::ordered_json::array();
    for (float f : values)
        out.push_back(vv::json::fromFloat(f));
    return out;
}

} // namespace

std::vector<ARSpaceMap::Point> ARSpaceMap::featurePoints() const {
    std::vector<Point> out;
    out.reserve(points.size() / 3);
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        out.push_back({points[i], points[i + 1], points[i + 2]});
    return out;
}

const ARPlane *ARSpaceMap::floorPlane() const {
    for (const auto &p : planes)
        if (p.type == "floor")
            return &p;
    return nullptr;
}

ARSpaceMap decodeSpaceMap(std::string_view bytes) {
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        throw SpaceMapError("the space map is no JSON");
    return decodeSpaceMap(value);
}

ARSpaceMap decodeSpaceMap(const nlohmann::json &value) {
    const Json &o = objectValue(value, "the space map");
    ARSpaceMap m;
    m.center = floats(o, "center");
    m.extent = floats(o, "extent");
    m.anchors = list<ARSpaceAnchor>(o, "anchors", decodeAnchor);
    m.planes = list<ARPlane>(o, "planes", decodePlane);
    m.meshes = list<ARMesh>(o, "meshes", decodeMesh);
    m.points = floats(o, "points");
    m.sessionId = text(o, "sessionId");
    m.contextId = text(o, "contextId");
    return m;
}

ARScnNode decodeScnNode(const nlohmann::json &value) {
    return decodeNode(value, 0);
}

nlohmann::ordered_json encode(const ARPlane &p) {
    return {{"name", p.name},
            {"id", p.id},
            {"type", p.type},
            {"transform", floatList(p.transform)},
            {"alignment", p.alignment},
            {"center", floatList(p.center)},
            {"extent", floatList(p.extent)},
            {"points", floatList(p.points)}};
}

nlohmann::ordered_json encode(const ARSpaceAnchor &a) {
    return {
        {"name", a.name}, {"id", a.id}, {"type", a.type}, {"transform", floatList(a.transform)}};
}

nlohmann::ordered_json encode(const ARMesh &m) {
    return {{"points", floatList(m.points)}, {"indices", m.indices}};
}

nlohmann::ordered_json encode(const ARScnNode &n) {
    auto children = nlohmann::ordered_json::array();
    for (const auto &c : n.children)
        children.push_back(encode(c));
    return {{"name", n.name},         {"type", n.type},
            {"position", n.position}, {"rotation", n.rotation},
            {"scaling", n.scaling},   {"opacity", vv::json::fromFloat(n.opacity)},
            {"hidden", n.hidden},     {"vertices", n.vertices},
            {"polygons", n.polygons}, {"materials", n.materials},
            {"children", children}};
}

nlohmann::ordered_json encode(const ARSpaceMap &m) {
    auto anchors = nlohmann::ordered_json::array();
    for (const auto &a : m.anchors)
        anchors.push_back(encode(a));
    auto planes = nlohmann::ordered_json::array();
    for (const auto &p : m.planes)
        planes.push_back(encode(p));
    auto meshes = nlohmann::ordered_json::array();
    for (const auto &mesh : m.meshes)
        meshes.push_back(encode(mesh));
    return {{"center", floatList(m.center)},
            {"extent", floatList(m.extent)},
            {"anchors", anchors},
            {"planes", planes},
            {"meshes", meshes},
            {"points", floatList(m.points)},
            {"sessionId", m.sessionId},
            {"contextId", m.contextId}};
}

} // namespace vv
