/*
 * Tests node-type naming and the ProjectNode tree. Type names round-trip with the enum in
 * declaration order and match case-sensitively, while file extensions map to types ignoring case.
 * Nodes answer find, parent, removeChild, the kind questions and their icon name from their type
 * string, name and children. The local node() helper sets the type as a string rather than an
 * enum, so strings the enum lacks, such as "Hologram", can be tried as well.
 */
#include "workspace/NodeType.h"
#include "workspace/ProjectNode.h"

#include <gtest/gtest.h>

using vv::NodePtr;
using vv::NodeType;
using vv::ProjectNode;

namespace {

// Creates the node as unknown, then overwrites the type with the given string and passes the
// optional children list through, so an empty optional and an empty list stay distinct.
NodePtr node(const QString &name, const QString &type, std::optional<vv::NodeList> children = {}) {
    NodePtr n = ProjectNode::create(name, NodeType::unknown);
    n->setType(type);
    n->setChildren(std::move(children));
    return n;
}

} // namespace

TEST(NodeType, StringValuesRoundTripInDeclarationOrderAndMatchExactly) {
    const char *expected[] = {
        "Project",   "Extensions", "Extension", "Catalogs", "Catalog",   "Assets",   "Document",
        "Documents", "Asset",      "Images",    "Image",    "Models",    "Model",    "Media",
        "Folder",    "Services",   "Actions",   "Action",   "Detectors", "Detector", "Curations",
        "Curation",  "Runs",       "Run",       "Server",   "Shell",     "Code",     "unknown"};
    // expected[] must hold nodeTypeCount names in the enum's declaration order, because each index
    // i is cast straight to NodeType.
    for (int i = 0; i < vv::nodeTypeCount; ++i) {
        auto type = static_cast<NodeType>(i);
        EXPECT_EQ(vv::nodeTypeName(type), expected[i]);
        EXPECT_EQ(vv::nodeTypeFromName(expected[i]), type);
    }
    // Matching is exact: lower-case "action", capitalised "Unknown" and the empty string give no
    // type, although "unknown" itself round-trips above.
    EXPECT_FALSE(vv::nodeTypeFromName("action"));
    EXPECT_FALSE(vv::nodeTypeFromName("Unknown"));
    EXPECT_FALSE(vv::nodeTypeFromName(""));
}

TEST(NodeType, KindByExtensionIgnoresCase) {
    struct Case {
        const char *ext;
        NodeType type;
    } cases[] = {{"json", NodeType::code},   {"Json", NodeType::code},  {"sh", NodeType::shell},
                 {"JPG", NodeType::image},   {"jpeg", NodeType::image}, {"png", NodeType::image},
                 {"usdz", NodeType::model},  {"GLB", NodeType::model},  {"gltf", NodeType::model},
                 {"usd", NodeType::model},   {"md", NodeType::doc},     {"mp4", NodeType::media},
                 {"txt", NodeType::unknown}, {"", NodeType::unknown}};
    // Mixed case such as "Json" or "GLB" maps like lower case, while "txt" and the empty extension
    // both give unknown.
    for (const auto &c : cases)
        EXPECT_EQ(vv::nodeTypeForExtension(c.ext), c.type) << c.ext;
}

TEST(ProjectNode, NewNodeTakesItsNameAsPathAndHasNoChildrenListUntilAChildComes) {
    NodePtr n = ProjectNode::create("start.json", NodeType::action);
    EXPECT_EQ(n->relPath(), "start.json");
    EXPECT_EQ(n->type(), "Action");
    EXPECT_EQ(n->comment(), "");
    EXPECT_FALSE(n->json());
    // children() is an empty optional here, not an empty list; the first addChild creates the
    // list.
    EXPECT_FALSE(n->children());
    n->addChild(ProjectNode::create("x", NodeType::code));
    ASSERT_TRUE(n->children());
    EXPECT_EQ(n->children()->size(), 1u);
}

TEST(ProjectNode, FindComparesNamesWithCaseAndParentGoesByIdentity) {
    NodePtr start = node("start.json", "Action");
    NodePtr twin = node("start.json", "Action"); // same name and path, another node
    NodePtr actions = node("actions", "Actions", vv::NodeList{twin, start});
    NodePtr root = node("root", "Folder", vv::NodeList{actions});

    // find's first path part must equal this node's own name; with two children matching, the
    // first in list order wins, so twin, listed before start, is returned.
    EXPECT_EQ(actions->find({"actions", "start.json"}), twin); // first match in order
    EXPECT_EQ(actions->find({"actions"}), actions);
    // "Actions" is the type, not the name, and names compare with case.
    EXPECT_EQ(actions->find({"Actions", "start.json"}), nullptr);
    EXPECT_EQ(actions->find({"actions", "nothing"}), nullptr);
    // A leaf asked for a deeper part gives nullptr.
    EXPECT_EQ(start->find({"start.json", "deeper"}), nullptr);

    // parent compares pointers, so start and twin, equal in name and path, are each found by their
    // own identity.
    EXPECT_EQ(root->parent(start.get()), actions);
    EXPECT_EQ(root->parent(twin.get()), actions);
    EXPECT_EQ(root->parent(actions.get()), root);
    // The root has no parent inside its own tree, and a leaf searched from itself gives nullptr.
    EXPECT_EQ(root->parent(root.get()), nullptr);
    EXPECT_EQ(start->parent(start.get()), nullptr);

    // Removal also goes by pointer: only start leaves, and twin stays as the single child.
    EXPECT_TRUE(actions->removeChild(start.get()));
    ASSERT_EQ(actions->children()->size(), 1u);
    EXPECT_EQ(actions->children()->front(), twin);
}

TEST(ProjectNode, KindQuestions) {
    struct Case {
        const char *type;
        bool text, folder, install;
    } cases[] = {
        {"Extension", true, false, true},   {"Action", true, false, true},
        {"Curation", true, false, true},    {"Catalog", true, false, false},
        {"Documents", true, false, false},  {"Document", true, false, false},
        {"Code", true, false, false},       {"Shell", true, false, false},
        {"Folder", false, true, false},     {"Actions", false, true, false},
        {"Services", false, true, false},   {"Catalogs", false, true, false},
        {"Curations", false, true, false},  {"Images", false, true, false},
        {"Assets", false, true, false},     {"Models", false, true, false},
        {"Extensions", false, true, false}, {"Detectors", false, false, false},
        {"Runs", false, false, false},      {"Run", false, false, false},
        {"Image", false, false, false},     {"Hologram", false, false, false},
    };
    // Only Extension, Action and Curation can be installed. Detectors, Runs and Run are neither
    // text nor folder, and the unknown string "Hologram" answers false to all three.
    for (const auto &c : cases) {
        NodePtr n = node("n", c.type);
        EXPECT_EQ(n->hasText(), c.text) << c.type;
        EXPECT_EQ(n->isFolder(), c.folder) << c.type;
        EXPECT_EQ(n->canInstall(), c.install) << c.type;
    }
}

TEST(ProjectNode, IconFollowsTypeThenNameAndWhetherTheNodeHasChildren) {
    struct Case {
        const char *name, *type;
        bool withChild;
        const char *icon;
    } cases[] = {
        {"docu", "Documents", true, "doc.plaintext.fill"},
        {"run", "Runs", true, "figure.run.circle.fill"},
        {"scan", "Run", true, "figure.run.circle"},
        {"Extensions", "Folder", true, "puzzlepiece.extension.fill"},
        {"catalogs", "Catalogs", true, "list.bullet.rectangle.portrait.fill"},
        {"assets", "Assets", true, "folder.fill"},
        {"docu", "Folder", true, "doc.plaintext.fill"},
        {"services", "Services", true, "gearshape.2.fill"},
        {"detectors", "Detectors", true, "eye.fill"},
        {"actions", "Actions", true, "play.rectangle.on.rectangle.fill"},
        {"curations", "Curations", true, "doc.on.doc.fill"},
        {"3D", "Models", true, "cube.fill"},
        {"gltf", "Models", true, "cube.fill"},
        {"image", "Folder", true, "photo.stack.fill"},
        {"images", "Images", true, "photo.stack.fill"},
        {"misc", "Folder", true, "folder.fill"},
        {"Settings", "Project", false, "gear.badge.checkmark"},
        {"docu", "Documents", false, "doc.plaintext"},
        {"notes.md", "Document", false, "doc.plaintext"},
        {"a.json", "Action", false, "play.rectangle"},
        {"e.json", "Extension", false, "puzzlepiece.extension"},
        {"c.json", "Catalog", false, "list.bullet.rectangle.portrait"},
        {"d.json", "Detector", false, "eye"},
        {"p.png", "Image", false, "photo"},
        {"m.glb", "Model", false, "cube"},
        {"c.json", "Curation", false, "doc.richtext"},
        {"run", "Runs", false, "figure.run.circle"},
        {"scan", "Run", false, "figure.run.circle"},
        {"run.sh", "Shell", false, "figure.run"},
        {"v.mp4", "Media", false, "film"},
        {"extensions", "Folder", false, "puzzlepiece.extension"},
        {"catalogs", "Folder", false, "list.bullet.rectangle.portrait"},
        {"assets", "Folder", false, "folder"},
        {"documents", "Folder", false, "doc.plaintext"},
        {"actions", "Actions", false, "play.rectangle.on.rectangle"},
        {"services", "Services", false, "gearshape.2"},
        {"detectors", "Detectors", false, "eye"},
        {"curations", "Curations", false, "doc.on.doc"},
        {"3d", "Models", false, "cube"},
        {"img", "Folder", false, "photo.stack"},
        {"images", "Images", false, "photo.stack"},
        {"image", "Folder", false, "doc"},
        {"docu", "Folder", false, "doc"},
        {"x", "Hologram", false, "doc"},
    };
    // withChild adds one Code child, so the same type and name give the filled icon with children
    // and the outline one without, e.g. Images: "photo.stack.fill" versus "photo.stack".
    for (const auto &c : cases) {
        NodePtr n = node(c.name, c.type);
        if (c.withChild)
            n->addChild(node("child", "Code"));
        // For the plain Folder type the name picks the icon: "docu" and "image" give document and
        // photo icons with a child, but fall back to "doc" as leaves, while "img" as a leaf gives
        // "photo.stack".
        EXPECT_EQ(n->iconName(), c.icon) << c.name << " " << c.type;
    }
    // A folder whose list is present but empty is shown as a leaf.
    EXPECT_EQ(node("images", "Images", vv::NodeList{})->iconName(), "photo.stack");
}

TEST(ProjectNode, NameChangesAreAnnounced) {
    NodePtr n = ProjectNode::create("a", NodeType::code);
    int announced = 0;
    QObject::connect(n.get(), &ProjectNode::nameChanged, [&] { ++announced; });
    n->setName("b");
    // Setting the same name again emits no nameChanged, so the count stays at 1.
    n->setName("b");
    EXPECT_EQ(announced, 1);
}
