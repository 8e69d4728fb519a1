#pragma once
// The large parts of a received snapshot (its JSON text, screenshot, depth image, scene and space
// map) apart from the snapshot: on their way to the snapshot list's spill file, or back from it.
// Each part is written to the file on its own, as bytes that give back exactly what was held:
// the text as stored, a picture's file as the device sent it (or, for a picture without one, its
// pixels with its format, colours and colour space), the scene
// file as the device sent it (read again into nodes when it comes back), the space map as JSON.
//
// Plain values and functions: any thread.

#include "peerlink/ARSpaceMap.h"

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {

namespace sg {
class Node;
}
struct SpaceMapNodes;

enum class SnapshotPart { json, screen, depth, scene, map };
inline constexpr std::size_t kSnapshotParts = 5;
inline constexpr std::array<SnapshotPart, kSnapshotParts> allSnapshotParts = {
    SnapshotPart::json, SnapshotPart::screen, SnapshotPart::depth, SnapshotPart::scene,
    SnapshotPart::map};

// "JSON text", "screenshot", "depth image", "scene", "space map": for the lines that name them.
const char *partName(SnapshotPart part);

// Where a part lies in the spill file.
struct SpillRecord {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct SnapshotParts {
    std::optional<std::string> json; // as the snapshot stores it
    bool tightJson = false;          // json is a JSON text in the SortedTight style
    std::optional<QImage> screen;
    std::optional<QImage> depth;
    // A picture's file, instead of its pixels, where the snapshot kept it.
    std::optional<QByteArray> screenFile;
    std::optional<QByteArray> depthFile;
    std::optional<QByteArray> scene; // the scene file as the device sent it
    std::optional<ARSpaceMap> map;
    // A map read back comes with its nodes, built where it was read.
    std::shared_ptr<const SpaceMapNodes> mapNodes;

    bool has(SnapshotPart part) const;
    bool empty() const;
};

// The bytes that hold one part present in `parts`.
QByteArray encodePart(const SnapshotParts &parts, SnapshotPart part);
// Puts the part held in `bytes` into `parts` (a map with its nodes); throws std::runtime_error
// saying what is wrong with bytes that hold no such part.
void decodePart(const QByteArray &bytes, SnapshotPart part, SnapshotParts &parts);

// About the memory the nodes of a tree hold: meshes, instances and pictures, each shared one
// counted once. An estimate for the memory budget, not an exact figure.
std::size_t approximateBytes(const std::shared_ptr<sg::Node> &root);
std::size_t approximateBytes(const ARSpaceMap &map);

} // namespace vv
