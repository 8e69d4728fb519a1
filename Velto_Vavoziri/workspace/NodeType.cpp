/*
 * Maps node types to and from their names, picks a node type for a file extension, and tells
 * whether a type holds text.
 */
#include "workspace/NodeType.h"

#include <array>

namespace vv {
namespace {

// Entry i names the NodeType whose value is i; nodeTypeName and nodeTypeFromName index and cast by
// that value, so the order must match the enum's.
const std::array<const char *, nodeTypeCount> names = {
    "Project",   "Extensions", "Extension", "Catalogs", "Catalog",   "Assets",   "Document",
    "Documents", "Asset",      "Images",    "Image",    "Models",    "Model",    "Media",
    "Folder",    "Services",   "Actions",   "Action",   "Detectors", "Detector", "Curations",
    "Curation",  "Runs",       "Run",       "Server",   "Shell",     "Code",     "unknown",
};

} // namespace

QString nodeTypeName(NodeType type) {
    // Made once: every node of a kind shares its text (an upload can add thousands at once).
    static const std::array<QString, nodeTypeCount> texts = [] {
        std::array<QString, nodeTypeCount> made;
        for (size_t i = 0; i < names.size(); ++i)
            made[i] = QString::fromLatin1(names[i]);
        return made;
    }();
    return texts[static_cast<size_t>(type)];
}

std::optional<NodeType> nodeTypeFromName(const QString &name) {
    // An exact, case-sensitive linear search; a name not in the table gives nullopt.
    for (size_t i = 0; i < names.size(); ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<NodeType>(i);
    return std::nullopt;
}

NodeType nodeTypeForExtension(const QString &extension) {
    // The extension is lower-cased first, so "PNG" and "png" both give an image; an extension not
    // listed gives unknown.
    const QString ext = extension.toLower();
    if (ext == u"json")
        return NodeType::code;
    if (ext == u"sh")
        return NodeType::shell;
    if (ext == u"png" || ext == u"jpg" || ext == u"jpeg")
        return NodeType::image;
    if (ext == u"usd" || ext == u"usdz" || ext == u"gltf" || ext == u"glb")
        return NodeType::model;
    if (ext == u"md")
        return NodeType::doc;
    if (ext == u"mp4")
        return NodeType::media;
    return NodeType::unknown;
}

bool nodeTypeHasText(NodeType type) {
    switch (type) {
    case NodeType::ext:
    case NodeType::action:
    case NodeType::catalog:
    case NodeType::curation:
    case NodeType::docs:
    case NodeType::doc:
    case NodeType::code:
    case NodeType::shell:
        // Only these eight types are text; every other type, unknown included, is not.
        return true;
    default:
        return false;
    }
}

} // namespace vv
