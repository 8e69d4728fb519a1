#pragma once
// What a geometry shows, as bytes: two geometries with equal keys make equal meshes, so the GPU
// cache uploads one copy for both. The key is built from the parameters alone (the mesh is not
// made for it): every field of a primitive, a text's string, font and flatness, a shape's path,
// a custom mesh's vertices and indices. Materials are not part of it.
//
// Instanced geometries, and custom meshes larger than kMaxSharedMeshBytes, get an empty key:
// they keep a GPU copy of their own (an instanced geometry's instances are its own, and a key as
// large as a big model costs more than the upload it might save).
//
// Plain logic, any thread.

#include "platform/sg/Geometry.h"

#include <cstddef>
#include <string>

namespace vv::sg {

constexpr std::size_t kMaxSharedMeshBytes = 1 << 20;

std::string geometryContentKey(const Geometry &geometry);

} // namespace vv::sg
