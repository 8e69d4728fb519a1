// Whole pattern documents of the fixture project, exact to the character.

#include "library/Documentor.h"
#include "platform/settings/Settings.h"
#include "support/ProjectFolder.h"
#include "support/TestSupport.h"
#include "workspace/ProjectDocumentation.h"
#include "workspace/Selected.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>

using vv::Documentor;
using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;
using vv::ProjectPtr;

namespace {

// Builds the project from the fixture document's bytes and sets its URL to the fixture folder, so
// relative paths such as actions/main.json resolve there.
ProjectPtr demoProject() {
    const std::string bytes = vv::test::readFile(vv::test::fixture("library/demo/Demo.arproject"));
    ProjectPtr project = Project::fromDocument(QByteArray::fromStdString(bytes));
    project->setProjectURL(QUrl::fromLocalFile(vv::test::fixture("library/demo")));
    return project;
}

// Makes an action node under actions/ with its JSON set directly, so no file needs to exist; the
// node is not added to any project.
NodePtr actionNode(const QString &name, const std::string &json) {
    NodePtr node = ProjectNode::create(name, NodeType::action);
    node->setRelPath("actions/" + name);
    node->setJson(QString::fromStdString(json));
    return node;
}

std::string generate(Documentor &documentor, bool showItems, const ProjectPtr &project,
                     const NodePtr &node) {
    return documentor.generateMarkdown(showItems, project, node).toStdString();
}

// The tail of every document with references; its three links come from settings that SetUp resets
// to their defaults.
const std::string technologyRefs =
    "\n__Technology Refs__\n\n"
    "- _Technical Documentation :_ [Technical documentation](https://www.quarnel.net/ar/docu/)\n"
    "- _AR Pattern Diagram :_ [Pattern notation]"
    "(https://www.quarnel.net/ar/docu/pattern-notation.html)\n"
    "- _Velto VR App :_ [Companion app](https://www.quarnel.net/velto-vr/)\n";

// The text of a say task described one level down, as it appears where actions/nested.json is
// nested; each extra level adds one '>' to every line.
const std::string nestedAtLevel1 = "> | on:command |  &rarr; | do:say |\n> |---|---|---|\n"
                                   ">> \"Welcome\" 🗣\n> \n";

class DocumentorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the three documentation URLs so a value left by another test cannot change
        // technologyRefs.
        for (const char *key : {vv::settings::docsTechnicalURL, vv::settings::docsPatternURL,
                                vv::settings::docsCompanionAppURL})
            vv::settings::setValue(key, vv::settings::defaultValue(key));
        project = demoProject();
    }
    ProjectPtr project;
    vv::Selected selected;
    Documentor documentor;
};

} // namespace

TEST_F(DocumentorTest, ActionWithItemsPicturesNestedRequestAndReferences) {
    vv::test::SaidLines said;
    // Shared by both generations below: with items off, the document is only the title followed by
    // this text.
    const std::string description =
        "\n\n## Tasks \n\n**start here**\n\n"
        " | on:tap |  &rarr;  | do:request |\n |---|---|---|\n"
        "> &darr; _do:run_ &larr; _on:response_ ••• actions/nested.json \n> \n" +
        nestedAtLevel1 +
        " \n"
        " | on:command |  &rarr; | do:stream |\n |---|---|---|\n"
        "> https://media.example.com/v.mp4 ▶\n \n";
    // Only box has a picture in docs/images, so only item 1 gets a numbered picture link; ball has
    // none, and generation reports the path it looked for.
    const std::string expected =
        "# actions/main.json\n\n"
        "\n\n## Items \n\n"
        "__1__: ![3D](images/box.png) &nbsp; &nbsp; \n\n"
        "__1 'box'__ - Box  🔐\n- geometry:box\n- https://cdn.example.com/box.usdz\n"
        "- color: red\n- hello\n- setup: spin\n- children: ball\n\n"
        "__2 'ball'__  🔓\n- model:usdz\n- models/ball.usdz\n\n"
        "__3 'sign'__  🔓\n- text:panel\n- $SERVER/images/sign.png\n\n" +
        description +
        "\n\n## References \n\n"
        "__Code Refs__\n\n- actions/main.json\n- actions/nested.json\n"
        "\n__Asset Refs__\n\n- _Streaming asset:_ https://media.example.com/v.mp4\n"
        "- _Item asset:_ https://cdn.example.com/box.usdz\n"
        "- _Item asset:_ $SERVER/images/sign.png\n"
        "\n__Project Refs__\n\n- _Project Name:_ Demo\n- _Description:_ A walk through town\n" +
        technologyRefs;
    selected.set(project, project->node("actions/main.json"));
    // This overload takes the selection, while generate passes the project and node separately.
    EXPECT_EQ(documentor.generateMarkdown(true, selected).toStdString(), expected);
    EXPECT_EQ(documentor.documentedItems().size(), 3u);
    EXPECT_TRUE(said.containsText("docs/images/ball.png"));

    // Switched off: the title and the tasks only, and the lists start afresh.
    EXPECT_EQ(generate(documentor, false, project, project->node("actions/main.json")),
              "# actions/main.json\n\n" + description);
    // After the items-off pass codeRefs holds main and nested, two entries and not four, so
    // references are gathered afresh for each generation.
    EXPECT_EQ(documentor.codeRefs().size(), 2u);
    // The project opened without reading its files, and describing them kept none of them.
    for (const char *path : {"actions/main.json", "actions/nested.json"}) {
        EXPECT_TRUE(project->node(path)->textPending()) << path;
        EXPECT_FALSE(project->node(path)->json()) << path;
    }
}

// A picture the item editor saved for an id that is no plain file name is found under the name it
// was saved by, and linked by that name.
TEST_F(DocumentorTest, PicturesAreFoundUnderTheNameTheyWereSavedBy) {
    vv::test::ProjectFolder folder;
    folder.project->ensureDefaultNodes();
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (const char *id : {".hidden", "a/b", "plain"})
        ASSERT_EQ(saveDocImage(*folder.project, picture, id), vv::files::WriteOutcome::durable);
    // The empty id and "none" have no saved picture and get no link, so the three others are
    // numbered 1 to 3 in item order.
    NodePtr action =
        actionNode("odd.json", R"({"items": [{"id": ".hidden", "type": "Spot", "subtype": "Info"},)"
                               R"( {"id": "a/b", "type": "Spot", "subtype": "Info"},)"
                               R"( {"id": "plain", "type": "Spot", "subtype": "Info"},)"
                               R"( {"id": "", "type": "Spot", "subtype": "Info"},)"
                               R"( {"id": "none", "type": "Spot", "subtype": "Info"}]})");
    const std::string text = generate(documentor, true, folder.project, action);
    // The pictures are linked by their saved names: '.hidden' as _hidden.png and 'a/b' as a_b.png,
    // and nothing else comes between the third link and the first item heading.
    EXPECT_NE(text.find("__1__: ![3D](images/_hidden.png) &nbsp; &nbsp; "
                        "__2__: ![3D](images/a_b.png) &nbsp; &nbsp; "
                        "__3__: ![3D](images/plain.png) &nbsp; &nbsp; \n\n__1 '.hidden'__"),
              std::string::npos)
        << text;
}

// Whether a picture is linked follows what is in the pictures folder at each generation: a link
// counts when its target exists, a picture saved after one document shows in the next.
TEST_F(DocumentorTest, PicturesLinkedAsTheFolderHoldsThemAtEachGeneration) {
    vv::test::ProjectFolder folder;
    // file.png is a plain file, folder.png a folder, link.png a symlink to an existing file and
    // dangling.png a symlink to a file that does not exist.
    folder.write("docs/images/file.png", "png");
    folder.write("target.png", "png");
    QDir().mkpath(folder.path("docs/images/folder.png"));
    ASSERT_TRUE(QFile::link(folder.path("target.png"), folder.path("docs/images/link.png")));
    ASSERT_TRUE(QFile::link(folder.path("gone.png"), folder.path("docs/images/dangling.png")));
    struct Case {
        const char *id;
        bool linked;
    };
    const Case cases[] = {
        {"file", true}, {"folder", true}, {"link", true}, {"dangling", false}, {"absent", false}};
    std::string items;
    for (const Case &c : cases)
        items += std::string(items.empty() ? "" : ",") +
                 R"({"type": "Spot", "subtype": "Info", "id": ")" + c.id + R"("})";
    const NodePtr action = actionNode("pictures.json", R"({"items": [)" + items + "]}");
    // Tells whether item n's picture link, by its id, appears in text.
    const auto linked = [&](const std::string &text, int n, const char *id) {
        return text.find("__" + std::to_string(n) + "__: ![3D](images/" + id + ".png)") !=
               std::string::npos;
    };
    const std::string first = generate(documentor, true, folder.project, action);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(linked(first, i + 1, cases[i].id), cases[i].linked) << cases[i].id << first;

    folder.write("docs/images/absent.png", "png");
    // Writing absent.png between the two generations makes item 5 linked in the second document.
    EXPECT_TRUE(linked(generate(documentor, true, folder.project, action), 5, "absent"));
}

TEST_F(DocumentorTest, ActionsWithoutTasksAndUndecodableActions) {
    ProjectPtr bare = Project::create();
    NodePtr plain = actionNode("plain.json", R"({"items": []})");
    // The node is not in the bare project, yet the title still comes from its path, and an empty
    // task list leaves only the Tasks heading.
    EXPECT_EQ(generate(documentor, false, bare, plain),
              "# actions/plain.json\n\n\n\n## Tasks \n\n");
    plain->setComment("Opens the door");
    // The node's comment becomes a bold line under the Tasks heading.
    EXPECT_EQ(generate(documentor, false, bare, plain),
              "# actions/plain.json\n\n\n\n## Tasks \n\n**Opens the door**\n\n");

    // Not loaded: described by nothing, but still referenced.
    plain->setJson(std::nullopt);
    // With items on, the unloaded node still lists itself under Code Refs, and no Project Refs
    // section appears for the bare project.
    EXPECT_EQ(generate(documentor, true, bare, plain),
              "# actions/plain.json\n\n\n\n\n\n## References \n\n__Code Refs__\n\n"
              "- actions/plain.json\n" +
                  technologyRefs);

    vv::test::SaidLines said;
    // broken.json in the fixture cannot be converted, so only the empty Tasks section is written
    // and the failure is logged.
    EXPECT_EQ(generate(documentor, false, project, project->node("actions/broken.json")),
              "# actions/broken.json\n\n\n\n## Tasks \n\n");
    EXPECT_TRUE(said.contains("oops: projectnode not converted"));
}

TEST_F(DocumentorTest, ReadmeAndEmptySelections) {
    project->setDesc("");
    project->setSourceControl("git.example.com/demo");
    // The docu node is titled README.md; with the description cleared, the repository is what
    // fills Project Refs.
    EXPECT_EQ(generate(documentor, true, project, project->node("docu")),
              "# README.md\n\n\n\n\n\n## References \n\n__Code Refs__\n\n- README.md\n"
              "\n__Project Refs__\n\n- _Project Name:_ Demo\n"
              "- _Repository:_ git.example.com/demo\n" +
                  technologyRefs);
    // The name alone brings no project references.
    project->setSourceControl("");
    EXPECT_EQ(generate(documentor, true, project, project->node("docu")),
              "# README.md\n\n\n\n\n\n## References \n\n__Code Refs__\n\n- README.md\n" +
                  technologyRefs);

    // With no node, or with neither project nor node, the result is empty text.
    EXPECT_EQ(generate(documentor, true, project, nullptr), "");
    EXPECT_EQ(generate(documentor, true, nullptr, nullptr), "");
    // A node without project: no title, nothing resolves, and generation still finishes.
    vv::test::SaidLines said;
    NodePtr lone = actionNode("lone.json", R"({"tasks": [{"do": "request", "url": "x.json"}]})");
    // Without a project x.json cannot be resolved, so the request is shown unexpanded and the miss
    // is logged; with no "on" given, the cell reads on:command.
    EXPECT_EQ(generate(documentor, false, nullptr, lone),
              "\n\n## Tasks \n\n | on:command |  &rarr;  | do:request |\n |---|---|---|\n"
              "> &darr; _do:run_ &larr; _on:response_ ••• x.json \n \n");
    EXPECT_TRUE(said.contains("oops: no projectnode for x.json"));
}

TEST_F(DocumentorTest, ExtensionEntriesWithNestedActionAndLogo) {
    vv::test::SaidLines said;
    // The first entry's $SERVER-prefixed path resolves to actions/nested.json and is nested; the
    // second names a file that does not exist, which is logged and left unexpanded, and its
    // condition fills an if cell.
    const std::string expected =
        "# extensions/services.json\n\n\n\n"
        "## Extension services.json\n\nServices of the walk\n\n"
        "### Guide\n\nShows the way\n\n"
        "| on:select| &rarr; | do:request GET:JSON |\n|---|---|---|\n"
        "> &darr; _do:run_ &larr; _on:response_ ••• $SERVER/actions/nested.json\n" +
        nestedAtLevel1 +
        "| on:poi | if:`func('a','b') == 1`| do:request GET |\n|---|---|---|\n"
        "> &darr; _do:run_ &larr; _on:response_ ••• actions/missing.json\n";
    const NodePtr services = project->node("extensions/services.json");
    EXPECT_EQ(generate(documentor, false, project, services), expected);
    EXPECT_TRUE(said.contains("oops: no projectnode for actions/missing.json"));

    const std::string withItems = generate(documentor, true, project, services);
    EXPECT_NE(withItems.find("__1 'sign'__  🔓\n"), std::string::npos);
    // With items on, the extension's logo is listed before the item assets.
    EXPECT_NE(withItems.find("\n__Asset Refs__\n\n- _Extension logo:_ "
                             "https://cdn.example.com/logo.png\n- _Item asset:_ "
                             "$SERVER/images/sign.png\n"),
              std::string::npos);

    // Event cells by record type.
    const std::vector<std::pair<std::string, std::string>> events = {{"Service", "| on:select"},
                                                                     {"Detector", "| on:start"},
                                                                     {"Workflow", "| on:workflow"},
                                                                     {"POI", "| on:poi"},
                                                                     {"Catalog", "| on:select"}};
    // Each record type picks its event cell, Catalog sharing on:select with Service; nowhere.json
    // is not in the project, so nothing is nested.
    for (const auto &[type, cell] : events) {
        vv::Extension record;
        record.type = type;
        record.dataTransfer = "GET";
        record.dataURL = "nowhere.json";
        EXPECT_EQ(documentor.describeExtensionEntry(record),
                  cell + "| &rarr; | do:request GET |\n|---|---|---|\n"
                         "> &darr; _do:run_ &larr; _on:response_ ••• nowhere.json\n");
    }

    vv::test::SaidLines broken;
    // An extension whose JSON is an object instead of a list gives only its heading and comment,
    // and the conversion failure is logged.
    NodePtr bad = ProjectNode::create("bad.json", NodeType::ext);
    bad->setJson(QStringLiteral("{}"));
    bad->setComment("Not a list");
    EXPECT_EQ(generate(documentor, false, project, bad),
              "# bad.json\n\n\n\n## Extension bad.json\n\nNot a list\n\n");
    EXPECT_TRUE(broken.contains("oops: extensions not converted"));
}

TEST_F(DocumentorTest, RequestsNestOnlyBelowLevelSix) {
    // setProject gives describeTasks the project that actions/nested.json is resolved against when
    // no generation is running.
    documentor.setProject(project);
    const vv::ARAction::Task request = {{"do", "request"}, {"url", "actions/nested.json"}};
    // At level 6 the request is not expanded and three markers stand in for the file; at level 5
    // the file is described at level 6, one deeper.
    EXPECT_EQ(documentor.describeTasks(request, 6),
              ">>>>>> | on:command |  &rarr;  | do:request |\n>>>>>> |---|---|---|\n"
              " ⏺\n>>>>>>  ⏺\n>>>>>>  ⏺\n"
              ">>>>>>> &darr; _do:run_ &larr; _on:response_ ••• actions/nested.json \n>>>>>> \n");
    EXPECT_EQ(documentor.describeTasks(request, 5),
              ">>>>> | on:command |  &rarr;  | do:request |\n>>>>> |---|---|---|\n"
              ">>>>>> &darr; _do:run_ &larr; _on:response_ ••• actions/nested.json \n>>>>>> \n"
              ">>>>>> | on:command |  &rarr; | do:say |\n>>>>>> |---|---|---|\n"
              ">>>>>>> \"Welcome\" 🗣\n>>>>>> \n>>>>> \n");
    // Fetches never nest.
    EXPECT_EQ(documentor.describeTasks({{"do", "fetch"}, {"url", "actions/nested.json"}}, 0),
              " | on:command |  &rarr;  | do:fetch |\n |---|---|---|\n"
              "> &darr; _do:run_ &larr; _on:response_ ••• actions/nested.json \n \n");
    EXPECT_EQ(documentor.documentedItems().size(), 1u);
}

TEST_F(DocumentorTest, CommandRequestsNestTheNamedFile) {
    documentor.setProject(project);
    // A load call with 'getJSON' counts as a request: its file is nested one level deeper, under
    // italic on and do cells.
    EXPECT_EQ(documentor.describeCommand("load('actions/nested.json','getJSON')", 0),
              "> | _on:command_ |  &rarr; | _do:request_ | \n> |---|---|---|\n> \n"
              ">> &darr; _do:run_ &larr; _on:response_ ••• actions/nested.json\n>> \n"
              ">> | on:command |  &rarr; | do:say |\n>> |---|---|---|\n"
              ">>> \"Welcome\" 🗣\n>> \n> \n");
    // codeRefs keeps duplicates, so this one command leaves actions/nested.json in it twice.
    EXPECT_EQ(documentor.codeRefs(),
              (std::vector<std::string>{"actions/nested.json", "actions/nested.json"}));
}

// Documents that refer to each other end with the repeat marker where a file comes back on its
// own description path; a file that is merely described twice side by side is not a repeat.
TEST_F(DocumentorTest, CyclesEndWithRepeatMarkers) {
    vv::test::SaidLines said;
    // loop.json requests back.json, which requests loop.json again; because loop.json is already
    // on the path, three markers close it in place of a second description, and the repeat is
    // logged.
    EXPECT_EQ(generate(documentor, false, project, project->node("extensions/loop.json")),
              "# extensions/loop.json\n\n\n\n## Extension loop.json\n\n### Loop\n\n"
              "| on:start| &rarr; | do:request GET |\n|---|---|---|\n"
              "> &darr; _do:run_ &larr; _on:response_ ••• actions/back.json\n"
              "> | on:command |  &rarr;  | do:request |\n> |---|---|---|\n"
              ">> &darr; _do:run_ &larr; _on:response_ ••• extensions/loop.json \n>> \n"
              ">>  ⏺\n>>  ⏺\n>>  ⏺\n> \n");
    EXPECT_TRUE(said.containsText("extensions/loop.json"));

    // self.json loads itself through an execute command, so its own name comes back on the path
    // and ends in markers two levels down.
    EXPECT_EQ(generate(documentor, false, project, project->node("actions/self.json")),
              "# actions/self.json\n\n\n\n## Tasks \n\n"
              " | on:call |  &rarr; | do:execute |\n |---|---|---|\n"
              "> > `load('actions/self.json','getJSON')`  \n"
              ">> | _on:command_ |  &rarr; | _do:request_ | \n>> |---|---|---|\n>> \n"
              ">>> &darr; _do:run_ &larr; _on:response_ ••• actions/self.json\n>>> \n"
              ">>>  ⏺\n>>>  ⏺\n>>>  ⏺\n>> \n> \n\n \n");

    // The same file twice in a row is described twice.
    NodePtr twice = actionNode("twice.json", R"({"tasks": [
        {"do": "request", "url": "actions/nested.json"},
        {"do": "request", "url": "actions/nested.json"}]})");
    // Two sibling requests for one file are not on each other's path, so both are described and no
    // marker appears.
    const std::string doc = generate(documentor, true, project, twice);
    EXPECT_EQ(documentor.documentedItems().size(), 2u);
    EXPECT_EQ(doc.find("⏺"), std::string::npos);
}

TEST_F(DocumentorTest, LongChainsStopAtTheNestingLimit) {
    // Each file runs the next through a command request; none repeats, the chain is longer
    // than the limit.
    ProjectPtr chain = Project::create();
    NodePtr folder = ProjectNode::create("c", NodeType::actions);
    // The chain is ten files longer than maxNesting, and each file names a new one, so only the
    // depth limit can stop it.
    const int length = Documentor::maxNesting + 10;
    for (int i = 0; i < length; ++i) {
        const std::string next = "c/" + std::to_string(i + 1) + ".json";
        NodePtr node = ProjectNode::create(QString::number(i) + ".json", NodeType::action);
        node->setRelPath("c/" + QString::number(i) + ".json");
        // The x( delimiter lets the raw string hold the quotes and parentheses of the load call.
        node->setJson(QString::fromStdString(R"x({"tasks": [{"do": "execute", "op": "load(')x" +
                                             next + R"x(','getJSON')"}]})x"));
        // The nodes live under folder c, matching the relPaths set above.
        folder->addChild(node);
    }
    chain->appendNode(folder);
    vv::test::SaidLines said;
    const std::string doc = generate(documentor, false, chain, chain->node("c/0.json"));
    EXPECT_NE(doc.find("⏺"), std::string::npos);
    EXPECT_TRUE(said.containsText("nested too deep"));
    // At two references per level, as in the single command test above, the chain stops with twice
    // maxNesting entries.
    EXPECT_EQ(documentor.codeRefs().size(), static_cast<std::size_t>(2 * Documentor::maxNesting));
}
