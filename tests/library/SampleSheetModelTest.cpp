// The code-sample sheet without its window: choosing categories and samples, and Add, Add & Close
// and Cancel carried out on the node the code view shows, web samples included.

#include "library/SampleSheetModel.h"
#include "platform/settings/Settings.h"
#include "support/ActionFile.h"
#include "support/FakeDesktop.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vv {
namespace {

using test::ActionFile;

// Drives SampleSheetModel as its window would, through the Sheet harness. The harness holds an
// ActionFile whose project and node the model edits, a sample library, a FakeDesktop for help
// links, and an events log. The log is fed by the refresh callback and by the inserted and
// closeRequested signals. Choosing a category filters the library, and choosing a sample fills the
// snippet and its heading. add and addAndClose insert the chosen sample into the node. Web work
// finishes later, so the tests poll snippetLoading or isBusy with waitUntil, or drain the global
// thread pool and process events before checking that nothing late arrived. The helper gives each
// record a fresh id, as decoding does.
Sample sample(const QString &name, const QString &category, const QString &content) {
    Sample s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.category = category;
    s.content = content;
    return s;
}

// What the sheet did, in order: "refresh", "inserted", "close".
struct Sheet {
    ActionFile file;
    // samples() and sample() return pointers into this vector, as the comparisons with named show,
    // so it is filled before model is built and never resized afterwards.
    std::vector<Sample> library;
    std::vector<std::string> events;
    test::FakeDesktop desktop;
    // Declared last, so it is destroyed before the members passed to its constructor.
    std::unique_ptr<SampleSheetModel> model;

    // By default the file holds an empty action, so every task count starts at zero.
    explicit Sheet(std::vector<Sample> samples,
                   const std::string &text = R"({"items" : [], "tasks" : []})")
        : file(text), library(std::move(samples)) {
        model = std::make_unique<SampleSheetModel>(
            file.project, file.node, [this] { events.push_back("refresh"); }, library, desktop);
        QObject::connect(model.get(), &SampleSheetModel::inserted,
                         [this] { events.push_back("inserted"); });
        QObject::connect(model.get(), &SampleSheetModel::closeRequested,
                         [this] { events.push_back("close"); });
    }
    // Returns the element's address inside library, which can be compared directly with
    // model->sample(), or nullptr when no sample has that name.
    const Sample *named(const QString &name) const {
        for (const Sample &s : library)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    // Reads the saved file each time, so it sees only what actually reached disk.
    std::size_t tasks() const { return file.saved().tasks->size(); }
};

// Two categories with two samples each, mixing a Key-Value literal with task and act documents.
std::vector<Sample> localLibrary() {
    return {sample("Tap Say", "Marker", "samples/task/tap-say.json"),
            sample("Attributes", "Panel", "color: red; y: 1.6"),
            sample("Checklist", "Marker", "samples/act/marker-checklist.json"),
            sample("Tint", "Panel", "samples/task/tap-tint.json")};
}

TEST(SampleSheet, NothingIsChosenAtFirstAndAddDoesNothingThen) {
    Sheet sheet(localLibrary());
    EXPECT_EQ(sheet.model->categories(), sampleCategories());
    EXPECT_FALSE(sheet.model->category());
    EXPECT_TRUE(sheet.model->samples().empty());
    EXPECT_EQ(sheet.model->sample(), nullptr);
    EXPECT_TRUE(sheet.model->snippet().isEmpty());
    sheet.model->add();
    sheet.model->addAndClose();
    // With no sample chosen, neither press logs any event or touches the file.
    EXPECT_TRUE(sheet.events.empty());
    EXPECT_EQ(sheet.tasks(), 0u);
}

TEST(SampleSheet, ACategoryListsItsSamplesInLibraryOrderAndMayHaveNone) {
    Sheet sheet(localLibrary());
    struct Case {
        const char *category;
        std::vector<const char *> names;
    } cases[] = {{"Marker", {"Tap Say", "Checklist"}},
                 {"Panel", {"Attributes", "Tint"}},
                 {"Gauge", {}},
                 {"marker", {}}};
    for (const Case &c : cases) {
        sheet.model->chooseCategory(c.category);
        ASSERT_EQ(sheet.model->category(), QString(c.category));
        std::vector<std::string> names;
        for (const Sample *s : sheet.model->samples())
            names.push_back(s->name.toStdString());
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end())) << c.category;
    }
}

TEST(SampleSheet, AnotherCategoryKeepsTheChosenSampleAndItsDetail) {
    Sheet sheet(localLibrary());
    sheet.model->chooseCategory("Marker");
    sheet.model->chooseSample(sheet.named("Tap Say"));
    const QString snippet = sheet.model->snippet();
    EXPECT_TRUE(snippet.contains("\"do\"")) << snippet.toStdString();
    EXPECT_EQ(sheet.model->snippetHeading(), "Task Snippet");

    sheet.model->chooseCategory("Panel");
    // Changing category neither clears the chosen sample nor reloads its snippet.
    EXPECT_EQ(sheet.model->sample(), sheet.named("Tap Say"));
    EXPECT_EQ(sheet.model->snippet(), snippet);
    // add inserts the chosen sample even though it is not listed under the current category.
    sheet.model->add();
    EXPECT_EQ(sheet.tasks(), 1u);

    sheet.model->chooseSample(sheet.named("Attributes"));
    EXPECT_EQ(sheet.model->snippet(), "color: red; y: 1.6");
    // The heading follows the sample's kind.
    EXPECT_EQ(sheet.model->snippetHeading(), "Key-Value Snippet");
}

TEST(SampleSheet, EachAddInsertsOnceAndRefreshesTheCodeView) {
    Sheet sheet(localLibrary());
    sheet.model->chooseCategory("Marker");
    sheet.model->chooseSample(sheet.named("Tap Say"));
    sheet.model->add();
    sheet.model->add();
    EXPECT_EQ(sheet.tasks(), 2u);
    // Each successful add logs refresh before inserted, once per press.
    EXPECT_EQ(sheet.events,
              (std::vector<std::string>{"refresh", "inserted", "refresh", "inserted"}));

    // A literal sample changes no file and still shows the node again.
    sheet.events.clear();
    const std::string before = test::readFile(sheet.file.path());
    sheet.model->chooseSample(sheet.named("Attributes"));
    sheet.model->add();
    // A literal is applied without a file change, yet it still logs both events.
    EXPECT_EQ(test::readFile(sheet.file.path()), before);
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"refresh", "inserted"}));
}

TEST(SampleSheet, AddAndCloseInsertsRefreshesThenCloses) {
    Sheet sheet(localLibrary());
    sheet.model->chooseCategory("Marker");
    sheet.model->chooseSample(sheet.named("Checklist"));
    sheet.model->addAndClose();
    EXPECT_GT(sheet.tasks(), 0u);
    // close comes only after the insert and the refresh.
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"refresh", "inserted", "close"}));
}

// A file that does not read as an action takes no sample: the sheet says why, naming the place
// of the JSON error, and stays open until the file is put right.
TEST(SampleSheet, AFileThatIsNoActionTakesNoSampleAndTheSheetSaysWhy) {
    const std::string broken = "{\"tasks\": [\n {\"do\": \"say\" ]}";
    Sheet sheet(localLibrary(), broken);
    int said = 0;
    QObject::connect(sheet.model.get(), &SampleSheetModel::refusalChanged, [&] { ++said; });
    sheet.model->chooseCategory("Marker");
    sheet.model->chooseSample(sheet.named("Checklist"));
    sheet.model->addAndClose();
    sheet.model->add();
    EXPECT_TRUE(sheet.events.empty());
    // refusalChanged fires once for the two refused presses, and neither press logs any event or
    // closes the sheet.
    EXPECT_EQ(said, 1);
    const std::string why = sheet.model->refusal().toStdString();
    EXPECT_NE(why.find("a.json"), std::string::npos) << why;
    // The refusal names the file and the line and column of the JSON error.
    EXPECT_NE(why.find("line 2, column 15"), std::string::npos) << why;
    EXPECT_EQ(test::readFile(sheet.file.path()), broken);
    EXPECT_FALSE(sheet.model->isBusy());

    test::writeFile(sheet.file.path(), R"({"items" : [], "tasks" : []})");
    // After the file is repaired on disk, loadText reloads the node, so the next press succeeds
    // and clears the refusal.
    loadText(*sheet.file.project, sheet.file.node);
    sheet.model->addAndClose();
    EXPECT_TRUE(sheet.model->refusal().isEmpty());
    EXPECT_GT(sheet.tasks(), 0u);
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"refresh", "inserted", "close"}));
}

TEST(SampleSheet, CancelClosesWithoutTouchingTheProject) {
    Sheet sheet(localLibrary());
    const std::string before = test::readFile(sheet.file.path());
    sheet.model->chooseCategory("Marker");
    sheet.model->chooseSample(sheet.named("Tap Say"));
    sheet.model->cancel();
    // cancel only logs close: no refresh, no insert.
    EXPECT_EQ(sheet.events, std::vector<std::string>{"close"});
    EXPECT_EQ(test::readFile(sheet.file.path()), before);
}

TEST(SampleSheet, HelpOpensThePageOfTheChosenCategory) {
    Sheet sheet(localLibrary());
    sheet.model->openCategoryHelp(); // no category: nothing
    sheet.model->chooseCategory("Route");
    sheet.model->openCategoryHelp();
    ASSERT_EQ(sheet.desktop.opened.size(), 1u);
    EXPECT_EQ(sheet.desktop.opened[0].toString(), categoryHelpAddress("Route"));
}

TEST(SampleSheet, WebSamplesArriveWithoutHoldingTheSheetAndKeepTheOrderOfPresses) {
    test::LoopbackServer server;
    const std::string action = R"({"tasks" : [{"do" : "say", "text" : "from the web"}]})";
    server.serve("act-hi.json", action);
    std::vector<Sample> library = localLibrary();
    library.push_back(sample("Web", "Data", server.url("/samples/act-hi.json")));
    Sheet sheet(std::move(library));
    sheet.model->chooseCategory("Data");

    // The snippet comes later; the sheet goes on meanwhile.
    sheet.model->chooseSample(sheet.named("Web"));
    // Choosing a web sample returns at once with the snippet empty and snippetLoading set, until
    // the fetch finishes.
    EXPECT_TRUE(sheet.model->snippetLoading());
    EXPECT_TRUE(sheet.model->snippet().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.model->snippetLoading(); }));
    EXPECT_EQ(sheet.model->snippet().toStdString(), action);

    // The web sample first, then the local one pressed after it.
    sheet.model->add();
    // A web add returns at once with isBusy set, and nothing is saved yet.
    EXPECT_TRUE(sheet.model->isBusy());
    EXPECT_EQ(sheet.tasks(), 0u);
    sheet.model->chooseSample(sheet.named("Tap Say"));
    sheet.model->addAndClose();
    // The local sample pressed while busy is queued behind the web one rather than applied first.
    EXPECT_EQ(sheet.tasks(), 0u);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.model->isBusy(); }));
    const ARAction saved = sheet.file.saved();
    ASSERT_EQ(saved.tasks->size(), 2u);
    EXPECT_EQ(saved.tasks->at(0).at("text"), "from the web");
    // Both inserts land in press order, and close comes after both.
    EXPECT_EQ(sheet.events,
              (std::vector<std::string>{"refresh", "inserted", "refresh", "inserted", "close"}));
}

TEST(SampleSheet, CancelDropsAWebSampleStillOnItsWay) {
    // A settings value that outlives this test, so it is restored at the end.
    settings::setValue(settings::sampleFetchTimeout, 1.0);
    test::LoopbackServer server;
    std::vector<Sample> library = localLibrary();
    library.push_back(sample("Slow", "Data", server.url("/slow?sample=/act.json")));
    Sheet sheet(std::move(library));
    const std::string before = test::readFile(sheet.file.path());
    sheet.model->chooseCategory("Data");
    sheet.model->chooseSample(sheet.named("Slow"));
    sheet.model->add();
    EXPECT_TRUE(sheet.model->isBusy());
    sheet.model->cancel();
    // cancel clears isBusy at once and logs only close.
    EXPECT_FALSE(sheet.model->isBusy());
    EXPECT_EQ(sheet.events, std::vector<std::string>{"close"});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Once the pending work has drained, no late refresh or insert appears and the file is
    // unchanged.
    EXPECT_EQ(sheet.events, std::vector<std::string>{"close"});
    EXPECT_EQ(test::readFile(sheet.file.path()), before);
    settings::setValue(settings::sampleFetchTimeout,
                       settings::defaultValue(settings::sampleFetchTimeout));
}

TEST(SampleSheet, PicturesFromResourcesAtOnceFromTheWebLater) {
    test::LoopbackServer server;
    // A small PNG built in memory, so the loaded picture's size can be checked.
    QImage red(6, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    server.serve("red.png", png.toStdString());
    Sheet sheet(localLibrary());

    // Resource pictures come back synchronously; a missing one is a null image.
    EXPECT_FALSE(sheet.model->picture("samples/img/marker").isNull());
    EXPECT_TRUE(sheet.model->picture("samples/img/no-such-picture").isNull());

    std::vector<QString> loaded;
    QObject::connect(sheet.model.get(), &SampleSheetModel::pictureLoaded,
                     [&](const QString &reference) { loaded.push_back(reference); });
    const QString web = server.url("/samples/red.png");
    // A web picture is null at first. pictureLoaded then fires with its reference, after which
    // picture returns the loaded image.
    EXPECT_TRUE(sheet.model->picture(web).isNull());
    ASSERT_TRUE(test::waitUntil([&] { return !loaded.empty(); }));
    EXPECT_EQ(loaded, std::vector<QString>{web});
    EXPECT_EQ(sheet.model->picture(web).size(), QSize(6, 3));

    // One that never comes leaves the picture null and says nothing.
    const QString missing = server.url("/samples/missing.png");
    EXPECT_TRUE(sheet.model->picture(missing).isNull());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // A failed web picture emits no pictureLoaded and stays null.
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(sheet.model->picture(missing).isNull());
}

} // namespace
} // namespace vv
