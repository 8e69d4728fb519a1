#pragma once
// The kinds of project node, by the string values the project document stores. Pure functions:
// callable from any thread.

#include <QString>
#include <optional>

namespace vv {

// Declaration order is part of the format: it matches the order in which the kinds were defined.
enum class NodeType {
    project,    // "Project"
    extensions, // "Extensions"
    ext,        // "Extension"
    catalogs,   // "Catalogs"
    catalog,    // "Catalog"
    assets,     // "Assets"
    doc,        // "Document"
    docs,       // "Documents"
    asset,      // "Asset"
    images,     // "Images"
    image,      // "Image"
    models,     // "Models"
    model,      // "Model"
    media,      // "Media"
    folder,     // "Folder"
    services,   // "Services"
    actions,    // "Actions"
    action,     // "Action"
    detectors,  // "Detectors"
    detector,   // "Detector"
    curations,  // "Curations"
    curation,   // "Curation"
    runs,       // "Runs"
    run,        // "Run"
    webserver,  // "Server"
    shell,      // "Shell"
    code,       // "Code"
    unknown,    // "unknown"
};

inline constexpr int nodeTypeCount = 28;

// The string value stored in ProjectNode::type and in the document.
QString nodeTypeName(NodeType type);

// Exact, case-sensitive match of a string value; anything else is no NodeType.
std::optional<NodeType> nodeTypeFromName(const QString &name);

// The kind of a file by its extension (without the dot), compared lower-cased: "json" is Code,
// "sh" Shell, "png"/"jpg"/"jpeg" Image, "usd"/"usdz"/"gltf"/"glb" Model, "md" Document, "mp4"
// Media, anything else (also no extension) unknown.
NodeType nodeTypeForExtension(const QString &extension);

// Whether nodes of the kind carry the text of their file (actions, code, documents, scripts ...).
bool nodeTypeHasText(NodeType type);

} // namespace vv
