/*
 * Tests the edits made to an action node's content. reformatAction rewrites an action text into a
 * fixed formatted form headed by the schema line and saves it. insertItem, insertTask and
 * insertAction append to the saved action. Every case goes through the ActionFile fixture: it
 * places one node at actions/a.json in a fresh project folder, writes and loads that file, then
 * reads it back as raw bytes or decoded as an ARAction. The checks cover key order, warnings about
 * dropped keys, refusals of texts or nodes that are no action, failed writes, and that the node's
 * json() always follows the text saved on disk.
 */
#include "workspace/ProjectContent.h"
#include "support/ProjectFolder.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using vv::ARAction;
using vv::ItemElement;
using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;

namespace {

// A project in a fresh folder with one action file node "actions/a.json".
struct ActionFile : vv::test::ProjectFolder {
    NodePtr node;

    // The type is a parameter so that a node that is no action can be tried at the same path; the
    // actions folder is created first so that writes there can succeed.
    explicit ActionFile(NodeType type = NodeType::action) {
        QDir(dir.path()).mkdir("actions");
        node = ProjectNode::create("a.json", type);
        node->setRelPath("actions/a.json");
        project->appendNode(node);
    }
    QString path() const { return ProjectFolder::path("actions/a.json"); }
    std::string file() const { return vv::test::readFile(path()); }
    // Writes the file and loads it into the node, as opening the project does.
    void load(const std::string &text) {
        vv::test::writeFile(path(), text);
        loadText(*project, node);
    }
    std::string json() const { return node->json() ? node->json()->toStdString() : "<none>"; }
    ARAction saved() const { return ARAction::decode(file()); }
};

std::string fixtureText(const char *name) {
    return vv::test::readFile(vv::test::fixture(QString("content/") + name));
}

// Every saved action must begin with these bytes: a brace, a newline, two spaces and the schema
// key set to vv::actionSchemaURL, followed by a comma.
const std::string header = std::string("{\n  \"$schema\": \"") + vv::actionSchemaURL + "\",";

// A minimal Text/Label item that differs only by id; tests compare items by value and by
// description().
ItemElement item(const std::string &id) {
    ItemElement e;
    e.type = "Text";
    e.subtype = "Label";
    e.id = id;
    return e;
}

} // namespace

TEST(ReformatAction, SavesTheGoldenBytesWithTheSchemaHeaderFirst) {
    ActionFile f;
    f.load("{}");
    std::string expected = fixtureText("action-saved.json");
    ASSERT_FALSE(expected.empty());
    // Input and expected bytes come from fixture files; the saved file and the node's json() must
    // both equal the golden bytes, which must start with header.
    EXPECT_TRUE(reformatAction(*f.project, QString::fromStdString(fixtureText("action-input.json")),
                               f.node));
    EXPECT_EQ(f.file(), expected);
    EXPECT_EQ(f.json(), expected);
    EXPECT_EQ(expected.rfind(header, 0), 0u);
}

TEST(ReformatAction, TaskKeysFollowTheirOrderAndMissingListsAppear) {
    ActionFile f;
    f.load("{}");
    ASSERT_TRUE(reformatAction(
        *f.project, R"({"tasks":[{"text":"t","do":"say","on":"tap","if":"c","id":"i","as":"a"}]})",
        f.node));
    std::string file = f.file();
    std::vector<size_t> at;
    // Each key's offset in the saved file must rise in the order as, on, if, do, id, text,
    // whatever order the input used. The input had no items list, yet an empty one must appear.
    for (const char *key : {"\"as\"", "\"on\"", "\"if\"", "\"do\"", "\"id\"", "\"text\""})
        at.push_back(file.find(key));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << file;
    EXPECT_NE(file.find("\"items\" : []"), std::string::npos) << file;
}

TEST(ReformatAction, WarnsOnceWhenItDropsKeysButNotForTheSchemaLine) {
    ActionFile f;
    f.load("{}");
    vv::test::SaidLines said;
    reformatAction(*f.project, R"({"$schema":"x","items":[],"tasks":[]})", f.node);
    // Only "$schema" was dropped here, and it is never reported; the second call must then name
    // every dropped key in a single line, with item keys written as items[].key.
    EXPECT_TRUE(said.lines().empty());
    reformatAction(
        *f.project,
        R"({"$schema":"x","note":"n","items":[{"id":"a","type":"T","subtype":"S","colour":"red"}]})",
        f.node);
    EXPECT_EQ(said.lines(),
              std::vector<std::string>{
                  "dropped keys that an action document does not hold: note, items[].colour"});
}

TEST(ReformatAction, NeverConfusesTheSavedTextWithTheWorkingText) {
    ActionFile f;
    f.load("{\"tasks\":[]}");
    vv::test::SaidLines said;

    // A text that does not read: reported, nothing saved, json() still the file's text, so a
    // Save of the working text writes it.
    QString broken = R"({"tasks":[{"do":1}]})";
    EXPECT_FALSE(reformatAction(*f.project, broken, f.node));
    EXPECT_TRUE(said.contains("error:tasks[0].do: expected a string, found a number"));
    EXPECT_EQ(f.json(), "{\"tasks\":[]}");
    saveText(*f.project, broken, f.node);
    // saveText writes even a text that does not decode, with header put in place of its opening
    // brace.
    EXPECT_EQ(f.file(), header + "\"tasks\":[{\"do\":1}]}");

    // A working text that is already in the formatted form, while the file differs: formatting
    // saves it.
    std::string formatted = ARAction::decode("{}").formatted();
    f.load("{\"items\":[]}");
    EXPECT_TRUE(reformatAction(*f.project, QString::fromStdString(formatted), f.node));
    // formatted begins with its own brace, so substr(1) drops it and header takes its place in the
    // file.
    EXPECT_EQ(f.file(), header + formatted.substr(1));

    // A node that is no action: nothing changes, nothing is written.
    ActionFile service(NodeType::ext);
    service.load("{ }");
    // An ext node is no action: reformatAction refuses, and both the file and json() stay as
    // loaded.
    EXPECT_FALSE(reformatAction(*service.project, "{\"tasks\":[]}", service.node));
    EXPECT_EQ(service.file(), "{ }");
    EXPECT_EQ(service.json(), "{ }");
}

TEST(ReformatAction, AFailedWriteKeepsTheSavedTextAndReportsFalse) {
    ActionFile f;
    f.load("{}");
    // The file's place is taken by a folder: the atomic write cannot replace it.
    QFile::remove(f.path());
    QDir().mkpath(f.path());
    vv::test::SaidLines said;
    EXPECT_FALSE(reformatAction(*f.project, R"({"tasks":[]})", f.node));
    EXPECT_TRUE(said.contains("failed to write file"));
    // json() keeps the last saved text "{}" after the failed write.
    EXPECT_EQ(f.json(), "{}");

    // A project without folder has no place to save either.
    auto loose = Project::create();
    NodePtr node = ProjectNode::create("b.json", NodeType::action);
    node->setRelPath("b.json");
    loose->appendNode(node);
    EXPECT_FALSE(reformatAction(*loose, "{}", node));
    EXPECT_FALSE(node->json());
}

TEST(InsertContent, AnItemComesWithTheTaskThatAddsIt) {
    ActionFile f;
    f.load(
        R"({"items":[{"id":"a","type":"T","subtype":"S"}],"tasks":[{"do":"say"},{"do":"wait"}]})");
    vv::test::SaidLines said;
    // The item lands after the existing one, and a task {do: add, id: p, ahead: "0 0 -1.5"} is
    // appended after the two existing tasks.
    insertItem(*f.project, item("p"), f.node);
    ARAction saved = f.saved();
    ASSERT_EQ(saved.items->size(), 2u);
    EXPECT_EQ(saved.items->back(), item("p"));
    ASSERT_EQ(saved.tasks->size(), 3u);
    EXPECT_EQ(saved.tasks->back(),
              (ARAction::Task{{"do", "add"}, {"id", "p"}, {"ahead", "0 0 -1.5"}}));
    std::string file = f.file();
    // rfind picks the last add task; its keys must follow in the file as do, id, then ahead.
    size_t task = file.rfind("\"do\" : \"add\"");
    EXPECT_LT(task, file.find("\"id\" : \"p\"", task));
    EXPECT_LT(file.find("\"id\" : \"p\"", task), file.find("\"ahead\"", task));
    EXPECT_EQ(f.json(), file);
    // The first log line is the item's description and the second the JSON text that was saved.
    ASSERT_GE(said.lines().size(), 2u);
    EXPECT_EQ(said.lines()[0].rfind("ItemElement(type: \"Text\"", 0), 0u);
    EXPECT_EQ(said.lines()[1].rfind("JSON String : {", 0), 0u);
}

TEST(InsertContent, TasksAndWholeActionsAppendInOrder) {
    ActionFile f;
    f.load(R"({"tasks":[{"do":"say"}]})");
    vv::test::SaidLines said;
    insertTask(*f.project, {{"do", "wait"}, {"time", "2"}}, f.node);
    // The task is logged as bracketed key-value pairs.
    EXPECT_EQ(said.lines().front(), R"(["do": "wait", "time": "2"])");
    insertAction(*f.project, std::vector<ItemElement>{item("x"), item("y")},
                 std::vector<ARAction::Task>{{{"do", "a"}}, {{"do", "b"}}}, f.node);
    // Both lists are empty optionals, and the verbs below show that no task was added.
    insertAction(*f.project, std::nullopt, std::nullopt, f.node);
    ARAction saved = f.saved();
    ASSERT_EQ(saved.items->size(), 2u);
    EXPECT_EQ((*saved.items)[0].id, "x");
    EXPECT_EQ((*saved.items)[1].id, "y");
    std::vector<std::string> verbs;
    for (const auto &task : *saved.tasks)
        verbs.push_back(task.at("do"));
    EXPECT_EQ(verbs, (std::vector<std::string>{"say", "wait", "a", "b"}));
}

TEST(InsertContent, RefusesTextsThatAreNoActionAndNodesWithoutText) {
    ActionFile f;
    const std::string extensions = R"([{"type":"Service","id":"x"}])";
    f.load(extensions);
    vv::test::SaidLines said;
    // An array is no action: both inserts refuse with a decode error and leave the file and json()
    // untouched.
    insertItem(*f.project, item("p"), f.node);
    insertTask(*f.project, {{"do", "say"}}, f.node);
    EXPECT_TRUE(said.contains("error:expected an object, found an array"));
    EXPECT_EQ(f.file(), extensions);
    EXPECT_EQ(f.json(), extensions);

    // A JSON object of another kind keeps only its lists.
    f.load(R"({"name":"svc","tasks":[{"do":"say"}]})");
    said.clear();
    insertTask(*f.project, {{"do", "wait"}}, f.node);
    EXPECT_TRUE(said.contains("dropped keys that an action document does not hold: name"));
    EXPECT_EQ(f.saved().tasks->size(), 2u);
    EXPECT_EQ(f.file().find("\"name\""), std::string::npos);

    ActionFile empty;
    said.clear();
    insertTask(*empty.project, {{"do", "say"}}, empty.node);
    insertAction(*empty.project, std::nullopt, std::nullopt, empty.node);
    insertItem(*empty.project, item("p"), empty.node);
    // A node that was never loaded has no text: the three calls log the task, two "OOPS:" lines
    // and the item's description, and no file is created.
    EXPECT_EQ(said.lines(), (std::vector<std::string>{R"(["do": "say"])",
                                                      "OOPS:", "OOPS:", item("p").description()}));
    EXPECT_FALSE(QFileInfo::exists(empty.path()));
}

// A task that holds the user's own "10_on" beside "on": formatting reads an order prefix as its
// plain key, so the file once held "on" twice, and reading it back kept the wrong one. The task's
// "on" wins, the file holds it once, and formatting again changes nothing.
TEST(ReformatAction, AKeyThatLooksLikeAnOrderPrefixNeverRepeatsATaskKey) {
    struct Case {
        const char *name;
        const char *task;
        const char *on; // the value of the one "on" in the saved file
    } cases[] = {
        {"beside its plain key", R"({"10_on":"x","on":"tap","do":"say"})", "tap"},
        {"plain key first", R"({"on":"tap","10_on":"x","30_do":"a","do":"say"})", "tap"},
        {"alone", R"({"10_on":"x","do":"say"})", "x"},
    };
    for (const Case &c : cases) {
        ActionFile f;
        f.load("{}");
        vv::test::SaidLines said;
        ASSERT_TRUE(reformatAction(
            *f.project, QString::fromStdString(std::string(R"({"tasks":[)") + c.task + "]}"),
            f.node))
            << c.name;
        const std::string first = f.file();
        size_t count = 0;
        // Counts every quoted "on" key in the saved file; it must occur exactly once.
        for (size_t at = first.find("\"on\""); at != std::string::npos;
             at = first.find("\"on\"", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << c.name << "\n" << first;
        EXPECT_EQ(first.find("10_on"), std::string::npos) << c.name;
        EXPECT_EQ(f.saved().tasks->front().at("on"), c.on) << c.name;
        EXPECT_EQ(f.saved().tasks->front().at("do"), "say") << c.name;
        // A warning that "10_on" was dropped is expected only where a plain "on" also existed, the
        // cases whose value is "tap"; alone, "10_on" is kept as "on" with the value "x".
        EXPECT_EQ(said.containsText("\"10_on\" dropped"), std::string(c.on) == "tap") << c.name;

        // Formatting the saved text again must yield the same bytes.
        ASSERT_TRUE(reformatAction(*f.project, QString::fromStdString(first), f.node));
        EXPECT_EQ(f.file(), first) << c.name;
    }
}
