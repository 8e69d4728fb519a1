// Code samples inserted into an action document.

#include "library/SampleInsertion.h"
#include "library/Sample.h"
#include "library/SampleLibrary.h"
#include "support/ActionFile.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "support/WorkerThread.h"
#include "workspace/Project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vv {
namespace {

using test::ActionFile;
using test::SaidLines;

// Tests insertSample, insertSampleElement and insertSampleTexts against an ActionFile fixture,
// reading the saved action back to check its items and tasks. A sample's content is a
// comma-separated list of resource or web paths. Act, item and task documents are inserted in list
// order. Any other content leaves the file byte-for-byte unchanged and prints nothing. SaidLines
// captures printed lines, so each test can assert which "oops" or "error:" messages appeared and
// in what order.
Sample sample(const QString &content) {
    Sample s;
    s.name = "test";
    s.category = "Marker";
    s.content = content;
    return s;
}

// rfind(prefix, 0) == 0 is a starts-with test, because a backward search from position 0 can only
// match at 0.
bool hasFailureLine(const SaidLines &said) {
    for (const std::string &line : said.lines())
        if (line.rfind("oops", 0) == 0 || line.rfind("error:", 0) == 0 || line == "OOPS:")
            return true;
    return false;
}

TEST(InsertSample, ListOfTwoActionsInsertsBothInOrder) {
    ActionFile f;
    // The spaces around the comma are trimmed, and the two paths go in in list order: the task at
    // index 0 comes from hello.json and the one at index 1 from goodbye.json.
    insertSample(*f.project, sample("samples/act/hello.json ,\n samples/act/goodbye.json"), f.node);
    const ARAction action = f.saved();
    ASSERT_EQ(action.tasks->size(), 2u);
    EXPECT_EQ(action.tasks->at(0).at("text"), "Hello");
    EXPECT_EQ(action.tasks->at(1).at("in"), "5");
}

TEST(InsertSample, ItemSampleBringsItsPictureFirst) {
    ActionFile f;
    insertSample(*f.project, sample("samples/item/BabyCarpet-plane.json"), f.node);
    // Besides the item itself, the project gains the picture file under images and an "images"
    // root node.
    EXPECT_TRUE(QFileInfo(f.dir.path() + "/images/BabyCarpet.jpg").isFile());
    ASSERT_TRUE(f.project->rootNode("images"));
    const ARAction action = f.saved();
    ASSERT_EQ(action.items->size(), 1u);
    EXPECT_EQ(action.items->at(0).id, "carpet.baby");
    // An item sample yields the item plus one add task that names its id.
    ASSERT_EQ(action.tasks->size(), 1u);
    EXPECT_EQ(action.tasks->at(0).at("do"), "add");
    EXPECT_EQ(action.tasks->at(0).at("id"), "carpet.baby");

    // Inserting it again leaves the picture as it is and appends the item once more.
    insertSample(*f.project, sample("samples/item/BabyCarpet-plane.json"), f.node);
    // The second insert appends a duplicate id rather than replacing the first, so items grow to
    // two.
    EXPECT_EQ(f.saved().items->size(), 2u);
}

TEST(InsertSample, TaskSampleIsAppended) {
    // The existing task must survive, so the inserted one lands at index 1.
    ActionFile f(R"({"items" : [], "tasks" : [{"do" : "say", "text" : "first"}]})");
    insertSample(*f.project, sample("samples/task/tap-say.json"), f.node);
    const ARAction action = f.saved();
    ASSERT_EQ(action.tasks->size(), 2u);
    EXPECT_EQ(action.tasks->at(1).at("on"), "tap");
}

TEST(InsertSample, OtherContentInsertsNothingSilently) {
    // A trailing comma also counts as other content, since the kind rules read such a list as
    // Key-Value rather than Action.
    for (const char *content :
         {"samples/cur/curation.json", "samples/ext/service.json", "samples/3D/catalog.json",
          "samples/act/hello.txt", "color: red; y: 1", "samples/act/hello.json,"}) {
        SCOPED_TRACE(content);
        ActionFile f;
        const std::string before = test::readFile(f.path());
        SaidLines said;
        insertSample(*f.project, sample(content), f.node);
        // Comparing raw bytes shows the file was not even rewritten or reformatted.
        EXPECT_EQ(test::readFile(f.path()), before);
        EXPECT_TRUE(said.lines().empty());
    }
}

TEST(InsertSample, UndecodableDocumentPrintsItemNotConverted) {
    for (const char *path :
         {"samples/task/none.json", "samples/item/none.json", "samples/act/none.json"}) {
        SCOPED_TRACE(path);
        ActionFile f;
        const std::string before = test::readFile(f.path());
        SaidLines said;
        // insertSampleElement takes a single path directly, bypassing the content split. A path
        // that yields no decodable document prints the not-converted line and saves nothing.
        insertSampleElement(*f.project, path, f.node);
        EXPECT_TRUE(said.contains("oops: item not converted"));
        EXPECT_EQ(test::readFile(f.path()), before);
    }
}

TEST(InsertSample, WebSamplesArriveFromLoopback) {
    test::LoopbackServer server;
    server.serve("act-hi.json", R"({"tasks" : [{"do" : "say", "text" : "from the web"}]})");
    server.serve("item-box.json", R"({"id" : "web.box", "type" : "Geometry", "subtype" : "Box"})");
    server.serve("task-junk.json", R"({"do" : 5})");
    ActionFile f;
    // Read ahead off the main thread and inserted on it, as the sample sheet does.
    auto insertFromWeb = [&](const QString &content) {
        const Sample s = sample(content);
        // loadSampleTexts does the reads on a worker thread and returns the texts.
        // insertSampleTexts then applies them against the project on the test thread.
        insertSampleTexts(*f.project, test::onWorkerThread([&] { return loadSampleTexts(s); }),
                          f.node);
    };
    insertFromWeb(server.url("/samples/act-hi.json"));
    // task-junk's "do" is a number, so that task is not converted. The item still goes in with its
    // add task, so the action ends with the say task plus that add task.
    insertFromWeb(server.url("/samples/item-box.json") + ", " +
                  server.url("/samples/task-junk.json"));
    const ARAction action = f.saved();
    ASSERT_EQ(action.items->size(), 1u);
    EXPECT_EQ(action.items->at(0).id, "web.box");
    ASSERT_EQ(action.tasks->size(), 2u); // the say task and the item's add task
    EXPECT_EQ(action.tasks->at(0).at("text"), "from the web");

    SaidLines said;
    // A missing web document gives exactly two lines: first an oops from the failed read, then the
    // not-converted line.
    insertFromWeb(server.url("/samples/task-missing.json"));
    const auto lines = said.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("oops: ", 0), 0u);
    EXPECT_EQ(lines[1], "oops: item not converted");
}

TEST(InsertSample, EveryShippedDocumentInsertsIntoAnEmptyAction) {
    int inserted = 0;
    for (const Sample &s : sampleLibrary()) {
        // Only .json contents are lists of documents; anything else is a literal and is skipped.
        if (!s.content.endsWith(".json"))
            continue;
        for (const QString &piece : s.content.split(u',')) {
            const QString path = piece.trimmed();
            // Only act, item and task pieces are insertable here, so curation, extension and
            // catalog paths are skipped.
            if (!path.contains("/act") && !path.contains("/item") && !path.contains("/task"))
                continue;
            SCOPED_TRACE(path.toStdString());
            ActionFile f;
            SaidLines said;
            insertSampleElement(*f.project, path, f.node);
            EXPECT_FALSE(hasFailureLine(said));
            const ARAction action = f.saved();
            // Every such document must add at least one item or task to an empty action.
            EXPECT_GT(action.items->size() + action.tasks->size(), 0u);
            ++inserted;
        }
    }
    // The lower bound keeps this test from passing vacuously if the filters, or an empty library,
    // skipped everything.
    EXPECT_GT(inserted, 30);
}

} // namespace
} // namespace vv
