/*
 * Implements the project tree node: building nodes and their child lists, walking the tree
 * recursively to find a node or its parent, classifying a node from its type string, and encoding
 * it for the project document. loadTexts and deferTexts carry the text-reading calls of
 * ProjectFiles over a whole subtree, node by node. Kinds are compared as strings, so a type value
 * that names no NodeType matches no kind list. Icons are chosen by type and name for nodes with
 * children, then by leaf type, then by leaf name.
 */
#include "workspace/ProjectNode.h"

#include "platform/log/Say.h"
#include "workspace/MainThreadShared.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <algorithm>
#include <array>

namespace vv {
namespace {

// Exact, case-sensitive comparison with each value; an empty list answers false.
bool typeIn(const QString &type, std::initializer_list<const char16_t *> values) {
    for (const char16_t *v : values)
        if (type == QStringView(v))
            return true;
    return false;
}

// One row of the leaf symbol tables: up to two values to match, and the symbol.
struct SymbolRule {
    std::array<const char16_t *, 2> values;
    const char *symbol;
    bool matches(const QString &text) const {
        for (const char16_t *v : values)
            if (v && text == QStringView(v))
                return true;
        return false;
    }
};

} // namespace

NodePtr ProjectNode::create(const QString &name, NodeType type) {
    // The private constructor leaves this as the only way to get a node, which the
    // shared_from_this calls in find, parent, loadTexts and deferTexts rely on.
    return makeMainThreadShared(new ProjectNode(name, type));
}

// The kind is kept as its string name, and relPath starts equal to the name, so create("a.json",
// ...) has relPath "a.json" until a caller puts the folder in front.
ProjectNode::ProjectNode(const QString &name, NodeType type)
    : name_(name), type_(nodeTypeName(type)), relPath_(name) {}

ProjectNode::~ProjectNode() = default;

void ProjectNode::setName(const QString &name) {
    if (name == name_)
        return;
    name_ = name;
    emit nameChanged();
}

bool ProjectNode::isType(NodeType type) const {
    return type_ == nodeTypeName(type);
}

void ProjectNode::addChild(NodePtr node) {
    // The first add turns an absent list into an empty one before appending, so encode writes an
    // array from then on instead of null.
    if (!children_)
        children_.emplace();
    children_->push_back(std::move(node));
}

void ProjectNode::insertChild(qsizetype index, NodePtr node) {
    if (!children_)
        children_.emplace();
    // An index past the end appends and a negative one prepends: with 3 children, index 7 becomes
    // 3 and -2 becomes 0.
    index = std::clamp<qsizetype>(index, 0, qsizetype(children_->size()));
    children_->insert(children_->begin() + index, std::move(node));
}

bool ProjectNode::removeChild(const ProjectNode *node) {
    if (!children_)
        return false;
    auto before = children_->size();
    // Compares pointers only and removes every occurrence, so a node listed twice goes entirely;
    // true when at least one entry went.
    std::erase_if(*children_, [node](const NodePtr &c) { return c.get() == node; });
    return children_->size() != before;
}

NodePtr ProjectNode::find(const QStringList &components) {
    // Each level uses up one component that must equal its own name: {"actions","a.json"} on a
    // root named "actions" matches the root, then asks each child with {"a.json"}. The first match
    // in child order wins when names repeat.
    if (components.isEmpty() || components.first() != name_)
        return nullptr;
    if (components.size() == 1)
        return shared_from_this();
    if (!children_)
        return nullptr;
    const QStringList rest = components.mid(1);
    for (const NodePtr &child : *children_)
        if (NodePtr found = child->find(rest))
            return found;
    return nullptr;
}

NodePtr ProjectNode::parent(const ProjectNode *node) {
    if (!children_)
        return nullptr;
    // Direct children are checked before the search goes down into each child in order; null when
    // node is nowhere below this one.
    for (const NodePtr &child : *children_)
        if (child.get() == node)
            return shared_from_this();
    for (const NodePtr &child : *children_)
        if (NodePtr found = child->parent(node))
            return found;
    return nullptr;
}

void ProjectNode::loadTexts(Project &project) {
    loadText(project, shared_from_this());
    if (!children_)
        return;
    // A copy: loading must not trip over a tree that changes beneath it.
    const NodeList children = *children_;
    for (const NodePtr &child : children)
        child->loadTexts(project);
}

void ProjectNode::deferTexts(Project &project) {
    // A node whose file text was already read is read again at once, because the folder may be
    // another; a record node keeps its text, which comes from the document and not from a file. A
    // text kind never read is only marked pending.
    if (json_ && !holdsRecord())
        loadText(project, shared_from_this());
    else if (!json_ && hasText())
        textPending_ = true;
    if (!children_)
        return;
    const NodeList children = *children_;
    for (const NodePtr &child : children)
        child->deferTexts(project);
}

bool ProjectNode::hasText() const {
    const std::optional<NodeType> type = nodeTypeFromName(type_);
    return type && nodeTypeHasText(*type);
}

bool ProjectNode::isFolder() const {
    return typeIn(type_, {u"Folder", u"Actions", u"Services", u"Catalogs", u"Curations", u"Images",
                          u"Assets", u"Models", u"Extensions"});
}

bool ProjectNode::holdsRecord() const {
    // addExtension and addAction build such paths from the folder's path plus "/"; only the
    // Extension type counts, so an action with a trailing slash holds no record.
    return type_ == u"Extension" && relPath_.endsWith(u'/');
}

bool ProjectNode::canInstall() const {
    return typeIn(type_, {u"Extension", u"Action", u"Curation"});
}

bool ProjectNode::isJsonFile() const {
    return typeIn(type_, {u"Extension", u"Action", u"Catalog", u"Code"});
}

QString ProjectNode::iconName() const {
    const QString lower = name_.toLower();
    auto named = [&](std::initializer_list<const char16_t *> values) {
        return typeIn(lower, values);
    };
    // A node with at least one child gets a filled symbol: type checks first, then name checks,
    // else "folder.fill". A node with an empty children list goes to the leaf tables below.
    if (hasChildren()) {
        if (type_ == u"Documents")
            return QStringLiteral("doc.plaintext.fill");
        if (type_ == u"Runs")
            return QStringLiteral("figure.run.circle.fill");
        if (type_ == u"Run")
            return QStringLiteral("figure.run.circle");
        if (named({u"extensions"}))
            return QStringLiteral("puzzlepiece.extension.fill");
        if (named({u"catalogs"}))
            return QStringLiteral("list.bullet.rectangle.portrait.fill");
        if (named({u"assets"}))
            return QStringLiteral("folder.fill");
        if (named({u"docu"}))
            return QStringLiteral("doc.plaintext.fill");
        if (named({u"services"}))
            return QStringLiteral("gearshape.2.fill");
        if (named({u"detectors"}))
            return QStringLiteral("eye.fill");
        if (named({u"actions"}))
            return QStringLiteral("play.rectangle.on.rectangle.fill");
        if (named({u"curations"}))
            return QStringLiteral("doc.on.doc.fill");
        if (named({u"3d", u"gltf"}))
            return QStringLiteral("cube.fill");
        if (named({u"img", u"image", u"images"}))
            return QStringLiteral("photo.stack.fill");
        return QStringLiteral("folder.fill");
    }
    static const SymbolRule byType[] = {
        {{u"Project"}, "gear.badge.checkmark"},
        {{u"Documents", u"Document"}, "doc.plaintext"},
        {{u"Action"}, "play.rectangle"},
        {{u"Extension"}, "puzzlepiece.extension"},
        {{u"Catalog"}, "list.bullet.rectangle.portrait"},
        {{u"Detector"}, "eye"},
        {{u"Image"}, "photo"},
        {{u"Model"}, "cube"},
        {{u"Curation"}, "doc.richtext"},
        {{u"Runs", u"Run"}, "figure.run.circle"},
        {{u"Shell"}, "figure.run"},
        {{u"Media"}, "film"},
    };
    // Leaf type decides before leaf name: a leaf of type "Action" named "images" gets
    // "play.rectangle", not "photo.stack".
    for (const SymbolRule &rule : byType)
        if (rule.matches(type_))
            return QString::fromLatin1(rule.symbol);
    static const SymbolRule byName[] = {
        {{u"extensions"}, "puzzlepiece.extension"},
        {{u"catalogs"}, "list.bullet.rectangle.portrait"},
        {{u"assets"}, "folder"},
        {{u"documents"}, "doc.plaintext"},
        {{u"actions"}, "play.rectangle.on.rectangle"},
        {{u"services"}, "gearshape.2"},
        {{u"detectors"}, "eye"},
        {{u"curations"}, "doc.on.doc"},
        {{u"3d", u"gltf"}, "cube"},
        {{u"img", u"images"}, "photo.stack"},
    };
    for (const SymbolRule &rule : byName)
        if (rule.matches(lower))
            return QString::fromLatin1(rule.symbol);
    // Neither table matched, as for a "Code" node named "main.json", so the plain "doc" symbol
    // shows.
    return QStringLiteral("doc");
}

nlohmann::ordered_json ProjectNode::encode() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = name_.toStdString();
    out["type"] = type_.toStdString();
    out["comment"] = comment_.toStdString();
    out["relPath"] = relPath_.toStdString();
    // An absent list is written as null and an empty one as an empty array, so a reader can tell a
    // node that never had children from one whose children were all removed.
    if (children_) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const NodePtr &child : *children_)
            list.push_back(child->encode());
        out["children"] = std::move(list);
    } else {
        out["children"] = nullptr;
    }
    // The text goes into the document only for a record node that has one; every other node's text
    // stays in its file.
    if (holdsRecord() && json_)
        out["record"] = json_->toStdString();
    return out;
}

QString ProjectNode::leftOutLine(const QString &name, const QString &relPath) {
    return QStringLiteral("left out the node \"%1\": its path \"%2\" leaves the project folder")
        .arg(printable(name), printable(relPath));
}

QString ProjectNode::recordLeftOutLine(const QString &name) {
    return QStringLiteral("the record of the node \"%1\" is not a text and is left out")
        .arg(printable(name));
}

bool isContainedRelPath(const QString &relPath) {
    if (relPath.startsWith(u'/'))
        return false;
    // Rejects any component that is exactly "..": "a/../b" and ".." are refused while "..x" and
    // "a/b" pass; an empty path gives one empty part and passes.
    for (QStringView part : QStringView(relPath).split(u'/'))
        if (part == u"..")
            return false;
    return true;
}

} // namespace vv
