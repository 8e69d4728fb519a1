#pragma once
// A snapshot as a phone sends it, about 20 MB of messages in the order it sends them: the AR
// context (20,000 items), a screenshot (PNG), the scene (GLB), the space map (feature points,
// planes, anchors and meshes of the room making up the rest) and the user's data.

#include <QByteArray>
#include <vector>

namespace vv::bench {

inline constexpr int kPoints = 20000, kPlanes = 200, kAnchors = 100;
inline constexpr qsizetype kSnapshotBytes = 20'000'000;

// A message of the link as it comes over the wire.
QByteArray messageBytes(const char *type, QByteArray data);

std::vector<QByteArray> deviceSnapshotMessages();

} // namespace vv::bench
