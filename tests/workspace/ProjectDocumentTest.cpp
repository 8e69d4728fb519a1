/*
 * Checks how a project document is read into a Project and written back, and how the document
 * object that wraps it loads, saves and tracks whether it is modified. Most cases build JSON text,
 * read it with Project::fromDocument through parse, and compare either the tree that comes out or
 * the words of the thrown vv::ProjectDocumentError. Logged lines are caught per case with
 * vv::test::SaidLines. VavoziriDocument cases write real files in temporary folders, with
 * FailingDisk standing in for a full disk. The Project cases cover lookups, the project's
 * location, attaching to a folder and the default nodes of an empty project.
 */
#include "platform/log/Say.h"
#include "support/FailingDisk.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/VavoziriDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;
using vv::VavoziriDocument;

namespace {

// Reads a fixture from the workspace fixture folder into a std::string; a test that needs the
// content asserts it is not empty before relying on it.
std::string fixtureText(const char *name) {
    return vv::test::readFile(vv::test::fixture(QString("workspace/") + name));
}

// Throws vv::ProjectDocumentError on a malformed document, so a test that expects success needs no
// check of its own: the exception fails it.
std::shared_ptr<Project> parse(const std::string &text) {
    return Project::fromDocument(QByteArray::fromStdString(text));
}

} // namespace

TEST(ProjectDocument, GoldenFileRoundTripsByteForByte) {
    // The golden fixture must come back byte for byte, so spacing, key order, an unknown node type
    // and the difference between absent and empty children all survive one read and one write.
    const std::string golden = fixtureText("project.arproject");
    ASSERT_FALSE(golden.empty());
    auto project = parse(golden);
    EXPECT_EQ(project->name(), "Demo");
    EXPECT_EQ(project->sourceControl(), "https://git.example.com/demo.git");
    EXPECT_EQ(project->idPrefix(), "com.example.demo");
    ASSERT_EQ(project->nodes().size(), 4u);
    auto odd = project->node("actions/odd");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->type(), "Hologram"); // a kind we don't know survives as it was
    // A node written without children reads as having none at all, while the last root's
    // "children":[] reads as an empty list; both forms are written back as they came.
    EXPECT_FALSE(project->nodes()[0]->children());
    ASSERT_TRUE(project->nodes()[3]->children());
    EXPECT_TRUE(project->nodes()[3]->children()->empty());
    // Texts are never part of the document.
    project->node("actions/start.json")->setJson("{\"tasks\":[]}");
    // The node's text is set just before writing, so any text leaking into the document would
    // break this equality.
    EXPECT_EQ(project->toDocument().toStdString(), golden);
}

// Missing optional keys take defaults (sourceControl becomes empty), and keys the reader does not
// know, such as "url" and "future", are not written again.
TEST(ProjectDocument, LooseDocumentReadsWithDefaultsAndWritesEveryKeyInOrder) {
    auto project = parse(fixtureText("loose.arproject"));
    EXPECT_EQ(project->name(), "Stored");
    EXPECT_EQ(project->sourceControl(), "");
    EXPECT_FALSE(project->nodes()[0]->children()); // no key
    EXPECT_FALSE(project->nodes()[1]->children()); // null
    const std::string out = project->toDocument().toStdString();
    EXPECT_EQ(out.find("\"url\""), std::string::npos);
    EXPECT_EQ(out.find("\"future\""), std::string::npos);
    const char *order[] = {"\"name\"",         "\"desc\"",
                           "\"remoteServer\"", "\"sourceControl\" : \"\"",
                           "\"idPrefix\"",     "\"nodes\""};
    // Each key is searched from where the previous one was found, so the loop passes only if the
    // keys appear in this order; sourceControl is written even when it is empty.
    size_t at = 0;
    for (const char *key : order) {
        size_t found = out.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // A node without children is still written with an explicit "children" : null right after its
    // relPath, at the writer's own indentation.
    EXPECT_NE(out.find("\"relPath\" : \"actions/start.json\",\n          \"children\" : null"),
              std::string::npos)
        << out;
}

TEST(ProjectDocument, MalformedDocumentsFailWithAClearError) {
    struct Case {
        std::string text;
        const char *says;
    } cases[] = {
        {"", "parse"},
        {"[]", "not a JSON object"},
        {R"({"desc":"","remoteServer":"","idPrefix":"","nodes":[]})", "\"name\" is missing"},
        {R"({"name":"","desc":"","remoteServer":"","idPrefix":""})", "\"nodes\" is missing"},
        {R"({"name":1,"desc":"","remoteServer":"","idPrefix":"","nodes":[]})", "not a string"},
        {R"({"name":"","desc":"","remoteServer":"","sourceControl":2,"idPrefix":"","nodes":[]})",
         "\"sourceControl\" is not a string"},
        {R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[{"name":"a"}]})",
         "\"type\" is missing"},
        {R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[{"name":"a","type":"Code","comment":"","relPath":"a","children":{}}]})",
         "not a list"},
    };
    // Each case must throw a ProjectDocumentError whose message holds the expected words; a case
    // that parses reaches ADD_FAILURE, and any other exception type escapes and fails the test.
    for (const auto &c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const vv::ProjectDocumentError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << e.what() << " for " << c.text;
        }
    }
}

// The document is read in one pass without a JSON tree; what it gives is what a reading of the
// whole tree gives: the last of repeated keys counts, unknown members (however nested) are
// skipped, the project's own keys are judged before its nodes wherever they stand, and a node
// left out takes its children with it, errors and all.
TEST(ProjectDocument, ReadsAsTheWholeTreeWouldRead) {
    // The project's four plain keys with no "nodes", so each case adds its own "nodes" member and
    // closing brace.
    const std::string head = R"({"name":"P","desc":"","remoteServer":"","idPrefix":"",)";
    // Builds one node whose name and relPath are both name; rest is spliced in before the closing
    // brace to add or repeat members. For example node("a", ",\"name\":\"b\"") holds "name" twice
    // and reads as a node named b.
    const auto node = [](const std::string &name, const std::string &rest = "") {
        return R"({"name":")" + name + R"(","type":"Code","comment":"","relPath":")" + name + "\"" +
               rest + "}";
    };
    // Each case shows one rule: in "repeated keys" the first "nodes":[1] would fail if it counted,
    // but the later list replaces it; in "said before the error" the left-out line is logged
    // before the second node throws; in "project keys first" the broken node comes first, yet the
    // missing idPrefix is what is reported.
    struct Case {
        const char *name;
        std::string text;
        std::string result; // the tree as names (children in brackets), or words of the error
        std::vector<std::string> said;
    } cases[] = {
        {"repeated keys",
         head + R"("nodes":[1],"nodes":[)" + node("a", R"(,"name":"b")") + "]}",
         "b",
         {}},
        {"repeated children",
         head + R"("nodes":[)" + node("a", R"(,"children":[7],"children":[)" + node("c") + "]") +
             "]}",
         "a[c]",
         {}},
        {"children null", head + R"("nodes":[)" + node("a", R"(,"children":null)") + "]}", "a", {}},
        {"unknown members",
         R"({"x":{"nodes":[1],"name":5},)" + head.substr(1) + R"("nodes":[)" +
             node("a", R"(,"y":[{"children":{}}],"z":null)") + "]}",
         "a",
         {}},
        {"left out with a bad child",
         head + R"("nodes":[)" + node("../a", R"(,"children":[1])") + "," + node("b") + "]}",
         "b",
         {"left out the node \"../a\": its path \"../a\" leaves the project folder"}},
        {"said before the error",
         head + R"("nodes":[)" + node("../a") + R"(,{"name":"b"}]})",
         "\"type\" is missing",
         {"left out the node \"../a\": its path \"../a\" leaves the project folder"}},
        {"project keys first",
         R"({"nodes":[{"name":1}],"name":"P","desc":"","remoteServer":""})",
         "\"idPrefix\" is missing",
         {}},
        {"text for children",
         head + R"("nodes":[)" + node("a", R"(,"children":"c")") + "]}",
         "\"children\" is not a list",
         {}},
        {"null nodes", head + R"("nodes":null})", "\"nodes\" is not a list", {}},
        {"child not an object",
         head + R"("nodes":[)" + node("a", R"(,"children":[true])") + "]}",
         "not a JSON object",
         {}},
        {"record no text",
         head + R"("nodes":[{"name":"e","type":"Extension","comment":"","relPath":"e/",)"
                R"("record":{"a":1}}]})",
         "e",
         {"the record of the node \"e\" is not a text and is left out"}},
        {"trailing garbage", head + R"("nodes":[]} x)", "parse error", {}},
    };
    // Renders a tree as names: siblings separated by commas and children in brackets, so a node a
    // with one child c gives "a[c]". A node without children gets no brackets, which is why
    // "children null" expects plain "a". It is a std::function so that it can call itself.
    std::function<std::string(const vv::NodeList &)> names = [&](const vv::NodeList &list) {
        std::string out;
        for (const vv::NodePtr &n : list) {
            out += (out.empty() ? "" : ",") + n->name().toStdString();
            if (n->children())
                out += "[" + names(*n->children()) + "]";
        }
        return out;
    };
    for (const Case &c : cases) {
        // A fresh SaidLines for each case holds only that case's lines, and they are compared
        // whether the parse succeeded or threw.
        vv::test::SaidLines said;
        try {
            EXPECT_EQ(names(parse(c.text)->nodes()), c.result) << c.name;
        } catch (const vv::ProjectDocumentError &e) {
            // On a throw, result is matched as a substring of the error message rather than as a
            // rendered tree.
            EXPECT_NE(std::string(e.what()).find(c.result), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_EQ(said.lines(), c.said) << c.name;
    }
}

// A crafted path must not steer saves, renames or deletes outside the folder, but the rest of the
// project still opens: the node is left out, with its children, and one line says so.
TEST(ProjectDocument, ANodeWhosePathLeavesTheFolderIsLeftOut) {
    // Puts the same bad path in two places: a node inside folder f that has a child c, and a last
    // root node. Reading must keep good, f with only kept, and log exactly two lines; c writes no
    // line of its own because it leaves together with its parent.
    const auto document = [](const std::string &rel) {
        return R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[)"
               R"({"name":"good","type":"Code","comment":"","relPath":"good.json"},)"
               R"({"name":"f","type":"Folder","comment":"","relPath":"f","children":[)"
               R"({"name":"bad","type":"Code","comment":"","relPath":")" +
               rel +
               R"(","children":[{"name":"c","type":"Code","comment":"","relPath":"c"}]},)"
               R"({"name":"kept","type":"Code","comment":"","relPath":"f/kept.json"}]},)"
               R"({"name":"bad2","type":"Code","comment":"","relPath":")" +
               rel + R"("}]})";
    };
    // An absolute path, a leading "..", a ".." that climbs out from inside, and a path that ends
    // at the project folder itself are all refused.
    for (const char *rel :
         {"/etc/passwd", "../outside.json", "actions/../../outside.json", "actions/.."}) {
        vv::test::SaidLines said;
        std::shared_ptr<Project> project = parse(document(rel));
        ASSERT_EQ(project->nodes().size(), 2u) << rel;
        EXPECT_EQ(project->nodes()[0]->name(), "good");
        ASSERT_TRUE(project->nodes()[1]->children());
        ASSERT_EQ(project->nodes()[1]->children()->size(), 1u) << rel;
        EXPECT_EQ(project->nodes()[1]->children()->front()->name(), "kept");
        const std::string line =
            std::string("\": its path \"") + rel + "\" leaves the project folder";
        EXPECT_TRUE(said.contains("left out the node \"bad" + line)) << rel;
        EXPECT_TRUE(said.contains("left out the node \"bad2" + line)) << rel;
        EXPECT_EQ(said.lines().size(), 2u) << rel;
    }
    // Names that merely contain dots are fine.
    EXPECT_EQ(parse(document("actions/..hidden/a..json"))->nodes().size(), 3u);
}

TEST(ProjectDocument, DeeplyNestedTreeIsRefused) {
    // Nests depth folder nodes, each one inside the previous one's children, then closes them all.
    auto nested = [](int depth) {
        std::string text = R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[)";
        for (int i = 0; i < depth; ++i)
            text += R"({"name":"a","type":"Folder","comment":"","relPath":"a","children":[)";
        for (int i = 0; i < depth; ++i)
            text += "]}";
        return text + "]}";
    };
    // The reading limit lies between these two depths: five levels past maxDocumentDepth is
    // refused, one past it is read, and that tree goes through a write, a read and a second write
    // unchanged.
    EXPECT_THROW(parse(nested(ProjectNode::maxDocumentDepth + 5)), vv::ProjectDocumentError);
    // The deepest tree that is read can be saved again: the writer's own limit is not reached.
    auto deepest = parse(nested(ProjectNode::maxDocumentDepth + 1));
    EXPECT_EQ(Project::fromDocument(deepest->toDocument())->toDocument(), deepest->toDocument());
}

TEST(VavoziriDocument, FileNameNamesTheProjectOnlyForArprojectFiles) {
    struct Case {
        // For .arproject files the name comes from the file name: "My.Demo.arproject" gives "My"
        // and ".Demo.arproject" gives "Demo". Any other name, or none, keeps the name stored in
        // the document, "Stored".
        const char *file, *name;
    } cases[] = {{"Demo.arproject", "Demo"},
                 {"My.Demo.arproject", "My"},
                 {".Demo.arproject", "Demo"},
                 {"Demo.json", "Stored"},
                 {"", "Stored"}};
    const QByteArray bytes = QByteArray::fromStdString(fixtureText("loose.arproject"));
    for (const auto &c : cases) {
        VavoziriDocument doc;
        int announced = 0;
        QObject::connect(&doc, &VavoziriDocument::projectChanged, [&] { ++announced; });
        QString error;
        // readData reads the bytes as if they came from the named file without touching the disk,
        // and projectChanged must fire exactly once for each read.
        ASSERT_TRUE(doc.readData(bytes, c.file, &error)) << error.toStdString();
        EXPECT_EQ(doc.project()->name(), c.name) << c.file;
        EXPECT_EQ(announced, 1);
        // The name shown is the name written at the next save.
        EXPECT_NE(doc.snapshot().toStdString().find(std::string("\"name\" : \"") + c.name + "\""),
                  std::string::npos);
    }
}

TEST(VavoziriDocument, ReadFailuresKeepTheProjectAndSaveIsAtomic) {
    QTemporaryDir dir;
    VavoziriDocument doc;
    // Kept to show that none of the three failed reads replaces the document's project object.
    auto before = doc.project();
    QString error;
    // A folder is no document.
    QDir(dir.path()).mkdir("Folder.arproject");
    EXPECT_FALSE(doc.read(dir.filePath("Folder.arproject"), &error));
    EXPECT_TRUE(error.contains("isn’t in the correct format")) << error.toStdString();
    // A file that is not there is called missing, not malformed.
    EXPECT_FALSE(doc.read(dir.filePath("Gone.arproject"), &error));
    EXPECT_TRUE(error.contains("there is no such file")) << error.toStdString();
    EXPECT_TRUE(error.contains("Gone.arproject")) << error.toStdString();
    vv::test::writeFile(dir.filePath("Bad.arproject"), "{\"name\": ");
    EXPECT_FALSE(doc.read(dir.filePath("Bad.arproject"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(doc.project(), before);

    // Save, then read back: what was saved is what opens.
    doc.project()->setDesc("first");
    doc.project()->ensureDefaultNodes();
    const QString path = dir.filePath("Trip.arproject");
    // saveAs reports durable only when the write has fully gone through. The reopened project is
    // named Trip after its file, and ensureDefaultNodes gave it two nodes, the second being
    // README.md.
    ASSERT_EQ(doc.saveAs(path, &error), vv::files::WriteOutcome::durable) << error.toStdString();
    VavoziriDocument reopened;
    ASSERT_TRUE(reopened.read(path, &error)) << error.toStdString();
    EXPECT_EQ(reopened.project()->name(), "Trip");
    EXPECT_EQ(reopened.project()->desc(), "first");
    ASSERT_EQ(reopened.project()->nodes().size(), 2u);
    EXPECT_EQ(reopened.project()->nodes()[1]->relPath(), "README.md");

    // A save that cannot be written says so.
    EXPECT_EQ(doc.saveAs(dir.filePath("missing/Trip.arproject"), &error),
              vv::files::WriteOutcome::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(vv::test::readFile(path), doc.snapshot().toStdString());

    // On a full disk the document keeps what it held, whatever fails.
    const std::string saved = vv::test::readFile(path);
    doc.project()->setDesc("second");
    // For both a failing write and a failing sync, the error is the errno text followed by the
    // path, and the file on disk still holds the earlier save.
    for (auto step : {vv::test::FailingDisk::Step::write, vv::test::FailingDisk::Step::sync}) {
        vv::test::FailingDisk disk(step, ENOSPC, {}, 10);
        EXPECT_EQ(doc.saveAs(path, &error, disk), vv::files::WriteOutcome::failed);
        EXPECT_EQ(error, "No space left on device: " + path);
        EXPECT_EQ(vv::test::readFile(path), saved);
    }
}

// Whether the document is modified follows the project's revision against the saved one: edits
// make it modified, undoing a step back to the saved state does not, an edit that came between
// a step and its undo does, and so does a node that undo puts back at another place. Run-time
// fields are no edit.
TEST(VavoziriDocument, ModifiedFollowsEditsUndoAndSaves) {
    VavoziriDocument untitled;
    EXPECT_FALSE(untitled.isModified());
    QString error;
    // An untitled document has no path, so save fails instead of asking for one.
    EXPECT_EQ(untitled.save(&error), vv::files::WriteOutcome::failed)
        << "an untitled document needs a file first";

    QTemporaryDir dir;
    // Builds a node with an explicit null children member.
    const auto leaf = [](const char *name, const char *type, const char *rel) {
        return std::string(R"({"name":")") + name + R"(","type":")" + type +
               R"(","comment":"","relPath":")" + rel + R"(","children":null})";
    };
    // The Settings node's relPath names Old.arproject while the file is Demo.arproject; the first
    // step shows that renaming that node after its file when the document is opened is no edit.
    vv::test::writeFile(
        dir.filePath("Demo.arproject"),
        R"({"name":"Demo","desc":"","remoteServer":"","idPrefix":"","nodes":[)" +
            leaf("Settings", "Project", "Old.arproject") + "," +
            leaf("docu", "Documents", "README.md") +
            R"(,{"name":"actions","type":"Actions","comment":"","relPath":"actions",)"
            R"("children":[)" +
            leaf("a.json", "Action", "actions/a.json") + "," +
            leaf("b.json", "Action", "actions/b.json") + "]}]}");
    vv::test::writeFile(dir.filePath("README.md"), "# Demo");
    QDir(dir.path()).mkdir("actions");
    vv::test::writeFile(dir.filePath("actions/a.json"), "{}");
    vv::test::writeFile(dir.filePath("actions/b.json"), "{}");

    VavoziriDocument doc;
    ASSERT_TRUE(doc.read(dir.filePath("Demo.arproject"), &error)) << error.toStdString();
    // After this the project works on the real files beside Demo.arproject, so rename and delete
    // steps move and remove files there.
    doc.attachToFolder();
    const std::shared_ptr<Project> project = doc.project();
    const vv::NodePtr a = project->node("actions/a.json");
    const vv::NodePtr b = project->node("actions/b.json");
    ASSERT_TRUE(a && b);
    QUndoStack undo;
    QSignalSpy marks(&doc, &VavoziriDocument::modifiedChanged);
    // Selects b and records its current name as the focused file name before setting the new one,
    // the order renameNode expects from the window.
    const auto renameB = [&](const QString &to) {
        project->setFocusedNode(b);
        project->setFocusedFileName(b->name());
        b->setName(to);
        ASSERT_TRUE(vv::renameNode(*project, b, &undo));
    };
    // Each step runs and is then checked against its expected modified state. flips counts how
    // often that expectation changes, and modifiedChanged must fire exactly that many times, so
    // the signal is emitted only on a real change.
    struct Step {
        const char *what;
        std::function<void()> run;
        bool modified;
    } steps[] = {
        {"opening: the document's node named after its file is no edit", [] {}, false},
        {"a run-time field", [&] { project->setLocalServer("http://127.0.0.1:8000/"); }, false},
        {"an edit", [&] { project->setDesc("edited"); }, true},
        {"saving",
         [&] {
             ASSERT_EQ(doc.save(&error), vv::files::WriteOutcome::durable) << error.toStdString();
         },
         false},
        {"deleting the last file", [&] { vv::deleteNode(*project, b, &undo); }, true},
        {"undoing it", [&] { undo.undo(); }, false},
        {"redoing it", [&] { undo.redo(); }, true},
        {"undoing it again", [&] { undo.undo(); }, false},
        {"renaming", [&] { renameB("c.json"); }, true},
        {"undoing the rename", [&] { undo.undo(); }, false},
        {"adding an action", [&] { vv::addAction(*project, &undo); }, true},
        {"undoing the add", [&] { undo.undo(); }, false},
        {"an edit after a step",
         [&] {
             // Redoing the add and then editing the description puts an edit after the step, so
             // undoing the add cannot bring back the saved state.
             undo.redo();
             project->setDesc("again");
         },
         true},
        {"undoing the step keeps the edit", [&] { undo.undo(); }, true},
        {"a field set back by hand is still an edit", [&] { project->setDesc("edited"); }, true},
        {"saving again",
         [&] {
             ASSERT_EQ(doc.save(&error), vv::files::WriteOutcome::durable) << error.toStdString();
         },
         false},
        {"deleting a file that is not last", [&] { vv::deleteNode(*project, a, &undo); }, true},
        {"undo puts it back at the end", [&] { undo.undo(); }, true},
        {"redo", [&] { undo.redo(); }, true},
        {"undo lands where the first undo did", [&] { undo.undo(); }, true},
        {"a failed save",
         [&] {
             // A failed saveAs leaves the document modified and its file path unchanged, as the
             // check after the loop confirms.
             EXPECT_EQ(doc.saveAs(dir.filePath("missing/Demo.arproject"), &error),
                       vv::files::WriteOutcome::failed);
         },
         true},
    };
    bool modified = false;
    int flips = 0;
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(doc.isModified(), step.modified) << step.what;
        flips += step.modified != modified;
        modified = step.modified;
    }
    EXPECT_EQ(marks.count(), flips);
    // The path is stored in absolute form.
    EXPECT_EQ(doc.filePath(), QFileInfo(dir.filePath("Demo.arproject")).absoluteFilePath());

    // Saved as another file, the project lives in that file's folder, and the file names its
    // document node after itself.
    QTemporaryDir other;
    // The document node in the new file is renamed after it, and the project's local path moves to
    // the new folder with a trailing slash.
    ASSERT_EQ(doc.saveAs(other.filePath("Other.arproject"), &error),
              vv::files::WriteOutcome::durable)
        << error.toStdString();
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(project->localPath(), QDir(other.path()).absolutePath() + "/");
    EXPECT_NE(vv::test::readFile(other.filePath("Other.arproject"))
                  .find(R"("relPath" : "Other.arproject")"),
              std::string::npos);
}

// A project file saved directly in the home folder would make all the home folder holds the
// project's: that folder is refused, a folder in it is fine.
TEST(VavoziriDocument, TheHomeFolderItselfIsNoProjectFolder) {
    QTemporaryDir home;
    const QByteArray homeBefore = qgetenv("HOME");
    // HOME points at a temporary folder for this test and is set back at its end.
    qputenv("HOME", home.path().toLocal8Bit());
    VavoziriDocument doc;
    doc.project()->ensureDefaultNodes();
    QString error;
    // The refusal comes before anything is written: neither the project file nor a README appears,
    // and the document keeps no file path or local path.
    EXPECT_EQ(doc.saveAs(home.filePath("Mine.arproject"), &error), vv::files::WriteOutcome::failed);
    EXPECT_TRUE(error.contains("home folder")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Mine.arproject")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("README.md")));
    EXPECT_TRUE(doc.filePath().isEmpty());
    EXPECT_TRUE(doc.project()->localPath().isEmpty());
    // A folder inside the home folder is accepted.
    ASSERT_TRUE(QDir(home.path()).mkdir("Trip"));
    EXPECT_EQ(doc.saveAs(home.filePath("Trip/Trip.arproject"), &error),
              vv::files::WriteOutcome::durable)
        << error.toStdString();
    qputenv("HOME", homeBefore);
}

TEST(Project, ReadingAnOlderProjectAddsTheReadmeLaterAndAnEmptyOneGetsNone) {
    auto older = parse(fixtureText("loose.arproject"));
    older->removeRootNode(older->nodes()[1]); // drop its docu node
    auto older2 = parse(R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[
        {"name":"S","type":"Project","comment":"","relPath":"S"},
        {"name":"actions","type":"Actions","comment":"","relPath":"actions"}]})");
    auto empty = parse(R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[]})");
    QTemporaryDir dir;
    // Attaching to a folder adds the missing docs node later, not during the call, so it is absent
    // at once and then awaited.
    older2->setProjectURL(QUrl::fromLocalFile(dir.path()));
    EXPECT_FALSE(older2->rootNodeOfType(NodeType::docs));
    ASSERT_TRUE(
        vv::test::waitUntil([&] { return older2->rootNodeOfType(NodeType::docs) != nullptr; }));
    EXPECT_EQ(older2->nodes()[1]->name(), "docu");
    // With no README in the folder, a fresh one is written from the template text.
    EXPECT_EQ(vv::test::readFile(dir.filePath("README.md")),
              "# Project Name\n\n## Description\n\nBla bla\n\n## Links\n\n");
    // Lets any deferred work run, so an empty project that would gain a README would already show
    // it.
    vv::test::processPendingEvents();
    EXPECT_TRUE(empty->nodes().empty());
    // A README already in the folder is the user's: it is loaded, not replaced.
    auto older3 = parse(R"({"name":"","desc":"","remoteServer":"","idPrefix":"","nodes":[
        {"name":"S","type":"Project","comment":"","relPath":"S"}]})");
    QTemporaryDir dir3;
    vv::test::writeFile(dir3.filePath("README.md"), "# Mine");
    older3->setProjectURL(QUrl::fromLocalFile(dir3.path()));
    // An existing README is read into the new docs node and left as it was on disk.
    ASSERT_TRUE(vv::test::waitUntil([&] { return older3->nodes().size() == 2; }));
    EXPECT_EQ(older3->nodes()[1]->json(), "# Mine");
    EXPECT_EQ(vv::test::readFile(dir3.filePath("README.md")), "# Mine");
    // A project that was read with a README gets no second one.
    EXPECT_EQ(older->nodes().size(), 2u);
}

TEST(Project, LookupsByPathNameTypeAndParent) {
    auto project = parse(fixtureText("project.arproject"));
    auto start = project->node("actions/start.json");
    ASSERT_TRUE(start);
    // A leading "$SERVER/" is dropped before lookup, but "$SERVER" alone, a leading slash, a
    // doubled slash and the empty path all find nothing.
    EXPECT_EQ(project->node("$SERVER/actions/start.json"), start);
    EXPECT_EQ(project->node("$SERVER"), nullptr);
    EXPECT_EQ(project->node("/actions/start.json"), nullptr);
    EXPECT_EQ(project->node("actions//start.json"), nullptr);
    EXPECT_EQ(project->node(""), nullptr);
    EXPECT_EQ(project->node("actions"), project->nodes()[2]);

    // Root lookup by name is case-sensitive, and a new project has no root of any type.
    EXPECT_EQ(project->rootNode("images"), project->nodes()[3]);
    EXPECT_EQ(project->rootNode("Images"), nullptr);
    EXPECT_EQ(project->rootNodeOfType(NodeType::docs), project->nodes()[1]);
    EXPECT_EQ(project->rootNodeOfType(NodeType::run), nullptr);
    EXPECT_EQ(Project::create()->rootNodeOfType(NodeType::project), nullptr);

    // A root node has no parent.
    EXPECT_EQ(project->parent(start), project->nodes()[2]);
    EXPECT_EQ(project->parent(project->nodes()[2]), nullptr);
}

TEST(Project, LocationNeedsAFolderAndASafeRelPath) {
    auto project = Project::create();
    auto folder = ProjectNode::create("actions", NodeType::actions);
    folder->setRelPath("actions/");
    // Without a project URL no node has a location.
    EXPECT_TRUE(project->url(folder).isEmpty()); // untitled: no location

    QTemporaryDir tmp;
    const QString base = tmp.filePath("My Project");
    ASSERT_TRUE(QDir().mkpath(base));
    project->setProjectURL(QUrl::fromLocalFile(base));
    EXPECT_EQ(project->localPath(), base + "/");
    // Setting the project URL also makes its folder the process's current directory.
    EXPECT_EQ(QDir::currentPath(), base);
    EXPECT_EQ(project->url(folder).toLocalFile(), base + "/actions/");
    // A folder node's URL keeps its trailing slash.
    EXPECT_TRUE(project->url(folder).path().endsWith('/'));
    auto file = ProjectNode::create("a.json", NodeType::action);
    file->setRelPath("actions/a.json");
    EXPECT_EQ(project->filePath(file), base + "/actions/a.json");
    EXPECT_TRUE(project->url(nullptr).isEmpty());
    file->setRelPath("");
    // An empty relPath, or one that leaves the folder even when set in code, gives no location.
    EXPECT_TRUE(project->url(file).isEmpty());
    file->setRelPath("../a.json"); // set by code, not read: still no location outside
    EXPECT_TRUE(project->url(file).isEmpty());

    // Not a file URL: nothing happens.
    project->setProjectURL(QUrl("https://example.com/p/"));
    EXPECT_EQ(project->localPath(), base + "/");
}

// Attaching reads no file; the texts of the tree come from the folder when they are needed.
TEST(Project, AttachingToAFolderFindsTheTextsOfTheTreeThere) {
    QTemporaryDir tmp;
    const QString base = tmp.filePath("With Blank");
    QDir().mkpath(base + "/actions");
    vv::test::writeFile(base + "/actions/start.json", "{\"tasks\":[]}");
    vv::test::writeFile(base + "/README.md", "# Hi");
    auto project = parse(fixtureText("project.arproject"));
    vv::test::SaidLines said;
    // Attaching logs the URL, the local path and that the current directory was set, and reads no
    // text yet.
    project->setProjectURL(QUrl::fromLocalFile(base));
    EXPECT_TRUE(
        said.contains("set project URL to: " + QUrl::fromLocalFile(base).toString().toStdString()));
    EXPECT_TRUE(said.contains((base + "/").toStdString()));
    EXPECT_TRUE(said.contains("current directory set"));
    for (const vv::NodePtr &node : {project->node("actions/start.json"), project->nodes()[1],
                                    project->nodes()[0]}) {
        EXPECT_FALSE(node->json()) << node->relPath().toStdString();
        // readPendingText loads each node's text from the folder on demand; the project node has
        // none to read.
        vv::readPendingText(*project, node);
    }
    EXPECT_EQ(project->node("actions/start.json")->json(), "{\"tasks\":[]}");
    EXPECT_EQ(project->nodes()[1]->json(), "# Hi");
    EXPECT_FALSE(project->nodes()[0]->json()); // the project node has no text
}

TEST(Project, DefaultNodesOnlyForAnEmptyProject) {
    auto project = Project::create();
    int rootChanges = 0;
    QObject::connect(project.get(), &Project::nodesChanged, [&] { ++rootChanges; });
    // An empty project gains a Settings node of type Project and a docu node pointing at
    // README.md, and nodesChanged fires at least once per added node.
    project->ensureDefaultNodes();
    ASSERT_EQ(project->nodes().size(), 2u);
    EXPECT_EQ(project->nodes()[0]->name(), "Settings");
    EXPECT_EQ(project->nodes()[0]->type(), "Project");
    EXPECT_EQ(project->nodes()[0]->relPath(), "Settings");
    EXPECT_EQ(project->nodes()[1]->name(), "docu");
    EXPECT_EQ(project->nodes()[1]->type(), "Documents");
    EXPECT_EQ(project->nodes()[1]->relPath(), "README.md");
    EXPECT_FALSE(project->nodes()[1]->json()); // no folder yet, so nothing written
    EXPECT_GE(rootChanges, 2);
    // A second call on a project that already has nodes adds nothing.
    project->ensureDefaultNodes();
    EXPECT_EQ(project->nodes().size(), 2u);
}
