// Opening a project reads no file: each node's text is read when something needs it. These tests
// hold what must not change with that: what is shown and saved is the file's text, an unread text
// is never written over its file, and changes made on disk are seen.
#include "support/TestSupport.h"
#include "workspace/CodeDocuments.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectWatching.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using vv::NodePtr;
using vv::Project;

namespace {

const std::string bom = "\xEF\xBB\xBF";

// A project opened from its document in a folder that holds the files of its nodes, as the
// window opens one: actions/a.json, actions/b.json, notes.md and the README.
struct OpenedProject {
    QTemporaryDir dir;
    std::shared_ptr<Project> project;

    explicit OpenedProject(const std::string &aBytes = "{\"a\": 1}") {
        write("actions/a.json", aBytes);
        write("actions/b.json", "{\"b\": 2}");
        write("notes.md", "# Notes\n");
        write("README.md", "# Read me\n");
        project = Project::fromDocument(R"({"name": "P", "desc": "", "remoteServer": "",
          "sourceControl": "", "idPrefix": "", "nodes": [
          {"name": "Settings", "type": "Project", "comment": "", "relPath": "P.arproject",
           "children": null},
          {"name": "docu", "type": "Documents", "comment": "", "relPath": "README.md",
           "children": null},
          {"name": "actions", "type": "Actions", "comment": "", "relPath": "actions/",
           "children": [
            {"name": "a.json", "type": "Action", "comment": "", "relPath": "actions/a.json",
             "children": null},
            {"name": "b.json", "type": "Action", "comment": "", "relPath": "actions/b.json",
             "children": null}]},
          {"name": "notes.md", "type": "Document", "comment": "", "relPath": "notes.md",
           "children": null}]})");
        project->setProjectURL(QUrl::fromLocalFile(dir.path()));
    }
    QString path(const QString &rel) const { return dir.path() + "/" + rel; }
    std::string read(const QString &rel) const { return vv::test::readFile(path(rel)); }
    void write(const QString &rel, const std::string &bytes) const {
        QDir().mkpath(QFileInfo(path(rel)).path());
        vv::test::writeFile(path(rel), bytes);
    }
    NodePtr node(const QString &path) const { return project->node(path); }
};

} // namespace

// Opening keeps no file's text; the first reader gets what the file holds then, and a reader
// that only looks (the documentation) leaves the node unread.
TEST(PendingText, IsReadWhenNeededAndNotKeptByReadersThatOnlyLook) {
    OpenedProject p;
    for (const QString path : {"actions/a.json", "actions/b.json", "notes.md", "docu"}) {
        const NodePtr n = p.node(path);
        ASSERT_TRUE(n) << path.toStdString();
        EXPECT_TRUE(n->textPending()) << path.toStdString();
        EXPECT_FALSE(n->json()) << path.toStdString();
    }
    EXPECT_FALSE(p.node("actions")->textPending()) << "a folder has no text to read";

    // Written by another program after the project opened, before anything read it.
    p.write("actions/a.json", "{\"a\": 10}");
    const NodePtr a = p.node("actions/a.json");
    vv::CodeDocument &doc = p.project->codeDocuments().of(a);
    EXPECT_EQ(doc.text(), "{\"a\": 10}");
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(a->textPending());
    EXPECT_EQ(a->json(), std::optional<QString>("{\"a\": 10}"));

    const NodePtr b = p.node("actions/b.json");
    EXPECT_EQ(vv::peekText(*p.project, b), std::optional<QString>("{\"b\": 2}"));
    EXPECT_EQ(p.project->codeDocuments().textOf(b), std::optional<QString>("{\"b\": 2}"));
    EXPECT_TRUE(b->textPending());
    EXPECT_FALSE(b->json());

    // A file that cannot be read is tried once, and the node then has no text.
    QFile::remove(p.path("notes.md"));
    const NodePtr notes = p.node("notes.md");
    vv::test::SaidLines said;
    vv::readPendingText(*p.project, notes);
    vv::readPendingText(*p.project, notes);
    EXPECT_FALSE(notes->textPending());
    EXPECT_FALSE(notes->json());
    EXPECT_EQ(said.lines(), std::vector<std::string>{"JSON could not be loaded"});
}

// Whatever writes a node's text reads the file first: an unread text is never taken for an
// empty one, and the file's form (byte-order mark, bytes that are not UTF-8) is kept.
TEST(PendingText, IsNeverWrittenOverItsFile) {
    const std::string latin1 = "{\"caf\xE9\": 1}";
    struct Case {
        const char *name;
        std::string bytes; // a.json as the project opens
        std::function<void(Project &, const NodePtr &)> write;
        std::string after; // a.json afterwards
    } cases[] = {
        {"document saved unchanged", "{\"a\": 1}",
         [](Project &project, const NodePtr &n) {
             EXPECT_EQ(project.codeDocuments().of(n).save(), vv::files::WriteOutcome::durable);
         },
         "{\"a\": 1}"},
        {"document emptied by the user", "{\"a\": 1}",
         [](Project &project, const NodePtr &n) {
             vv::CodeDocument &doc = project.codeDocuments().of(n);
             doc.setText("");
             EXPECT_EQ(doc.save(), vv::files::WriteOutcome::failed);
         },
         "{\"a\": 1}"},
        {"document edited", "{\"$schema\": \"s\"}",
         [](Project &project, const NodePtr &n) {
             vv::CodeDocument &doc = project.codeDocuments().of(n);
             doc.setText(doc.text() + " ");
             EXPECT_EQ(doc.save(), vv::files::WriteOutcome::durable);
         },
         "{\"$schema\": \"s\"} "},
        {"every document saved", "{\"a\": 1}",
         [](Project &project, const NodePtr &) { EXPECT_TRUE(project.codeDocuments().saveAll()); },
         "{\"a\": 1}"},
        {"empty text saved", "{\"a\": 1}",
         [](Project &project, const NodePtr &n) { vv::saveText(project, "", n); }, "{\"a\": 1}"},
        {"the file's own text saved", bom + "{\"a\": 1}",
         [](Project &project, const NodePtr &n) { vv::saveText(project, "{\"a\": 1}", n); },
         bom + "{\"a\": 1}"},
        {"new text keeps the mark", bom + "{\"a\": 1}",
         [](Project &project, const NodePtr &n) { vv::saveText(project, "[2]", n); }, bom + "[2]"},
        {"not UTF-8", latin1,
         [](Project &project, const NodePtr &n) {
             EXPECT_EQ(vv::saveText(project, "[2]", n), vv::files::WriteOutcome::failed);
         },
         latin1},
    };
    for (const Case &c : cases) {
        OpenedProject p(c.bytes);
        const NodePtr a = p.node("actions/a.json");
        ASSERT_TRUE(a->textPending()) << c.name;
        c.write(*p.project, a);
        EXPECT_EQ(p.read("actions/a.json"), c.after) << c.name;
        EXPECT_EQ(p.read("actions/b.json"), "{\"b\": 2}") << c.name << ": an unread neighbour";
    }
}

// A change made on disk reaches a text that was read, and a watched file's change is read
// whether or not anything read it before.
TEST(PendingText, OutsideChangesAreSeen) {
    OpenedProject p;
    const NodePtr a = p.node("actions/a.json");
    const NodePtr b = p.node("actions/b.json");
    vv::CodeDocument &doc = p.project->codeDocuments().of(a);
    p.project->setShownNode(a);

    p.write("actions/a.json", "{\"a\": 2}");
    p.write("actions/b.json", "{\"b\": 3}");
    vv::reloadChangedNode(*p.project, QUrl::fromLocalFile(p.path("actions/a.json")));
    vv::reloadChangedNode(*p.project, QUrl::fromLocalFile(p.path("actions/b.json")));
    EXPECT_EQ(doc.text(), "{\"a\": 2}");
    EXPECT_EQ(b->json(), std::optional<QString>("{\"b\": 3}"));
    EXPECT_EQ(p.project->codeDocuments().of(b).text(), "{\"b\": 3}");

    // With edits in the document, the change is offered, not taken.
    doc.setText("{\"a\": \"mine\"}");
    p.write("actions/a.json", "{\"a\": 4}");
    vv::reloadChangedNode(*p.project, QUrl::fromLocalFile(p.path("actions/a.json")));
    EXPECT_TRUE(doc.hasOutsideChange());
    EXPECT_EQ(doc.text(), "{\"a\": \"mine\"}");

    // Attached to the folder again (saved elsewhere): read texts are read again from there, the
    // others stay unread.
    QTemporaryDir other;
    QDir().mkpath(other.path() + "/actions");
    vv::test::writeFile(other.path() + "/actions/a.json", "{\"a\": 5}");
    p.project->setProjectURL(QUrl::fromLocalFile(other.path()));
    EXPECT_EQ(a->json(), std::optional<QString>("{\"a\": 5}"));
    EXPECT_TRUE(p.node("notes.md")->textPending());
}
