#pragma once
// The space map the device sends with "MAPSHOT": planes, anchors, meshes and feature points of its
// AR session. Plain values; decoding is strict (every key required, no nulls, numbers must fit
// their fields) so that a map is either used whole or not at all. Callable from any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vv {

struct ARPlane {
    std::string name;
    std::string id;
    std::string type;
    std::vector<float> transform;
    std::string alignment;
    std::vector<float> center;
    std::vector<float> extent;
    std::vector<float> points;
};

struct ARSpaceAnchor {
    std::string name;
    std::string id;
    std::string type;
    std::vector<float> transform;
};

struct ARMesh {
    std::vector<float> points;
    std::vector<std::int16_t> indices;
};

struct ARScnNode {
    std::string name;
    std::string type;
    std::string position;
    std::string rotation;
    std::string scaling;
    float opacity = 1;
    bool hidden = false;
    std::int64_t vertices = 0;
    std::int64_t polygons = 0;
    std::int64_t materials = 0;
    std::vector<ARScnNode> children;
};

struct ARSpaceMap {
    std::vector<float> center;
    std::vector<float> extent;
    std::vector<ARSpaceAnchor> anchors;
    std::vector<ARPlane> planes;
    std::vector<ARMesh> meshes;
    std::vector<float> points;
    std::string sessionId;
    std::string contextId;

    struct Point {
        float x, y, z;
    };
    // The feature points as whole x, y, z triples; values after the last whole triple are ignored.
    std::vector<Point> featurePoints() const;
    // The first plane of type "floor" (exact spelling), if any.
    const ARPlane *floorPlane() const;
};

// Thrown by the decoders; what() says which key failed and why.
class SpaceMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PartHelpers;

// Decode from JSON bytes or a parsed value; throws SpaceMapError. With `helpers`, the meshes of a
// large map are read in parts beside the calling thread.
ARSpaceMap decodeSpaceMap(std::string_view bytes, PartHelpers *helpers = nullptr);
ARSpaceMap decodeSpaceMap(const nlohmann::json &value);
ARScnNode decodeScnNode(const nlohmann::json &value);

// Each record written under its keys, in the order of its fields.
nlohmann::ordered_json encode(const ARSpaceMap &map);
nlohmann::ordered_json encode(const ARPlane &plane);
nlohmann::ordered_json encode(const ARSpaceAnchor &anchor);
nlohmann::ordered_json encode(const ARMesh &mesh);
nlohmann::ordered_json encode(const ARScnNode &node);

} // namespace vv
