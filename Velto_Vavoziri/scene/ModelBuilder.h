#pragma once
// Builds scene-graph nodes from a model as the model reader hands it over (ModelData): one node
// per node of the file with its name and transform; a node with one mesh shows its geometry
// itself, one with several gets a child per mesh named after it; one geometry per mesh of the
// file, shared by every node that shows it, and one material per material, shared by its meshes.
// Textures arrive as pixels (the reader program decodes the image files).
//
// Threads: any; the nodes made are new and belong to the caller.

#include "platform/sg/Node.h"
#include "scene/ModelData.h"

namespace vv {

// The root of the model: its children are the model's top-level nodes. Expects a model whose
// indices were checked (decodeModelAnswer does that).
sg::NodePtr buildModelNodes(const ModelData &model);

} // namespace vv
