// The code document of a node, without windows: the working text and its modified state, saving,
// keeping the edits while other nodes are looked at, discarding, a change made on disk by another
// program while the document is modified, the name typed for a node, and the extension records
// that live in the project document.
#include "platform/log/Say.h"
#include "support/FailingDisk.h"
#include "support/ProjectFolder.h"
#include "support/TestSupport.h"
#include "workspace/ARAction.h"
#include "workspace/CodeDocuments.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/ProjectWatching.h"
#include "workspace/VavoziriDocument.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

using vv::CodeDocument;
using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;

namespace {

std::string str(const QString &text) {
    return text.toStdString();
}

struct Folder : vv::test::ProjectFolder {
    // A root node for a file written with `content`, its text read.
    NodePtr file(const QString &rel, NodeType type, const std::string &content) {
        write(rel, content);
        NodePtr node = ProjectNode::create(rel.section(u'/', -1), type);
        node->setRelPath(rel);
        loadText(*project, node);
        project->appendNode(node);
        return node;
    }
    CodeDocument &doc(const NodePtr &node) { return project->codeDocuments().of(node); }
    // The document of a root node for a file written with `content`.
    CodeDocument &fileDoc(const QString &rel, NodeType type, const std::string &content) {
        return doc(file(rel, type, content));
    }
    // Another program writes the file, and the watch reports it.
    void writeOutside(const QString &rel, const std::string &content) {
        write(rel, content);
        reloadChangedNode(*project, QUrl::fromLocalFile(path(rel)));
    }
};

} // namespace

TEST(CodeDocument, IsModifiedExactlyWhileItsTextDiffersFromTheFile) {
    Folder f;
    NodePtr a = f.file("a.json", NodeType::code, "{}");
    CodeDocument &doc = f.doc(a);
    QSignalSpy modified(&doc, &CodeDocument::modifiedChanged);
    QSignalSpy marks(&f.project->codeDocuments(), &vv::CodeDocuments::modifiedChanged);
    EXPECT_EQ(str(doc.text()), "{}");
    EXPECT_FALSE(doc.isModified());

    doc.setText("{ }");
    doc.setText("{  }");
    EXPECT_TRUE(doc.isModified());
    doc.setText("{}"); // typed back to what the file holds
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(modified.count(), 2);
    EXPECT_EQ(marks.count(), 2);
    EXPECT_EQ(f.read("a.json"), "{}");
    // One document per node, the same each time it is asked for.
    EXPECT_EQ(&f.doc(a), &doc);
    EXPECT_EQ(f.project->codeDocuments().find(a.get()), &doc);
}

TEST(CodeDocument, SaveWritesTheWorkingTextAndShowsWhatTheFileHolds) {
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::action, "{\"tasks\": []}");
    QSignalSpy replaced(&doc, &CodeDocument::textReplaced);
    doc.setText("{\"items\": []}");
    QString error;
    ASSERT_EQ(doc.save(&error), vv::files::WriteOutcome::durable) << str(error);
    // An action gets its "$schema" first: the document shows the file as written.
    EXPECT_EQ(str(doc.text()), f.read("a.json"));
    EXPECT_NE(f.read("a.json").find("$schema"), std::string::npos);
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(replaced.count(), 1);
}

// Every save writes the text as it stands (an action gets only the "$schema" it lacks), says when
// a JSON file it wrote does not read as JSON, and refuses an emptied file. Each case edits a file
// holding `before` to `typed` and saves.
TEST(CodeDocument, SaveOutcomes) {
    const std::string schema = std::string("{\n  \"$schema\": \"") + vv::actionSchemaURL + "\",";
    struct Case {
        const char *name;
        NodeType type;
        std::string typed;
        std::string file;   // what the file holds afterwards
        std::string error;  // the refusal, when the save is refused
        std::string notice; // the document's notice afterwards
    } cases[] = {
        {"markdown keeps a line that looks like prefixed task keys", NodeType::doc,
         "# Notes\n\n{\"40_id\": \"x\", \"10_on\": \"tap\"}\n",
         "# Notes\n\n{\"40_id\": \"x\", \"10_on\": \"tap\"}\n", "", ""},
        {"a script is kept", NodeType::shell, "echo '\"30_do\": 1'\n", "echo '\"30_do\": 1'\n", "",
         ""},
        {"an action keeps its keys", NodeType::action, "{\"tasks\":[{\"10_on\":\"tap\"}]}",
         schema + "\"tasks\":[{\"10_on\":\"tap\"}]}", "", ""},
        {"an action that is not JSON is saved and its error said", NodeType::action,
         "{\"tasks\": [\n {\"do\": \"say\" ]}", schema + "\"tasks\": [\n {\"do\": \"say\" ]}", "",
         "Saved, but this is not valid JSON: line 3, column 15: expected ',' or '}'."},
        {"columns count characters", NodeType::code, "{\"é\": 1,\n \"ü\" 2}",
         "{\"é\": 1,\n \"ü\" 2}", "", "line 2, column 6: expected ':'"},
        {"an extension's trailing comma", NodeType::ext, "[1,\n]", "[1,\n]", "",
         "line 2, column 1: expected a value"},
        {"a document need not be JSON", NodeType::doc, "{ not json", "{ not json", "", ""},
        {"an emptied file is refused", NodeType::code, "", "{\"old\": 1}",
         "an empty file is not saved; delete the node to remove it", ""},
    };
    for (const Case &c : cases) {
        Folder f;
        CodeDocument &doc = f.fileDoc("a.json", c.type, "{\"old\": 1}");
        vv::test::SaidLines said;
        doc.setText(QString::fromStdString(c.typed));
        QString error;
        EXPECT_EQ(doc.save(&error) != vv::files::WriteOutcome::failed, c.error.empty()) << c.name;
        EXPECT_EQ(str(error), c.error) << c.name;
        EXPECT_EQ(f.read("a.json"), c.file) << c.name;
        if (c.notice.empty()) {
            EXPECT_EQ(str(doc.savedNotice()), "") << c.name;
        } else {
            EXPECT_NE(str(doc.savedNotice()).find(c.notice), std::string::npos)
                << c.name << ": " << str(doc.savedNotice());
        }
        // A refused save keeps the edit for the user to decide; a save shows the file.
        EXPECT_EQ(doc.isModified(), !c.error.empty()) << c.name;
        if (!c.error.empty()) {
            EXPECT_TRUE(said.containsText(c.error)) << c.name;
        }
    }

    // A save that reads as JSON again ends the notice.
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::code, "{}");
    doc.setText("{,}");
    ASSERT_EQ(doc.save(), vv::files::WriteOutcome::durable);
    EXPECT_FALSE(doc.savedNotice().isEmpty());
    doc.setText("{\"fixed\": true}");
    ASSERT_EQ(doc.save(), vv::files::WriteOutcome::durable);
    EXPECT_TRUE(doc.savedNotice().isEmpty());
}

// Naming a node's file: only the JSON files that can be installed (actions, extensions) get
// ".json"; a curation's page keeps its name, so Return in its Name field renames nothing.
TEST(CodeDocument, OnlyJsonNodesGetTheJsonExtension) {
    struct Case {
        NodeType type;
        const char *file, *typed, *named;
    } cases[] = {
        {NodeType::action, "a.json", "story", "story.json"},
        {NodeType::ext, "ext.json", "more", "more.json"},
        {NodeType::action, "b.json", "b.json", "b.json"},
        {NodeType::curation, "index.html", "index.html", "index.html"},
        {NodeType::curation, "index.html", "page.htm", "page.htm"},
        {NodeType::doc, "notes.md", "notes", "notes"},
        {NodeType::catalog, "catalog.json", "cat", "cat"},
    };
    for (const Case &c : cases) {
        Folder f;
        QUndoStack undo;
        NodePtr node = f.file(QStringLiteral("curations/") + c.file, c.type, "text");
        f.project->setFocusedNode(node);
        f.project->setFocusedFileName(node->name());
        CodeDocument &doc = f.doc(node);
        doc.typeName(c.typed);
        EXPECT_FALSE(doc.commitName(&undo).refused) << c.typed;
        EXPECT_EQ(str(node->name()), c.named) << c.typed;
        EXPECT_EQ(str(node->relPath()), std::string("curations/") + c.named) << c.typed;
        EXPECT_EQ(f.read(QStringLiteral("curations/") + c.named), "text") << c.typed;
    }
}

// A full disk: the file keeps its old text, the reason is given, the edits stay in the document
// (still modified) and the next save writes them.
TEST(CodeDocument, AFailedSaveKeepsTheEditsForTheNextSave) {
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::code, "{\"old\": true}");
    doc.setText("{\"new\": true}");
    QString error;
    {
        vv::test::FailingDisk disk(vv::test::FailingDisk::Step::write);
        EXPECT_EQ(doc.save(&error, disk), vv::files::WriteOutcome::failed);
    }
    EXPECT_EQ(str(error), "No space left on device: " + str(f.path("a.json")));
    EXPECT_EQ(f.read("a.json"), "{\"old\": true}");
    EXPECT_EQ(str(doc.text()), "{\"new\": true}");
    EXPECT_TRUE(doc.isModified());
    EXPECT_EQ(f.project->codeDocuments().modifiedNames(), QStringList{"a.json"});
    EXPECT_EQ(doc.save(), vv::files::WriteOutcome::durable);
    EXPECT_EQ(f.read("a.json"), "{\"new\": true}");
    EXPECT_FALSE(doc.isModified());
}

// The folder does not sync after the rename: the new text is in the file, so the save is no
// failure. It says that the durability is not confirmed, the document is no longer modified, and
// save-all lists the file apart from the failures.
TEST(CodeDocument, ASaveWhoseDurabilityIsNotConfirmedIsWrittenAndSaysSo) {
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::code, "{\"old\": true}");
    CodeDocument &other = f.fileDoc("b.json", NodeType::code, "{\"b\": 1}");
    doc.setText("{\"new\": true}");
    vv::test::SaidLines said;
    QString error;
    {
        vv::test::FailingDisk disk(vv::test::FailingDisk::Step::syncFolder, EIO);
        EXPECT_EQ(doc.save(&error, disk), vv::files::WriteOutcome::notConfirmed);
        other.setText("{\"b\": 2}");
        QStringList failures, notConfirmed;
        EXPECT_TRUE(f.project->codeDocuments().saveAll(&failures, &notConfirmed, disk));
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_EQ(notConfirmed, QStringList{"b.json: Input/output error: " + f.dir.path()});
    }
    EXPECT_EQ(str(error), "Input/output error: " + str(f.dir.path()));
    EXPECT_EQ(f.read("a.json"), "{\"new\": true}");
    EXPECT_EQ(f.read("b.json"), "{\"b\": 2}");
    EXPECT_FALSE(doc.isModified());
    EXPECT_TRUE(f.project->codeDocuments().modifiedNames().isEmpty());
    EXPECT_TRUE(said.contains("written, durability not confirmed"));
    EXPECT_FALSE(said.contains("failed to write file"));
}

// What the window does when the user moves between nodes, saves all, closes with Discard or runs
// a node: each node's edits stay in its own document, nothing is written until saved.
TEST(CodeDocuments, EachNodeKeepsItsEditsUntilSavedOrDiscarded) {
    Folder f;
    NodePtr folder = ProjectNode::create("f", NodeType::folder);
    f.project->appendNode(folder);
    NodePtr a = f.file("a.json", NodeType::code, "{\"a\": 1}");
    NodePtr b = f.file("f/b.md", NodeType::doc, "# b");
    f.project->removeRootNode(b);
    folder->addChild(b);
    NodePtr c = f.file("c.json", NodeType::code, "{\"c\": 1}");
    vv::CodeDocuments &docs = f.project->codeDocuments();

    docs.of(c).setText("{\"c\": 2}");
    docs.of(a).setText("{\"a\": 2}");
    docs.of(b).setText("# b, edited");
    // Looking at another node changes nothing of the others.
    EXPECT_EQ(str(docs.of(a).text()), "{\"a\": 2}");
    EXPECT_EQ(f.read("a.json"), "{\"a\": 1}");
    // In the tree's order.
    EXPECT_EQ(docs.modifiedNames(), (QStringList{"b.md", "a.json", "c.json"}));
    // Run and the external editor read the node's own working text.
    EXPECT_EQ(docs.textOf(b), "# b, edited");
    EXPECT_EQ(docs.textOf(ProjectNode::create("x", NodeType::image)), std::nullopt);

    docs.discardAll();
    EXPECT_TRUE(docs.modifiedNames().isEmpty());
    EXPECT_EQ(str(docs.of(a).text()), "{\"a\": 1}");
    EXPECT_EQ(f.read("f/b.md"), "# b");

    docs.of(a).setText("{\"a\": 3}");
    docs.of(c).setText("{\"c\": 3}");
    QStringList failures;
    EXPECT_TRUE(docs.saveAll(&failures));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(f.read("a.json"), "{\"a\": 3}");
    EXPECT_EQ(f.read("c.json"), "{\"c\": 3}");
    EXPECT_EQ(f.read("f/b.md"), "# b");

    // A node deleted from the tree is no longer counted; an undo brings it back with its edits.
    QUndoStack undo;
    docs.of(c).setText("{\"c\": 4}");
    deleteNode(*f.project, c, &undo);
    EXPECT_TRUE(docs.modifiedNames().isEmpty());
    undo.undo();
    EXPECT_EQ(docs.modifiedNames(), QStringList{"c.json"});
}

// Saving the project as another file of its own folder reads every file again: a file that holds
// what was saved is no change of anybody's, so the edits stay and nobody is asked about them.
TEST(CodeDocument, SavingTheProjectAsAnotherFileOfItsFolderKeepsTheEdits) {
    QTemporaryDir dir;
    vv::VavoziriDocument document;
    const std::shared_ptr<Project> &project = document.project();
    project->ensureDefaultNodes();
    QString error;
    ASSERT_EQ(document.saveAs(dir.filePath("Demo.arproject"), &error),
              vv::files::WriteOutcome::durable)
        << str(error);
    const NodePtr readme = project->node("docu");
    ASSERT_TRUE(readme && readme->json());
    CodeDocument &doc = project->codeDocuments().of(readme);
    QSignalSpy asked(&project->codeDocuments(), &vv::CodeDocuments::outsideChange);
    doc.setText("# Edited\n");

    ASSERT_EQ(document.saveAs(dir.filePath("Copy.arproject"), &error),
              vv::files::WriteOutcome::durable)
        << str(error);
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(doc.hasOutsideChange());
    EXPECT_EQ(str(doc.text()), "# Edited\n");
    EXPECT_TRUE(doc.isModified());

    // Another program's change is still one.
    vv::test::writeFile(dir.filePath("README.md"), "theirs");
    reloadChangedNode(*project, QUrl::fromLocalFile(dir.filePath("README.md")));
    EXPECT_EQ(asked.count(), 1);
}

// Another program writes a file: a document without edits follows at once; one with edits keeps
// them and reports the change once, until the user keeps the edits or takes the file's text.
TEST(CodeDocument, AnOutsideChangeWhileModifiedWaitsForTheUsersAnswer) {
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::code, "1");
    QSignalSpy asked(&f.project->codeDocuments(), &vv::CodeDocuments::outsideChange);

    f.writeOutside("a.json", "2");
    EXPECT_EQ(str(doc.text()), "2");
    EXPECT_EQ(asked.count(), 0);

    doc.setText("mine");
    f.writeOutside("a.json", "3");
    f.writeOutside("a.json", "4");
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(doc.hasOutsideChange());
    EXPECT_EQ(str(doc.text()), "mine");
    EXPECT_TRUE(doc.isModified());
    doc.keepEdits();
    EXPECT_FALSE(doc.hasOutsideChange());
    EXPECT_EQ(str(doc.text()), "mine");
    ASSERT_EQ(doc.save(), vv::files::WriteOutcome::durable);
    EXPECT_EQ(f.read("a.json"), "mine");

    doc.setText("mine again");
    f.writeOutside("a.json", "5");
    EXPECT_EQ(asked.count(), 2);
    doc.takeFileText();
    EXPECT_EQ(str(doc.text()), "5");
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(doc.hasOutsideChange());

    // The other program wrote exactly the edits: nothing is left to decide.
    doc.setText("same");
    f.writeOutside("a.json", "same");
    EXPECT_EQ(asked.count(), 2);
    EXPECT_FALSE(doc.isModified());
}

TEST(CodeDocument, FormatReplacesTheTextOnlyWhenItReadsAsAnAction) {
    Folder f;
    CodeDocument &doc = f.fileDoc("a.json", NodeType::action, "{}");
    doc.setText("{\"tasks\": [ {\"do\": ");
    EXPECT_FALSE(doc.format());
    EXPECT_EQ(str(doc.text()), "{\"tasks\": [ {\"do\": ");
    EXPECT_EQ(f.read("a.json"), "{}");
    doc.setText(R"({"tasks":[{"do":"say","text":"Hi"}]})");
    EXPECT_TRUE(doc.format());
    EXPECT_EQ(str(doc.text()), f.read("a.json"));
    EXPECT_FALSE(doc.isModified());
}

// A name typed for a node is kept when committed (Return or the field losing focus); a refused
// one does not stay on the node. A new action is written with the text the user edited.
TEST(CodeDocument, CommittingATypedName) {
    Folder f;
    QUndoStack undo;
    NodePtr action = addAction(*f.project, &undo);
    ASSERT_TRUE(action);
    f.project->setFocusedNode(action);
    f.project->setFocusedFileName(action->name());
    CodeDocument &doc = f.doc(action);
    doc.setText("{\"tasks\": [], \"edited\": true}");
    f.write("actions/taken.json", "the user's own");

    struct Refused {
        const char *typed, *reason;
    } refused[] = {{"taken", "file exists already"}, {"a/b", "not a file name"}};
    for (const Refused &r : refused) {
        doc.typeName(r.typed);
        EXPECT_TRUE(doc.hasPendingName());
        const CodeDocument::NameOutcome outcome = doc.commitName(&undo);
        EXPECT_TRUE(outcome.refused) << r.typed;
        EXPECT_NE(str(outcome.reason).find(r.reason), std::string::npos) << str(outcome.reason);
        EXPECT_EQ(str(action->name()), "") << r.typed;
        EXPECT_EQ(str(action->relPath()), "actions/");
        EXPECT_FALSE(doc.hasPendingName());
    }
    EXPECT_EQ(f.read("actions/taken.json"), "the user's own");

    doc.typeName("hello");
    EXPECT_FALSE(doc.commitName(&undo).refused);
    EXPECT_EQ(str(action->relPath()), "actions/hello.json");
    EXPECT_EQ(f.read("actions/hello.json"), "{\"tasks\": [], \"edited\": true}");
    EXPECT_FALSE(doc.isModified());

    // A rename onto a file that is there already is refused and leaves both files.
    f.write("actions/other.json", "other");
    doc.typeName("other.json");
    const CodeDocument::NameOutcome outcome = doc.commitName(&undo);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(str(action->name()), "hello.json");
    EXPECT_EQ(f.read("actions/other.json"), "other");
    doc.typeName("renamed.json");
    EXPECT_FALSE(doc.commitName(&undo).refused);
    EXPECT_TRUE(f.exists("actions/renamed.json"));
    EXPECT_FALSE(f.exists("actions/hello.json"));
}

// The record of a service, detector or workflow has no file: it is kept with its node in the
// project document under a key other readers skip, so it survives closing and opening again.
TEST(CodeDocument, AnExtensionRecordRoundTripsThroughTheProjectDocument) {
    Folder f;
    NodePtr record = addService(*f.project);
    ASSERT_TRUE(record && record->holdsRecord());
    CodeDocument &doc = f.doc(record);
    QSignalSpy changed(f.project.get(), &Project::changed);
    doc.setText("[{\"id\": \"edited.service\"}]");
    vv::test::SaidLines said;
    QString error;
    ASSERT_EQ(doc.save(&error), vv::files::WriteOutcome::durable) << str(error);
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(said.contains("failed to write file"));
    EXPECT_TRUE(said.containsText("kept in the project document"));
    EXPECT_GE(changed.count(), 1); // the project document is modified
    EXPECT_FALSE(f.exists("services/edited.service"));

    const QByteArray document = f.project->toDocument();
    const auto json = nlohmann::json::parse(document.toStdString());
    const auto &stored = json["nodes"];
    std::string found;
    for (const auto &root : stored)
        if (root["children"].is_array())
            for (const auto &node : root["children"])
                if (node.contains("record"))
                    found = node["record"];
    EXPECT_EQ(found, "[{\"id\": \"edited.service\"}]");

    // Read back (what opening the project does): the record is the node's text, and loading the
    // texts says nothing about a file that could not be read.
    said.clear();
    std::shared_ptr<Project> reopened = Project::fromDocument(document);
    reopened->setProjectURL(QUrl::fromLocalFile(f.dir.path()));
    NodePtr back = reopened->node("services/"); // the record node has no name
    ASSERT_TRUE(back);
    EXPECT_EQ(back->json(), "[{\"id\": \"edited.service\"}]");
    EXPECT_FALSE(said.contains("JSON could not be loaded"));
    // Written again, it stays; a document without the key reads as before (no text).
    EXPECT_EQ(reopened->toDocument(), document);
    nlohmann::ordered_json older = nlohmann::ordered_json::parse(document.toStdString());
    for (auto &root : older["nodes"])
        if (root["children"].is_array())
            for (auto &node : root["children"])
                node.erase("record");
    NodePtr without =
        Project::fromDocument(QByteArray::fromStdString(older.dump()))->node("services/");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->json());
    // Only records go under the key: other nodes keep their text to their files.
    EXPECT_EQ(document.count("\"record\""), 1);
}
