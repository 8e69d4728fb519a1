// The documentation window without its window: the text it shows, the switch and the styles,
// Save, Copy, Help and the PDF export.

#include "library/DocumentorModel.h"
#include "library/Documentor.h"
#include "library/Sample.h"
#include "support/FailingDisk.h"
#include "support/FakeDesktop.h"
#include "support/PdfPages.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vv {
namespace {

// A project in a folder whose name holds a blank and a hash, with its documents node and the
// action actions/hello.json of `tasks` tasks and two items.
struct Window {
    // dir is declared first because folder is built from its path, and members are constructed in
    // declaration order.
    QTemporaryDir dir;
    QString folder = dir.path() + "/my project #1";
    ProjectPtr project = Project::create();
    NodePtr action;
    Selected selection;
    test::FakeDesktop desktop;
    test::TestDisk disk;
    // model comes last because it is built from selection, desktop and disk, which are declared
    // above it and so already exist.
    DocumentorModel model{selection, desktop, disk};

    // tasks sets how many say tasks the action has, each with the text "Step i"; 400 gives a
    // document long enough for several PDF pages.
    explicit Window(int tasks = 3) {
        QDir().mkpath(folder + "/actions");
        project->setProjectURL(QUrl::fromLocalFile(folder));
        project->ensureDefaultNodes();
        std::string text = R"({"items" : [{"id" : "box", "type" : "geometry", "subtype" : "box"},
            {"id" : "ball", "type" : "geometry", "subtype" : "sphere"}], "tasks" : [)";
        for (int i = 0; i < tasks; ++i)
            text += std::string(i ? "," : "") + R"({"on" : "tap", "do" : "say", "text" : "Step )" +
                    std::to_string(i) + R"("})";
        text += "]}";
        test::writeFile(folder + "/actions/hello.json", text);
        action = ProjectNode::create("hello.json", NodeType::action);
        action->setRelPath("actions/hello.json");
        project->appendNode(action);
        loadText(*project, action);
        selection.set(project, action);
    }
    // A separate Documentor builds the expected text from the same project and node, so the
    // model's markdown is checked against an independent generation.
    QString expected(bool showItems) {
        Documentor other;
        return other.generateMarkdown(showItems, project, action);
    }
    // Lists files only; an empty list means nothing was saved in docs, and a docs folder that does
    // not exist also gives an empty list.
    QStringList docsFiles() const { return QDir(folder + "/docs").entryList(QDir::Files); }
};

TEST(DocumentorWindow, ShowsTheLegendUntilActivatedThenTheSelectionsDocumentation) {
    Window w;
    EXPECT_EQ(w.model.markdown(), DocumentorModel::legend());
    // The legend's length is fixed at 74 characters here, so any change to its text shows up.
    EXPECT_EQ(DocumentorModel::legend().size(), 74);
    EXPECT_TRUE(w.model.showItems());
    EXPECT_EQ(w.model.style(), DiagramStyle::compact());

    int changes = 0;
    QObject::connect(&w.model, &DocumentorModel::markdownChanged, [&] { ++changes; });
    // activated is what replaces the legend with the selection's documentation, and it emits
    // markdownChanged exactly once.
    w.model.activated();
    EXPECT_EQ(w.model.markdown(), w.expected(true));
    EXPECT_TRUE(w.model.markdown().contains("## Items"));
    EXPECT_EQ(changes, 1);

    // A later activation shows what is selected then.
    w.selection.set(w.project, nullptr);
    // Activating again after the node is cleared must drop the action's title.
    w.model.activated();
    EXPECT_FALSE(w.model.markdown().contains("hello.json"));
}

TEST(DocumentorWindow, TheSwitchMakesTheTextAnewAndAStyleKeepsIt) {
    Window w;
    w.model.activated();
    // Turning items off regenerates the text and removes both the Items and References sections.
    w.model.setShowItems(false);
    EXPECT_EQ(w.model.markdown(), w.expected(false));
    EXPECT_FALSE(w.model.markdown().contains("## Items"));
    EXPECT_FALSE(w.model.markdown().contains("## References"));
    w.model.setShowItems(true);
    EXPECT_EQ(w.model.markdown(), w.expected(true));

    int styleChanges = 0;
    QObject::connect(&w.model, &DocumentorModel::styleChanged, [&] { ++styleChanges; });
    // Going to GitHub and back to Compact is two real changes, so styleChanged fires twice, while
    // the markdown stays the same each time.
    for (const DiagramStyle &style : {DiagramStyle::gitHub(), DiagramStyle::compact()}) {
        const QString before = w.model.markdown();
        w.model.setStyle(style);
        EXPECT_EQ(w.model.style().name, style.name);
        EXPECT_EQ(w.model.markdown(), before);
    }
    EXPECT_EQ(styleChanges, 2);

    ASSERT_EQ(DiagramStyle::all().size(), 2u);
    EXPECT_EQ(DiagramStyle::all()[0].name, "Compact");
    EXPECT_EQ(DiagramStyle::all()[1].name, "GitHub");
    EXPECT_EQ(DiagramStyle::named("GitHub")->theme, &markdown::MarkdownTheme::gitHub());
    EXPECT_EQ(DiagramStyle::named("Plain"), nullptr);
    // Styles are the same by name, whatever their look.
    EXPECT_EQ(DiagramStyle::compact(),
              (DiagramStyle{"Compact", &markdown::MarkdownTheme::gitHub()}));
}

TEST(DocumentorWindow, SaveWritesDocsStemMdAndWithoutSelectionNothing) {
    Window w;
    w.model.activated();
    struct Case {
        const char *name;
        bool project, node;
    } nothing[] = {{"nothing selected", false, false}, {"project only", true, false}};
    for (const Case &c : nothing) {
        w.selection.set(c.project ? w.project : nullptr, c.node ? w.action : nullptr);
        EXPECT_EQ(w.model.save().outcome, DocumentorModel::SaveResult::nothingSelected) << c.name;
        EXPECT_TRUE(w.docsFiles().isEmpty()) << c.name;
    }

    w.selection.set(w.project, w.action);
    // The file is named after the node's stem, so hello.json gives docs/hello.md, and it holds
    // exactly the shown markdown.
    const DocumentorModel::SaveResult result = w.model.save();
    EXPECT_EQ(result.outcome, DocumentorModel::SaveResult::saved) << result.error.toStdString();
    EXPECT_EQ(w.docsFiles(), QStringList{"hello.md"});
    EXPECT_EQ(test::readFile(w.folder + "/docs/hello.md"), w.model.markdown().toStdString());
}

TEST(DocumentorWindow, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    Window w;
    w.model.activated();
    ASSERT_EQ(w.model.save().outcome, DocumentorModel::SaveResult::saved);
    const std::string first = test::readFile(w.folder + "/docs/hello.md");
    // Turning items off makes the second save's text differ from the first, so an overwritten file
    // would show.
    w.model.setShowItems(false);
    // The failing disk wraps the window's disk and makes the sync step for hello.md fail with EIO,
    // whose system message the error must carry.
    test::FailingDisk disk(w.disk, test::FailingDisk::Step::sync, EIO, "hello.md");
    const DocumentorModel::SaveResult result = w.model.save();
    EXPECT_EQ(result.outcome, DocumentorModel::SaveResult::failed);
    EXPECT_TRUE(result.error.contains("Input/output error")) << result.error.toStdString();
    // After the failed sync the file still holds the first save's bytes.
    EXPECT_EQ(test::readFile(w.folder + "/docs/hello.md"), first);
}

TEST(DocumentorWindow, CopyPutsTheExactTextOnTheClipboardAndHelpOpensTheNotationPage) {
    Window w;
    // Copy before activation puts the legend on the clipboard and after it the generated text, so
    // the clipboard list holds both in that order.
    w.model.copy();
    w.model.activated();
    w.model.copy();
    EXPECT_EQ(w.desktop.copied, (QStringList{DocumentorModel::legend(), w.expected(true)}));

    w.model.openHelp();
    ASSERT_EQ(w.desktop.opened.size(), 1u);
    // The help page is the documentation page at the event-based-behavior anchor.
    EXPECT_EQ(w.desktop.opened[0].toString(),
              documentationPageAddress("index.html#event-based-behavior"));
    EXPECT_TRUE(
        w.desktop.opened[0].toString().endsWith("/ar/docu/index.html#event-based-behavior"));
}

TEST(DocumentorWindow, PicturesResolveInTheDocsFolderWhateverItsName) {
    Window w;
    const QUrl base = w.model.baseUrl();
    // The base ends with a slash so relative picture links resolve inside docs rather than beside
    // it, and the folder's blank and hash survive the round trip to a local path.
    EXPECT_EQ(base.toLocalFile(), w.folder + "/docs/");
    EXPECT_EQ(base.resolved(QUrl("images/box.png")).toLocalFile(),
              w.folder + "/docs/images/box.png");
    w.selection.set(nullptr, nullptr);
    // With no selection there is no base at all.
    EXPECT_TRUE(w.model.baseUrl().isEmpty());
}

TEST(DocumentorWindow, ALongDocumentExportsToAPdfOfManyPages) {
    Window w(400);
    w.model.activated();
    // Before docs exists the suggested PDF goes into the project folder; once it exists, into
    // docs.
    EXPECT_EQ(w.model.suggestedPdfPath().toStdString(), (w.folder + "/hello.pdf").toStdString());
    ASSERT_TRUE(QDir().mkpath(w.folder + "/docs"));
    EXPECT_EQ(w.model.suggestedPdfPath().toStdString(),
              (w.folder + "/docs/hello.pdf").toStdString());
    const QString path = w.folder + "/docs/hello.pdf";
    QString error;
    ASSERT_EQ(w.model.exportPdf(path, QFont(), &error), vv::files::WriteOutcome::durable)
        << error.toStdString();
    const int pages = test::pdfPageCount(QByteArray::fromStdString(test::readFile(path)));
    // 400 tasks must spread over more than five pages.
    EXPECT_GT(pages, 5);

    // A write that fails leaves the file that was there.
    test::FailingDisk disk(w.disk, test::FailingDisk::Step::rename, ENOSPC, "hello.pdf");
    w.model.setShowItems(false);
    EXPECT_EQ(w.model.exportPdf(path, QFont(), &error), vv::files::WriteOutcome::failed);
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(test::pdfPageCount(QByteArray::fromStdString(test::readFile(path))), pages);
}

} // namespace
} // namespace vv
