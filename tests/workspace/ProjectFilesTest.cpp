/*
 * Checks the file operations behind a project tree: saveText, loadText, renameNode, deleteNode and
 * registerAdd, each run on a project attached to a fresh temporary folder through the Folder
 * fixture. Steps that take a QUndoStack push undo steps that move files back and forth; files
 * without text that are deleted wait in the NodeStash folder until their step is forgotten.
 * FailingDisk makes chosen steps of a write fail, and SaidLines catches the lines that are logged.
 * Several cases check that nothing ever lands outside the project folder or overwrites a file made
 * in the meantime.
 */
#include "workspace/ProjectFiles.h"
#include "platform/log/Say.h"
#include "support/TestSupport.h"
#include "workspace/ARAction.h"
#include "workspace/NodeStash.h"
#include "workspace/Project.h"

#include "support/FailingDisk.h"
#include "support/ProjectFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;

namespace {

// A project attached to a fresh folder, with a folder of files in it.
struct Folder : vv::test::ProjectFolder {
    // A root folder node with one child file node.
    std::pair<NodePtr, NodePtr> folderWith(const QString &folder, NodeType folderType,
                                           const QString &file, NodeType fileType) {
        // The parent's relPath is the folder name and the child's is folder/file; only the parent
        // is added to the project's roots, and no file is written here.
        NodePtr parent = node(folder, folderType, folder);
        NodePtr child = node(file, fileType, folder + "/" + file);
        parent->addChild(child);
        project->appendNode(parent);
        return {parent, child};
    }
    // actions/a.json, the window's selection, as the user starts renaming it.
    NodePtr selectedAction() {
        // The file is written first, and the selection is recorded by node and by file name, since
        // renameNode moves the file it finds under the focused file name.
        write("actions/a.json", "{}");
        NodePtr action =
            folderWith("actions", NodeType::actions, "a.json", NodeType::action).second;
        project->setFocusedNode(action);
        project->setFocusedFileName(action->name());
        return action;
    }
};

// The opening brace and the "$schema" member on their own line, ending in a comma, as saveText
// inserts them into an action object that already has members.
const std::string schemaHeader = std::string("{\n  \"$schema\": \"") + vv::actionSchemaURL + "\",";

} // namespace

// A save writes the text as the user left it (an action gets only the "$schema" it lacks): what
// looks like a task key's old order prefix is the user's own text, in every kind of file.
TEST(SaveText, WritesTheTextAsItStandsAndPutsTheSchemaFirstInActions) {
    struct Case {
        NodeType type;
        const char *text;
        // An action object gains "$schema" right after its brace, keeping any leading space or
        // byte-order mark; an empty object gets it without a comma. An action text that already
        // holds "$schema" or is not an object, and every file of another type, is written
        // unchanged.
        std::string file; // expected file content
    } cases[] = {
        {NodeType::action, "{\n  \"tasks\" : []\n}", schemaHeader + "\n  \"tasks\" : []\n}"},
        {NodeType::action, "  {\"tasks\":[]}", "  " + schemaHeader + "\"tasks\":[]}"},
        {NodeType::action, "\xEF\xBB\xBF{}",
         "\xEF\xBB\xBF{\n  \"$schema\": \"" + std::string(vv::actionSchemaURL) + "\"\n}"},
        {NodeType::action, "{ }",
         "{\n  \"$schema\": \"" + std::string(vv::actionSchemaURL) + "\"\n }"},
        {NodeType::action, "{\"x\": \"see $schema\"}", "{\"x\": \"see $schema\"}"},
        {NodeType::action, "[1]", "[1]"},
        {NodeType::action, "{\"30_do\": \"say\", \"$schema\": \"s\"}",
         "{\"30_do\": \"say\", \"$schema\": \"s\"}"},
        {NodeType::code, "{\"tasks\":[{\"10_on\" : \"tap\"}]}",
         "{\"tasks\":[{\"10_on\" : \"tap\"}]}"},
        {NodeType::doc, "# Notes\n2020_10 done", "# Notes\n2020_10 done"},
        {NodeType::doc, "# Read me\n\n{\"40_id\": \"x\", \"10_on\": \"tap\"}\n",
         "# Read me\n\n{\"40_id\": \"x\", \"10_on\": \"tap\"}\n"},
        {NodeType::shell, "#!/bin/sh\necho '{\"20_if\": 1}'\n",
         "#!/bin/sh\necho '{\"20_if\": 1}'\n"},
    };
    for (const auto &c : cases) {
        Folder f;
        NodePtr n = f.node("a.json", c.type, "a.json");
        // fromUtf8 drops a leading byte-order mark; the editor's text may still hold one.
        const bool bom = std::string_view(c.text).starts_with("\xEF\xBB\xBF");
        const QString text =
            bom ? QChar(0xFEFF) + QString::fromUtf8(c.text + 3) : QString::fromUtf8(c.text);
        saveText(*f.project, text, n);
        EXPECT_EQ(f.read("a.json"), c.file) << c.text;
        ASSERT_TRUE(n->json());
        EXPECT_EQ(n->json()->toStdString(), c.file) << c.text;
        // An action whose expected file is an object must also be valid JSON once the schema line
        // is added.
        if (c.type == NodeType::action && c.file.front() != '[') {
            EXPECT_TRUE(nlohmann::json::accept(c.file)) << c.file;
        }
    }
}

// A full disk once emptied the file and reported success. Now the file keeps its old text, the
// reason is printed, and the node's saved text stays what the file holds (the edits stay in the
// node's code document: see CodeDocumentTest).
TEST(SaveText, OnAFullDiskTheFileAndTheNodeKeepTheirText) {
    Folder f;
    NodePtr n = f.node("a.json", NodeType::code, "a.json");
    f.project->appendNode(n);
    saveText(*f.project, "{\"old\": true}", n);
    ASSERT_EQ(f.read("a.json"), "{\"old\": true}");
    // Fails the write step with ENOSPC for both values of accepted.
    for (size_t accepted : {size_t(0), size_t(5)}) {
        vv::test::SaidLines said;
        QString error;
        {
            // The failing disk lives only in this block, and the later save after the loop goes
            // through as normal.
            vv::test::FailingDisk disk(vv::test::FailingDisk::Step::write, ENOSPC, {}, accepted);
            EXPECT_EQ(saveText(*f.project, "{\"new\": true}", n, &error, disk),
                      vv::files::WriteOutcome::failed);
        }
        EXPECT_EQ(f.read("a.json"), "{\"old\": true}");
        EXPECT_EQ(error, "No space left on device: " + f.path("a.json"));
        EXPECT_TRUE(said.contains("failed to write file"));
        EXPECT_TRUE(said.contains(error.toStdString()));
        // The node's text stays the last text that reached the file, so it still matches the disk.
        EXPECT_EQ(n->json(), "{\"old\": true}");
    }
    EXPECT_EQ(saveText(*f.project, "{\"new\": true}", n), vv::files::WriteOutcome::durable);
    EXPECT_EQ(f.read("a.json"), "{\"new\": true}");
    EXPECT_EQ(n->json(), "{\"new\": true}");
}

TEST(SaveText, SkipsEmptyUnchangedAndUnlocatedTexts) {
    Folder f;
    NodePtr n = f.node("n.md", NodeType::doc, "n.md");
    saveText(*f.project, "one", n);
    ASSERT_EQ(f.read("n.md"), "one");
    f.write("n.md", "changed outside");
    // Text equal to the node's last saved text is skipped, so a change made outside is not
    // overwritten.
    saveText(*f.project, "one", n); // same as json: the file is not touched
    EXPECT_EQ(f.read("n.md"), "changed outside");
    // An empty text is not saved, and the node keeps its text.
    saveText(*f.project, "", n);
    EXPECT_EQ(n->json(), "one");
    NodePtr untitled = ProjectNode::create("x.md", NodeType::doc);
    // A node of a project with no folder has no location, so nothing is written and no text is
    // recorded.
    saveText(*Project::create(), "text", untitled);
    EXPECT_FALSE(untitled->json());
}

TEST(SaveText, AFailedWriteSaysSoAndTheNextSaveTriesAgain) {
    Folder f;
    NodePtr n = f.node("a.json", NodeType::code, "missing/a.json");
    vv::test::SaidLines said;
    saveText(*f.project, "{}", n);
    EXPECT_TRUE(said.contains("failed to write file"));
    // The node's text stays unset after a failed write, so the identical second save is not
    // skipped as unchanged.
    EXPECT_FALSE(n->json());
    QDir().mkpath(f.path("missing"));
    saveText(*f.project, "{}", n);
    EXPECT_EQ(f.read("missing/a.json"), "{}");
    EXPECT_EQ(n->json(), "{}");
}

TEST(SaveText, ReplacingAFileKeepsItsMode) {
    Folder f;
    f.write("run/scan/run.sh", "#!/bin/sh\n");
    QFile::setPermissions(f.path("run/scan/run.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    NodePtr n = f.node("run.sh", NodeType::shell, "run/scan/run.sh");
    // The file is replaced with new content but keeps its owner execute bit.
    saveText(*f.project, "#!/bin/sh\necho hi\n", n);
    EXPECT_EQ(f.read("run/scan/run.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_TRUE(QFileInfo(f.path("run/scan/run.sh")).permissions() & QFile::ExeOwner);
}

TEST(LoadText, ReadsNodesWithTextOnly) {
    Folder f;
    f.write("a.json", "{\"a\":1}");
    f.write("p.png", "PNG");
    QDir().mkpath(f.path("services/ext/"));
    NodePtr code = f.node("a.json", NodeType::code, "a.json");
    NodePtr image = f.node("p.png", NodeType::image, "p.png");
    NodePtr missing = f.node("b.json", NodeType::code, "b.json");
    NodePtr folderExt = f.node("ext", NodeType::ext, "services/ext/");
    vv::test::SaidLines said;
    // Only nodes that carry text are read: the image node is skipped without a line.
    loadText(*f.project, code);
    loadText(*f.project, image);
    EXPECT_EQ(code->json(), "{\"a\":1}");
    EXPECT_FALSE(image->json());
    EXPECT_TRUE(said.lines().empty());
    loadText(*f.project, missing);
    // A missing file and a node whose relPath names a folder each log one line and leave the node
    // without text.
    loadText(*f.project, folderExt);
    EXPECT_EQ(said.lines().size(), 2u);
    EXPECT_TRUE(said.contains("JSON could not be loaded"));
    EXPECT_FALSE(missing->json());
    EXPECT_FALSE(folderExt->json());
}

TEST(RenameNode, MovesTheFileAndUndoRedoAlternate) {
    Folder f;
    NodePtr node = f.selectedAction();
    QUndoStack undo;
    node->setName("b.json");
    // One "rename" step is pushed; undo brings back the name, the relPath and the file, and redo
    // applies them again.
    renameNode(*f.project, node, &undo);
    EXPECT_TRUE(f.exists("actions/b.json"));
    EXPECT_FALSE(f.exists("actions/a.json"));
    EXPECT_EQ(node->relPath(), "actions/b.json");
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "rename");

    undo.undo();
    EXPECT_EQ(node->name(), "a.json");
    EXPECT_EQ(node->relPath(), "actions/a.json");
    EXPECT_TRUE(f.exists("actions/a.json"));
    EXPECT_FALSE(f.exists("actions/b.json"));
    EXPECT_EQ(undo.redoText(), "rename");

    undo.redo();
    EXPECT_EQ(node->name(), "b.json");
    EXPECT_EQ(node->relPath(), "actions/b.json");
    EXPECT_TRUE(f.exists("actions/b.json"));

    // A second rename of the same selection starts from the new name.
    node->setName("c.json");
    renameNode(*f.project, node, &undo);
    EXPECT_TRUE(f.exists("actions/c.json"));
    EXPECT_EQ(node->relPath(), "actions/c.json");
}

TEST(RenameNode, AnUndoneRenameIsWhereTheNextRenameStarts) {
    Folder f;
    NodePtr node = f.selectedAction();
    QUndoStack undo;
    node->setName("b.json");
    ASSERT_TRUE(renameNode(*f.project, node, &undo));
    undo.undo();
    // Undoing the rename also sets the focused file name back, so the next rename finds the file
    // that is really there.
    EXPECT_EQ(f.project->focusedFileName(), std::optional<QString>("a.json"));

    // The file is a.json again: renaming the same selection moves that one.
    node->setName("c.json");
    EXPECT_TRUE(renameNode(*f.project, node, &undo));
    EXPECT_EQ(f.read("actions/c.json"), "{}");
    EXPECT_FALSE(f.exists("actions/a.json"));
}

TEST(RenameNode, ReplacesOnlyTheLastComponent) {
    Folder f;
    f.write("a.json/a.json", "{}");
    // The folder and the file share the name a.json; only the last component of the relPath may
    // change, giving a.json/b.json.
    auto [folder, node] = f.folderWith("a.json", NodeType::folder, "a.json", NodeType::code);
    f.project->setFocusedFileName("a.json");
    node->setName("b.json");
    renameNode(*f.project, node, nullptr);
    EXPECT_EQ(node->relPath(), "a.json/b.json");
    EXPECT_TRUE(f.exists("a.json/b.json"));
}

TEST(RenameNode, AFailedMoveRollsBackNameAndPath) {
    struct Case {
        const char *newName;
        bool otherFileThere;
    } cases[] = {{"b.json", true}, {"../b.json", false}, {"sub/b.json", false}, {"..", false}};
    for (const auto &c : cases) {
        Folder f;
        f.write("actions/a.json", "{\"mine\":1}");
        if (c.otherFileThere)
            f.write("actions/b.json", "{\"other\":1}");
        auto [actions, node] =
            f.folderWith("actions", NodeType::actions, "a.json", NodeType::action);
        QUndoStack undo;
        f.project->setFocusedFileName("a.json");
        node->setName(c.newName);
        vv::test::SaidLines said;
        // A failed move logs an error, restores name and path, pushes no step, leaves both files
        // untouched and creates nothing at the folder's top.
        renameNode(*f.project, node, &undo);
        EXPECT_TRUE(said.containsText("Ooops! Something went wrong: ")) << c.newName;
        EXPECT_EQ(node->name(), "a.json") << c.newName;
        EXPECT_EQ(node->relPath(), "actions/a.json") << c.newName;
        EXPECT_EQ(f.read("actions/a.json"), "{\"mine\":1}");
        if (c.otherFileThere) {
            EXPECT_EQ(f.read("actions/b.json"), "{\"other\":1}"); // never overwritten
        }
        EXPECT_EQ(undo.count(), 0);
        EXPECT_FALSE(f.exists("b.json"));
    }
}

TEST(DeleteNode, RemovesFilesAndEmptyFoldersOnly) {
    Folder f;
    QDir().mkpath(f.path("images"));
    NodePtr emptyImages = f.node("images", NodeType::images, "images");
    emptyImages->setChildren(vv::NodeList{});
    f.project->appendNode(emptyImages);
    auto [models, model] = f.folderWith("gltf", NodeType::models, "m.glb", NodeType::model);
    f.write("gltf/m.glb", "glb");
    f.write("run/scan/run.sh", "#!/bin/sh");
    f.write("run/scan/call.json", "{}");
    auto [runs, run] = f.folderWith("run", NodeType::runs, "scan", NodeType::run);
    run->addChild(f.node("run.sh", NodeType::shell, "run/scan/run.sh"));

    vv::test::SaidLines said;
    // A folder node with children is not deleted: only the "delete gltf" line appears, and both
    // the file and the node stay.
    deleteNode(*f.project, models);
    EXPECT_TRUE(said.contains("delete gltf"));
    EXPECT_TRUE(f.exists("gltf/m.glb")); // a folder with children stays
    EXPECT_EQ(f.project->rootNode("gltf"), models);

    // An empty folder node goes from disk and from the tree.
    deleteNode(*f.project, emptyImages);
    EXPECT_FALSE(f.exists("images"));
    EXPECT_EQ(f.project->rootNode("images"), nullptr);

    int changes = 0;
    QObject::connect(f.project.get(), &Project::changed, [&] { ++changes; });
    // A run node is removed together with its children and its whole folder, and the project
    // reports a single change for it.
    deleteNode(*f.project, run); // a run leaves with its children and its whole folder
    EXPECT_FALSE(f.exists("run/scan"));
    EXPECT_TRUE(runs->children()->empty());
    EXPECT_EQ(changes, 1);
}

TEST(DeleteNode, NeverFollowsASymlinkOutOfTheFolder) {
    Folder f;
    QTemporaryDir outside;
    vv::test::writeFile(outside.filePath("keep.txt"), "precious");
    QDir().mkpath(f.path("run/scan"));
    // A link inside the run folder points at a folder outside the project.
    QFile::link(outside.path(), f.path("run/scan/link"));
    auto [runs, run] = f.folderWith("run", NodeType::runs, "scan", NodeType::run);
    // The run folder and its link are removed while the linked folder keeps its file.
    deleteNode(*f.project, run);
    EXPECT_FALSE(f.exists("run/scan"));
    EXPECT_EQ(vv::test::readFile(outside.filePath("keep.txt")), "precious");
}

TEST(DeleteNode, UndoBringsTextNodesBackAtTheEndAndRedoRemovesThemAgain) {
    Folder f;
    auto [actions, first] = f.folderWith("actions", NodeType::actions, "a.json", NodeType::action);
    QDir().mkpath(f.path("actions"));
    NodePtr second = f.node("b.json", NodeType::action, "actions/b.json");
    actions->addChild(second);
    saveText(*f.project, "{\"$schema\": \"s\", \"tasks\": []}", first);
    QUndoStack undo;
    // The file is removed and a "delete" step is pushed.
    deleteNode(*f.project, first, &undo);
    EXPECT_FALSE(f.exists("actions/a.json"));
    EXPECT_EQ(undo.undoText(), "delete");

    undo.undo();
    EXPECT_EQ(f.read("actions/a.json"), "{\"$schema\": \"s\", \"tasks\": []}");
    ASSERT_EQ(actions->children()->size(), 2u);
    // Undo writes the saved text back and appends the node at the end of its parent.
    EXPECT_EQ(actions->children()->back(), first); // at the end, not where it was
    EXPECT_EQ(undo.redoText(), "add");

    undo.redo();
    EXPECT_FALSE(f.exists("actions/a.json"));
    EXPECT_EQ(actions->children()->size(), 1u);
    EXPECT_EQ(undo.undoText(), "delete");
}

TEST(DeleteNode, UndoBringsBackFilesWithoutText) {
    Folder f;
    const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
    f.write("images/p.png", png);
    f.write("run/scan/result.json", "{}");
    f.write("run/scan/run.sh", "#!/bin/sh");
    QFile::setPermissions(f.path("run/scan/run.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto [images, image] = f.folderWith("images", NodeType::images, "p.png", NodeType::image);
    auto [runs, run] = f.folderWith("run", NodeType::runs, "scan", NodeType::run);
    QUndoStack undo;
    // Binary files and run folders carry no text, so their content is kept in the stash folder,
    // one entry per deleted node.
    deleteNode(*f.project, image, &undo);
    deleteNode(*f.project, run, &undo);
    EXPECT_FALSE(f.exists("images/p.png"));
    EXPECT_FALSE(f.exists("run/scan"));
    // The files wait in the stash, outside the project folder.
    EXPECT_EQ(
        QDir(vv::NodeStash::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

    undo.undo();
    undo.undo();
    // Undo restores the exact bytes and the execute bit, and appends both nodes at the end of
    // their parents.
    EXPECT_EQ(f.read("images/p.png"), png);
    EXPECT_EQ(f.read("run/scan/result.json"), "{}");
    EXPECT_TRUE(QFileInfo(f.path("run/scan/run.sh")).permissions() & QFile::ExeOwner);
    EXPECT_EQ(images->children()->back(), image);
    EXPECT_EQ(runs->children()->back(), run);

    undo.redo();
    EXPECT_FALSE(f.exists("images/p.png"));
    // When the history forgets the step, the stashed file goes for good.
    undo.clear();
    EXPECT_TRUE(QDir(vv::NodeStash::folder()).isEmpty());
}

TEST(DeleteNode, ADeletedNodeIsNoLongerTheSelection) {
    Folder f;
    f.write("images/p.png", "x");
    auto [images, image] = f.folderWith("images", NodeType::images, "p.png", NodeType::image);
    const auto select = [&] {
        f.project->setFocusedNode(image);
        f.project->setFocusedFileName(image->name());
    };
    const auto expectNoSelection = [&](const char *after) {
        EXPECT_EQ(f.project->focusedNode(), nullptr) << after;
        EXPECT_EQ(f.project->focusedFileName(), std::nullopt) << after;
    };
    QUndoStack undo;
    select();
    // Deleting the focused node clears both the focused node and the focused file name, and so
    // does redoing the delete.
    deleteNode(*f.project, image, &undo);
    expectNoSelection("delete");
    undo.undo();
    select();
    undo.redo();
    expectNoSelection("redo");
}

TEST(DeleteNode, UndoNeverOverwritesAFileMadeInTheMeantime) {
    Folder f;
    f.write("images/p.png", "old");
    auto [images, image] = f.folderWith("images", NodeType::images, "p.png", NodeType::image);
    QUndoStack undo;
    deleteNode(*f.project, image, &undo);
    f.write("images/p.png", "new");
    vv::test::SaidLines said;
    // A file appeared where the deleted one lay, so undo logs an error and leaves the new file in
    // place.
    undo.undo();
    EXPECT_TRUE(said.containsText("Ooops! Something went wrong: "));
    EXPECT_EQ(f.read("images/p.png"), "new");
}

TEST(DeleteNode, WithoutFolderOnlyTheTreeChanges) {
    auto project = Project::create();
    project->ensureDefaultNodes();
    NodePtr readme = project->nodes()[1];
    QUndoStack undo;
    // Without a folder only the tree changes, and undo appends the README node again at the end.
    deleteNode(*project, readme, &undo);
    EXPECT_EQ(project->nodes().size(), 1u);
    undo.undo();
    EXPECT_EQ(project->nodes().back(), readme);
}

TEST(DeleteNode, AnUnnamedActionLeavesItsFolderAlone) {
    Folder f;
    f.write("actions/other.json", "{}");
    auto [actions, unnamed] = f.folderWith("actions", NodeType::actions, "", NodeType::action);
    // A node without a name whose relPath is the folder itself.
    unnamed->setRelPath("actions/");
    unnamed->setJson("{\"tasks\":[]}");
    QUndoStack undo;
    // registerAdd records the node as added, pushing an "add" step whose undo removes the node.
    registerAdd(*f.project, unnamed, actions, &undo);
    EXPECT_EQ(undo.undoText(), "add");
    undo.undo(); // undoing the add removes the node
    EXPECT_TRUE(actions->children()->empty());
    // Undoing the add and deleting the node both leave the actions folder and its other file
    // alone.
    EXPECT_TRUE(f.exists("actions/other.json"));
    undo.redo();
    EXPECT_EQ(actions->children()->size(), 1u);
    EXPECT_EQ(unnamed->json(), "{\"tasks\":[]}");
    deleteNode(*f.project, unnamed, &undo);
    EXPECT_TRUE(f.exists("actions/other.json"));
    EXPECT_TRUE(actions->children()->empty());
}

// Asserts nothing on purpose: the undo steps outlive the project they were made for, and what
// this checks is that running them touches none of its freed memory, which only the address
// sanitizer of the test build sees (it fails the case with its report).
TEST(DeleteNode, UndoStepsOfAReleasedProjectDoNothing) {
    QUndoStack undo;
    NodePtr node;
    {
        // The fixture and its project are freed at the end of this block, while the node and the
        // undo stack live on.
        Folder f;
        auto pair = f.folderWith("images", NodeType::images, "p.png", NodeType::image);
        node = pair.second;
        f.write("images/p.png", "x");
        deleteNode(*f.project, node, &undo);
    }
    undo.undo();
    undo.redo();
    undo.clear();
    SUCCEED();
}
