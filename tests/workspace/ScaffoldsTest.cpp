#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "support/TestSupport.h"
#include "workspace/ElementTemplates.h"
#include "workspace/Project.h"

#include "support/FailingDisk.h"
#include "support/FileModes.h"
#include "support/ProjectFolder.h"
#include "workspace/ARAction.h"
#include "workspace/ProjectScaffolds.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;

namespace {

using vv::test::child;

struct Folder : vv::test::ProjectFolder {
    // A file in the folder: a local URL for add3DModel/addImage.
    QUrl source(const QString &name) {
        const QString p = sources.path() + "/" + name;
        vv::test::writeFile(p, "bytes of " + name.toStdString());
        return QUrl::fromLocalFile(p);
    }
    QTemporaryDir sources;
};

bool inTree(const Project &p, const NodePtr &node) {
    for (const NodePtr &root : p.nodes())
        if (root == node || root->parent(node.get()))
            return true;
    return false;
}

std::string said(const vv::test::SaidLines &lines) {
    std::string out;
    for (const auto &l : lines.lines())
        out += l + "\n";
    return out;
}

} // namespace

TEST(Templates, JsonTemplatesParseAndKeepTheirKeyOrder) {
    struct Case {
        const char *what;
        QString text;
        std::vector<std::string> keys; // of the first object (inside the array for records)
    } cases[] = {
        {"say hello", vv::templates::sayHelloAction(), {"$schema", "items", "tasks"}},
        {"detect", vv::templates::detectAction(), {"$schema", "items", "tasks"}},
        {"meter", vv::templates::distanceMeterAction(), {"$schema", "items", "tasks"}},
        {"service",
         vv::templates::serviceRecord(),
         {"id", "type", "name", "desc", "orga", "email", "orgaURL", "logoURL", "dataURL",
          "dataTransfer", "validUntil", "ref", "preCondition"}},
        {"catalog",
         vv::templates::catalogRecord(),
         {"type", "id", "name", "desc", "orga", "email", "orgaURL", "dataURL", "logoURL",
          "validUntil", "ref", "preCondition", "dataTransfer"}},
        {"curation",
         vv::templates::curationRecord(),
         {"id", "type", "name", "desc", "orga", "email", "orgaURL", "logoURL", "dataURL",
          "dataTransfer", "validUntil", "ref", "preCondition"}},
        {"items",
         vv::templates::catalogItems(),
         {"name", "manufacturer", "category", "subtype", "tags", "modelURL", "imgURL", "webURL",
          "source", "srcRef", "wxdxh", "scale"}},
        {"call", vv::templates::runCall(), {"$schema", "items", "tasks"}},
        {"result", vv::templates::runResult(), {"$schema", "items", "tasks"}},
    };
    for (const auto &c : cases) {
        const std::string text = c.text.toStdString();
        ASSERT_TRUE(nlohmann::ordered_json::accept(text)) << c.what;
        EXPECT_NE(text.back(), '\n') << c.what;
        auto doc = nlohmann::ordered_json::parse(text);
        const auto &object = doc.is_array() ? doc[0] : doc;
        std::vector<std::string> keys;
        for (const auto &[key, value] : object.items())
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.what;
        if (object.contains("$schema")) {
            EXPECT_EQ(object["$schema"], vv::actionSchemaURL) << c.what;
        }
    }
    EXPECT_EQ(vv::templates::sayHelloAction().toStdString(),
              std::string("{\n    \"$schema\": \"") + vv::actionSchemaURL +
                  "\",\n    \"items\": [\n    ],\n    \"tasks\": [\n        {\n"
                  "            \"do\": \"say\",\n            \"text\": \"Hello\"\n        }\n"
                  "    ]\n}");
    EXPECT_EQ(nlohmann::json::parse(vv::templates::catalogItems().toStdString()).size(), 5u);
    EXPECT_TRUE(vv::templates::curationPage().endsWith("</html>\n"));
}

TEST(RunFolder, MakesTheProcessWithItsThreeFiles) {
    Folder f;
    addRunFolder(*f.project, "sample");
    EXPECT_EQ(f.tree(), "run:Runs:run\n"
                        "  sample:Run:run/sample\n"
                        "    call.json:Action:run/sample/call.json\n"
                        "    run.sh:Shell:run/sample/run.sh\n"
                        "    result.json:Action:run/sample/result.json\n");
    auto call = nlohmann::json::parse(f.read("run/sample/call.json"));
    EXPECT_EQ(call["tasks"][0]["url"], "$SERVER/run/sample");
    EXPECT_EQ(call["tasks"][0]["upload"], "POST:CONTEXT, POST:CAM");
    auto result = nlohmann::json::parse(f.read("run/sample/result.json"));
    EXPECT_EQ(result["tasks"][0]["text"], "run sample done");
    EXPECT_EQ(f.read("run/sample/run.sh"), vv::templates::runScript().toStdString());
    EXPECT_TRUE(QFileInfo(f.path("run/sample/run.sh")).permissions() & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFileInfo(f.path("run/sample/call.json")).permissions() & QFileDevice::ExeOwner);
}

TEST(RunFolder, OnlyWhatIsMissingIsMade) {
    Folder f;
    addRunFolder(*f.project, "/run/sample"); // an upload path names the same process
    const std::string tree = f.tree();
    f.write("run/sample/result.json", "{\"edited\": true}");
    addRunFolder(*f.project, "sample");
    EXPECT_EQ(f.tree(), tree);
    EXPECT_EQ(f.read("run/sample/result.json"), "{\"edited\": true}");

    // A file deleted on disk is written again, for the node that is there.
    QFile::remove(f.path("run/sample/call.json"));
    addRunFolder(*f.project, "sample");
    EXPECT_EQ(f.tree(), tree);
    EXPECT_EQ(nlohmann::json::parse(f.read("run/sample/call.json"))["tasks"][0]["url"],
              "$SERVER/run/sample");
    QFile::remove(f.path("run/sample/run.sh"));
    addRunFolder(*f.project, "sample");
    EXPECT_TRUE(QFileInfo(f.path("run/sample/run.sh")).permissions() & QFileDevice::ExeOwner);

    // Files that exist but have no node get one, with their text, and are not written.
    f.write("run/other/call.json", "{\"mine\": 1}");
    addRunFolder(*f.project, "other");
    NodePtr other = child(f.project->rootNode("run"), "other");
    ASSERT_TRUE(child(other, "call.json"));
    EXPECT_EQ(child(other, "call.json")->json(), "{\"mine\": 1}");
    EXPECT_EQ(f.read("run/other/call.json"), "{\"mine\": 1}");
}

TEST(RunFolder, NameRule) {
    struct Case {
        const char *name;
        const char *process; // nullptr: refused
    } cases[] = {
        {"sample", "sample"},
        {"/run/sample", "sample"},
        {"run//a.b-c_D9/", "a.b-c_D9"},
        {"x1234567890123456789012345678901234567890123456789012345678901234", nullptr}, // 65
        {"x123456789012345678901234567890123456789012345678901234567890123",
         "x123456789012345678901234567890123456789012345678901234567890123"},
        {"", nullptr},
        {"///", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"/run/..", nullptr},
        {"a b", nullptr},
        {"a;touch pwned", nullptr},
        {"$(touch pwned)", nullptr},
        {"`touch pwned`", nullptr},
        {"a\"b", nullptr},
        {"a'b", nullptr},
        {"a\\b", nullptr},
        {"a\nb", nullptr},
        {"caf\xC3\xA9", nullptr},
        {"$FOLDER", nullptr},
    };
    for (const auto &c : cases) {
        Folder f;
        vv::test::SaidLines lines;
        addRunFolder(*f.project, QString::fromUtf8(c.name));
        if (c.process) {
            const QString dir = QStringLiteral("run/") + c.process;
            EXPECT_TRUE(f.exists(dir + "/run.sh")) << c.name;
            // The name goes into JSON text: it stays valid and names the process.
            auto call = nlohmann::json::parse(f.read(dir + "/call.json"));
            EXPECT_EQ(call["tasks"][0]["url"], std::string("$SERVER/run/") + c.process);
            auto result = nlohmann::json::parse(f.read(dir + "/result.json"));
            EXPECT_EQ(result["tasks"][0]["text"], std::string("run ") + c.process + " done");
        } else {
            EXPECT_TRUE(f.project->nodes().empty()) << c.name;
            EXPECT_FALSE(f.exists("run")) << c.name;
            EXPECT_TRUE(lines.containsText("not a valid run process name")) << c.name;
            for (const auto &l : lines.lines())
                EXPECT_EQ(l.find('\n'), std::string::npos);
        }
        EXPECT_FALSE(f.exists("pwned")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned")) << c.name;
    }
}

TEST(RunFolder, FailuresAndNoFolder) {
    Folder f;
    vv::test::SaidLines lines;
    addRunFolder(*Project::create(), "sample");
    EXPECT_TRUE(lines.contains("no project folder"));

    f.write("run", "a file where the folder should be");
    lines.clear();
    addRunFolder(*f.project, "sample");
    EXPECT_EQ(lines.lines().at(0), "createDirectory failed");
    EXPECT_EQ(lines.lines().at(2), QUrl::fromLocalFile(f.path("run")).toString().toStdString());
    EXPECT_TRUE(f.project->nodes().empty());
}

TEST(RunFolder, CallsFromAServerThreadRunOnTheMainThread) {
    Folder f;
    std::atomic<bool> done{false};
    bool filesThereOnReturn = false;
    std::thread server([&] {
        addRunFolder(*f.project, "/run/scan");
        filesThereOnReturn = f.exists("run/scan/call.json") && f.exists("run/scan/run.sh") &&
                             f.exists("run/scan/result.json");
        f.write("run/scan/photo.jpg", "jpeg");
        addReceivedFile(*f.project, "photo.jpg", "/run/scan");
        done = true;
    });
    ASSERT_TRUE(vv::test::waitUntil([&] { return done.load(); }));
    server.join();
    EXPECT_TRUE(filesThereOnReturn);
    EXPECT_TRUE(child(child(f.project->rootNode("run"), "scan"), "photo.jpg"));
}

// Whatever the umask (at 000 run.sh would be writable by anyone, and the server runs it), and
// also when the folder does not sync: then the files are written, only their durability is not
// confirmed, and the folder is finished.
TEST(RunFolder, FilesGetFixedModesAndAFolderThatDoesNotSyncStillFinishesIt) {
    for (const bool syncs : {true, false}) {
        const vv::test::Umask open(0);
        Folder f;
        vv::test::SaidLines lines;
        {
            vv::test::TestDisk disk;
            std::optional<vv::test::FailingDisk> failing;
            if (!syncs)
                failing.emplace(disk, vv::test::FailingDisk::Step::syncFolder, EIO);
            addRunFolder(*f.project, "sample", nullptr, disk);
        }
        const auto mode = [&](const char *relPath) { return vv::test::modeOf(f.path(relPath)); };
        EXPECT_EQ(mode("run"), 0755u) << syncs;
        EXPECT_EQ(mode("run/sample"), 0755u) << syncs;
        EXPECT_EQ(mode("run/sample/run.sh"), 0744u) << syncs;
        EXPECT_EQ(mode("run/sample/call.json"), 0644u) << syncs;
        EXPECT_EQ(mode("run/sample/result.json"), 0644u) << syncs;
        const NodePtr script = f.project->node("run/sample/run.sh");
        ASSERT_TRUE(script) << syncs;
        EXPECT_EQ(script->json(), vv::templates::runScript()) << syncs;
        EXPECT_EQ(lines.containsText("written, durability not confirmed"), !syncs);
        EXPECT_FALSE(lines.containsText("failed to write file")) << syncs;
    }
}

TEST(ReceivedFile, AddsOrReloadsTheNodeOfAStoredFile) {
    Folder f;
    addRunFolder(*f.project, "sample");
    f.write("run/sample/photo.jpg", "jpeg");
    f.write("run/sample/context.json", "{\"a\": 1}");
    addReceivedFile(*f.project, "photo.jpg", "/run/sample");
    addReceivedFile(*f.project, "context.json", "/run/sample");
    NodePtr sample = child(f.project->rootNode("run"), "sample");
    NodePtr photo = child(sample, "photo.jpg");
    NodePtr context = child(sample, "context.json");
    ASSERT_TRUE(photo && context);
    EXPECT_EQ(photo->type(), "Image");
    EXPECT_EQ(photo->relPath(), "run/sample/photo.jpg");
    EXPECT_EQ(context->type(), "Code");
    EXPECT_EQ(context->json(), "{\"a\": 1}");

    const size_t count = sample->children()->size();
    f.write("run/sample/context.json", "{\"a\": 2}");
    addReceivedFile(*f.project, "context.json", "run/sample");
    EXPECT_EQ(sample->children()->size(), count);
    EXPECT_EQ(context->json(), "{\"a\": 2}");

    // Not on disk: the run nodes are made, no file node.
    Folder g;
    addReceivedFile(*g.project, "missing.json", "/run/fresh");
    EXPECT_EQ(g.tree(), "run:Runs:run\n  fresh:Run:run/fresh\n");

    // Names from the network that name no file inside the process folder.
    vv::test::SaidLines lines;
    for (const char *bad : {"..", ".", "", "/"})
        addReceivedFile(*g.project, bad, "/run/fresh");
    for (const char *bad : {"/run/..", "/run/.", "", "/", "/run/a b"})
        addReceivedFile(*g.project, "x.json", bad);
    addReceivedFile(*g.project, "../../etc/passwd", "/run/..");
    EXPECT_EQ(g.tree(), "run:Runs:run\n  fresh:Run:run/fresh\n");
}

TEST(ExtensionScaffolds, ServiceMakesItsFilesNodesAndLogo) {
    Folder f;
    NodePtr ext = addService(*f.project);
    ASSERT_TRUE(ext);
    EXPECT_EQ(f.tree(), "services:Extensions:services\n"
                        "  service.json:Action:services/service.json\n"
                        "  :Extension:services/\n"
                        "images:Images:images\n"
                        "  logo.png:Image:images/logo.png\n");
    EXPECT_EQ(ext->json(), vv::templates::serviceRecord());
    EXPECT_TRUE(inTree(*f.project, ext));
    EXPECT_EQ(f.read("services/service.json"), vv::templates::sayHelloAction().toStdString());
    EXPECT_TRUE(f.exists("images/logo.png"));
    EXPECT_TRUE(QFileInfo(f.path("images/logo.png")).permissions() & QFileDevice::WriteOwner);
    EXPECT_EQ(QDir(f.path("services")).entryList(QDir::Files), QStringList{"service.json"});
}

TEST(ExtensionScaffolds, WorkflowAndDetectorShapes) {
    Folder f;
    NodePtr workflow = addWorkflow(*f.project);
    ASSERT_TRUE(workflow);
    EXPECT_EQ(f.tree(), "extensions:Extensions:extensions\n"
                        "  :Extension:extensions/\n"
                        "  workflow:Action:extensions/workflow.json\n"
                        "images:Images:images\n"
                        "  logo.png:Image:images/logo.png\n");
    EXPECT_TRUE(f.exists("extensions/workflow.json"));

    addDetector(*f.project);
    f.write("detectors/detect.json", "{\"edited\": true}");
    NodePtr second = addDetector(*f.project);
    NodePtr detectors = f.project->rootNode("detectors");
    ASSERT_EQ(detectors->children()->size(), 3u); // one file node, two extension nodes
    EXPECT_EQ(detectors->children()->at(2), second);
    EXPECT_EQ(f.read("detectors/detect.json"), "{\"edited\": true}"); // the user's text stays
    auto detect = nlohmann::json::parse(vv::templates::detectAction().toStdString());
    EXPECT_EQ(detect["tasks"][0]["do"], "detect");
    EXPECT_EQ(detect["items"][0]["vertices"][1][2], 0.2);
}

TEST(ExtensionScaffolds, LogoGoesToTheFocusedFolder) {
    Folder f;
    addService(*f.project);
    QFile::remove(f.path("images/logo.png"));
    f.project->setFocusedNode(f.project->rootNode("services"));
    addCuration(*f.project);
    EXPECT_TRUE(f.exists("services/logo.png"));
    EXPECT_TRUE(child(f.project->rootNode("services"), "logo.png"));
    EXPECT_TRUE(f.exists("services/BabyBed.png"));
}

TEST(ExtensionScaffolds, UndoTakesOnlyWhatTheCallMade) {
    Folder f;
    QUndoStack undo;
    NodePtr service = addService(*f.project, &undo);
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "add");
    undo.undo();
    EXPECT_FALSE(inTree(*f.project, service));
    EXPECT_TRUE(f.exists("services/service.json"));
    EXPECT_TRUE(QFileInfo(f.path("services")).isDir());
    undo.redo();
    EXPECT_TRUE(inTree(*f.project, service));

    NodePtr ext = addCatalog(*f.project, &undo);
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->name(), "ext.json");
    undo.undo();
    EXPECT_FALSE(f.exists("catalogs/ext.json"));
    EXPECT_TRUE(f.exists("catalogs/catalog.json"));
    undo.redo();
    EXPECT_TRUE(f.exists("catalogs/ext.json"));

    // An ext.json that was there before: returned as the tree has it, and no undo step.
    f.write("catalogs/ext.json", "[\"mine\"]");
    const int steps = undo.count();
    NodePtr again = addCatalog(*f.project, &undo);
    EXPECT_EQ(again, ext);
    EXPECT_EQ(undo.count(), steps);
    EXPECT_EQ(f.read("catalogs/ext.json"), "[\"mine\"]");

    Folder g;
    g.write("curations/ext.json", "[\"theirs\"]");
    NodePtr theirs = addCuration(*g.project, &undo);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(inTree(*g.project, theirs));
    EXPECT_EQ(theirs->json(), "[\"theirs\"]");
    EXPECT_EQ(undo.count(), steps);
}

TEST(ListedScaffolds, CatalogThenCuration) {
    Folder f;
    NodePtr ext = addCatalog(*f.project);
    ASSERT_TRUE(ext);
    QStringList roots;
    for (const NodePtr &n : f.project->nodes())
        roots << n->name() + ":" + n->type();
    // No USDZ samples on this platform, so no "3D" folder.
    EXPECT_EQ(roots, (QStringList{"catalogs:Extensions", "images:Images", "gltf:Models"}));
    EXPECT_EQ(f.tree().substr(0, f.tree().find("images:")),
              "catalogs:Extensions:catalogs\n"
              "  catalog.json:Catalog:catalogs/catalog.json\n"
              "  ext.json:Extension:catalogs/ext.json\n");
    NodePtr gltf = f.project->rootNode("gltf");
    ASSERT_EQ(gltf->children()->size(), 3u);
    EXPECT_EQ(gltf->children()->at(1)->relPath(), "gltf/DiaperChangingTable.glb");
    NodePtr images = f.project->rootNode("images");
    QStringList names;
    for (const NodePtr &n : *images->children())
        names << n->name();
    EXPECT_EQ(names, (QStringList{"BabyBed.png", "DiaperChangingTable.png", "BabyStroller.png",
                                  "BabyCarpet.jpg", "KidPoster.jpg"}));
    // The pictures the item list names are in the project.
    for (const auto &item : nlohmann::json::parse(f.read("catalogs/catalog.json"))) {
        const std::string img = item["imgURL"];
        EXPECT_TRUE(f.exists(QString::fromStdString(img.substr(std::string("$SERVER/").size()))))
            << img;
    }
    EXPECT_EQ(ext->json(), vv::templates::catalogRecord());

    NodePtr cur = addCuration(*f.project);
    ASSERT_TRUE(cur);
    NodePtr curations = f.project->rootNode("curations");
    ASSERT_EQ(curations->children()->size(), 3u);
    EXPECT_EQ(curations->children()->at(0)->type(), "Action");
    EXPECT_EQ(curations->children()->at(1)->type(), "Curation");
    EXPECT_EQ(curations->children()->at(1)->name(), "index.html");
    EXPECT_EQ(cur, curations->children()->at(2));
    EXPECT_EQ(f.read("curations/index.html"), vv::templates::curationPage().toStdString());
    EXPECT_EQ(images->children()->size(), 6u); // logo.png only
    EXPECT_EQ(images->children()->back()->name(), "logo.png");

    // A second catalog writes nothing and adds no node.
    const std::string tree = f.tree();
    f.write("catalogs/catalog.json", "[]");
    addCatalog(*f.project);
    EXPECT_EQ(f.tree(), tree);
    EXPECT_EQ(f.read("catalogs/catalog.json"), "[]");
}

TEST(Scaffolds, NeedAFolderAndReportFoldersThatCannotBeMade) {
    using Add = NodePtr (*)(Project &, QUndoStack *);
    struct Case {
        const char *folder;
        Add add;
        bool threeLines;
    } cases[] = {
        {"services", &vv::addService, true},     {"detectors", &vv::addDetector, true},
        {"extensions", &vv::addWorkflow, false}, {"catalogs", &vv::addCatalog, true},
        {"curations", &vv::addCuration, true},   {"actions", &vv::addAction, false},
    };
    for (const auto &c : cases) {
        vv::test::SaidLines lines;
        auto bare = Project::create();
        EXPECT_FALSE(c.add(*bare, nullptr)) << c.folder;
        EXPECT_EQ(lines.lines(), std::vector<std::string>{"no project folder"}) << c.folder;

        Folder f;
        f.write(c.folder, "a file in the way");
        lines.clear();
        EXPECT_FALSE(c.add(*f.project, nullptr)) << c.folder;
        EXPECT_TRUE(f.project->nodes().empty()) << c.folder;
        ASSERT_EQ(lines.lines().size(), c.threeLines ? 3u : 1u) << c.folder << said(lines);
        if (c.threeLines) {
            EXPECT_EQ(lines.lines()[0], "createDirectory failed");
        }
    }
}

TEST(AddAction, UnnamedNodeWithoutFileAndUndoThatKeepsTheFolder) {
    Folder f;
    QUndoStack undo;
    NodePtr action = addAction(*f.project, &undo);
    ASSERT_TRUE(action);
    EXPECT_EQ(f.tree(), "actions:Actions:actions\n  :Action:actions/\n");
    EXPECT_EQ(action->json(), vv::templates::sayHelloAction());
    EXPECT_EQ(QDir(f.path("actions")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    f.write("actions/other.json", "{}");
    undo.undo();
    EXPECT_FALSE(inTree(*f.project, action));
    EXPECT_TRUE(f.exists("actions/other.json"));
    undo.redo();
    EXPECT_TRUE(inTree(*f.project, action));
    EXPECT_TRUE(f.exists("actions/other.json"));

    f.project->setFocusedNode(f.project->rootNode("actions")->children()->at(0)); // not a folder
    EXPECT_EQ(addAction(*f.project)->relPath(), "actions/");
    addService(*f.project);
    f.project->setFocusedNode(f.project->rootNode("services"));
    EXPECT_EQ(addAction(*f.project)->relPath(), "services/");
}

TEST(AddFile, TargetTable) {
    struct Case {
        const char *file;
        bool model;
        const char *parent;  // a root folder node to pass (made first), or nullptr
        const char *focused; // a root node to focus (made first), or nullptr
        const char *relPath; // of the new node
        const char *root;    // root node that holds it
        const char *rootType;
    } cases[] = {
        {"chair.usdz", true, nullptr, nullptr, "3D/chair.usdz", "3D", "Models"},
        {"chair.usda", true, nullptr, nullptr, "3D/chair.usda", "3D", "Models"},
        {"chair.glb", true, nullptr, nullptr, "gltf/chair.glb", "gltf", "Models"},
        {"chair.USDZ", true, nullptr, nullptr, "gltf/chair.USDZ", "gltf", "Models"},
        {"photo.png", false, nullptr, nullptr, "images/photo.png", "images", "Images"},
        {"photo.png", false, "pics", "services", "pics/photo.png", "pics", "Folder"},
        {"photo.png", false, nullptr, "services", "services/photo.png", "services", "Extensions"},
        {"photo.png", false, nullptr, "a.json", "images/photo.png", "images", "Images"},
        {"chair.glb", true, "a.json", "pics", "pics/chair.glb", "pics", "Folder"},
    };
    for (const auto &c : cases) {
        Folder f;
        auto make = [&](const char *name) -> NodePtr {
            if (!name)
                return nullptr;
            const QString n = name;
            const NodeType type = n == "pics"       ? NodeType::folder
                                  : n == "services" ? NodeType::extensions
                                                    : NodeType::action;
            NodePtr node = ProjectNode::create(n, type);
            QDir().mkpath(f.path(n));
            f.project->appendNode(node);
            return node;
        };
        NodePtr parent = make(c.parent);
        f.project->setFocusedNode(make(c.focused));
        const QUrl source = f.source(c.file);
        NodePtr n =
            c.model ? add3DModel(*f.project, source, parent) : addImage(*f.project, source, parent);
        ASSERT_TRUE(n) << c.file;
        EXPECT_EQ(n->relPath().toStdString(), c.relPath) << c.file;
        EXPECT_EQ(n->type(), c.model ? "Model" : "Image");
        EXPECT_EQ(f.read(c.relPath), std::string("bytes of ") + c.file);
        NodePtr root = f.project->rootNode(c.root);
        ASSERT_TRUE(root) << c.file;
        EXPECT_EQ(root->type().toStdString(), c.rootType) << c.file;
        EXPECT_EQ(child(root, c.file), n);
        // The same file again: nothing replaced, nothing added.
        vv::test::SaidLines lines;
        f.write(c.relPath, "edited");
        EXPECT_FALSE(c.model ? add3DModel(*f.project, source, parent)
                             : addImage(*f.project, source, parent));
        EXPECT_EQ(f.read(c.relPath), "edited");
        EXPECT_EQ(root->children()->size(), 1u);
        EXPECT_TRUE(lines.lines().empty());
    }
}

TEST(AddFile, ChooserUndoAndNoFolder) {
    Folder f;
    QUrl chosen;
    int asked = 0;
    const vv::FileChooser chooser = [&](vv::FileKind) {
        ++asked;
        return chosen;
    };
    EXPECT_FALSE(addImage(*f.project, {}, nullptr, nullptr, chooser)); // cancelled
    EXPECT_TRUE(f.project->nodes().empty());

    chosen = f.source("pic.jpg");
    QUndoStack undo;
    NodePtr pic = addImage(*f.project, {}, nullptr, &undo, chooser);
    ASSERT_TRUE(pic);
    EXPECT_EQ(undo.undoText(), "add");
    undo.undo();
    EXPECT_FALSE(f.exists("images/pic.jpg"));
    EXPECT_FALSE(inTree(*f.project, pic));
    undo.redo();
    EXPECT_EQ(f.read("images/pic.jpg"), "bytes of pic.jpg");

    vv::test::SaidLines lines;
    EXPECT_FALSE(add3DModel(*Project::create(), {}, nullptr, nullptr, chooser));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(lines.contains("no project folder"));
    EXPECT_FALSE(addImage(*f.project));
}
