#pragma once
// The nodes the inspector's 3D scene shows for a space map: one node per plane (its outline
// segments named "line", then its extent rectangle), one yellow sphere per anchor, and the
// feature points. The builders keep no state and make new nodes only, so they run on any thread:
// the receive path builds a map's nodes off the main thread when the map arrives
// (makeSpaceMapNodes), and the inspector only attaches them.
//
// The feature points are one node, "∙ Point": an instanced geometry (sg::Instanced, sprite
// style) with one instance per complete x, y, z triple of the map's "points", each a cyan sphere
// of radius 0.01 (segment count 8) at its point. Tens of thousands of points are one draw call,
// and a hit on one names its instance, which is its triple's index.
//
// A plane or anchor whose "transform" has fewer than 16 values, or a plane whose "center" or
// "extent" has fewer than 3, cannot be placed: its builder gives null and the map leaves it out.

#include "peerlink/ARSpaceMap.h"
#include "platform/sg/Node.h"

#include <vector>

namespace vv {

sg::NodePtr makePlaneNode(const ARPlane &plane);
sg::NodePtr makeAnchorNode(const ARSpaceAnchor &anchor);
// The feature-point node for the whole triples of `points`; null for fewer than 3 values.
sg::NodePtr makePointNode(const std::vector<float> &points);
// Adds that node to the container, if there is one.
void makePointNodes(const std::vector<float> &points, const sg::NodePtr &container);

class PartHelpers;

// Everything a map shows, ready to attach: the nodes of the planes and anchors that can be
// placed, in the map's order, and the feature-point node (null without a whole triple), with
// their meshes and boxes made (sg::makeMeshesNow) on the calling thread, or with `helpers`, the
// points, the planes and the anchors each on a thread of their own beside it (most of the work
// is the fresh memory of their meshes, which several threads take in parallel).
struct SpaceMapNodes {
    std::vector<sg::NodePtr> planes;
    std::vector<sg::NodePtr> anchors;
    sg::NodePtr points;
};
SpaceMapNodes makeSpaceMapNodes(const ARSpaceMap &map, PartHelpers *helpers = nullptr);

} // namespace vv
