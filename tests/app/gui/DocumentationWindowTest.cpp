// The documentation window as the user meets it: the legend until it is activated, the switch,
// the styles, Save, Copy, Print and "Export PDF…".

#include "app/DocumentorView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "app/ui/MarkdownView.h"
#include "app/ui/ScrollingCode.h"
#include "library/Documentor.h"
#include "platform/settings/Settings.h"
#include "support/FailingDisk.h"
#include "support/PdfPages.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "workspace/ProjectFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <map>

using namespace vv;

namespace {

// Each test gets its own settings store, temporary folder and project, with one three-task action
// already loaded. Members are built in declaration order, so dir_ must come before folder_, which
// reads its path, and context_ before app_, which is built over it.
class DocumentationWindowTest : public ::testing::Test {
protected:
    // The project folder and its actions subfolder exist before the project URL points at them.
    // The default nodes exist before addAction appends to them. Auto-connect is switched off in
    // settings before any window opens.
    void SetUp() override {
        ASSERT_TRUE(store_.isValid() && dir_.isValid());
        settings::setValue(settings::autoConnect, false);
        QDir().mkpath(folder_ + "/actions");
        project_->setProjectURL(QUrl::fromLocalFile(folder_));
        project_->ensureDefaultNodes();
        action_ = addAction("hello.json", 3);
    }

    // An action of `tasks` tasks and one item, its text loaded.
    NodePtr addAction(const QString &name, int tasks) {
        // The JSON text holds one box item and a tasks array. For example, tasks = 2 gives two
        // "say" tasks, "Step 0 …" and "Step 1 …", separated by one comma.
        std::string text = R"({"items" : [{"id" : "box", "type" : "geometry", "subtype" : "box"}],
            "tasks" : [)";
        // The first task gets no leading comma, so any count, including zero, gives a valid array.
        for (int i = 0; i < tasks; ++i)
            text += std::string(i ? "," : "") + R"({"on" : "tap", "do" : "say", "text" : "Step )" +
                    std::to_string(i) + R"( of the walk through the old town"})";
        text += "]}";
        // The file is written before the node exists, so that loadText has text to read.
        test::writeFile(folder_ + "/actions/" + name, text);
        NodePtr node = ProjectNode::create(name, NodeType::action);
        node->setRelPath("actions/" + name);
        project_->appendNode(node);
        loadText(*project_, node);
        return node;
    }

    // The window as the application opens it, brought forward and active.
    DocumentorView *openWindow() {
        // A window that fails to open is recorded as a failure and gives nullptr, so callers
        // ASSERT_TRUE on the result. qobject_cast also gives nullptr if the content is not a
        // DocumentorView.
        ToolWindow *window = app_.openWindow(QStringLiteral("documentor"));
        EXPECT_TRUE(window);
        if (!window)
            return nullptr;
        EXPECT_TRUE(test::windowActive(window));
        return qobject_cast<DocumentorView *>(window->content());
    }

    test::SettingsStore store_;
    QTemporaryDir dir_;
    // The folder name has a space and a '#', both of which QUrl::fromLocalFile must
    // percent-encode, so URL checks such as the docs base exercise that encoding.
    QString folder_ = dir_.path() + "/walk #2";
    ProjectPtr project_ = Project::create();
    NodePtr action_;
    test::TestAppContext context_;
    VavoziriApp app_{context_};
};

} // namespace

// A view that was never opened keeps the legend even while an action is selected. The opened
// window shows the generated text for the selection, rooted at the docs folder, in the compact
// theme.
TEST_F(DocumentationWindowTest, ShowsTheLegendUntilActivatedThenTheSelectedElement) {
    DocumentorView unopened(context_);
    context_.selection.set(project_, action_);
    EXPECT_EQ(unopened.view()->markdown(), DocumentorModel::legend());

    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    Documentor generator;
    // The expected text comes from a separate Documentor run on the same project and action, so
    // view and generator must agree exactly.
    EXPECT_EQ(window->view()->markdown(), generator.generateMarkdown(true, project_, action_));
    EXPECT_EQ(window->view()->base(), QUrl::fromLocalFile(folder_ + "/docs/"));
    EXPECT_EQ(&window->view()->theme(), &markdown::MarkdownTheme::compact());

    // Another element selected elsewhere: shown when the window is activated again.
    NodePtr other = addAction("other.json", 1);
    context_.selection.set(project_, other);
    // Activation is sent straight to the window, because the window reads the selection again when
    // it is activated, not when the selection changes.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    // The heading is the node's relative path, as set by addAction.
    EXPECT_TRUE(window->view()->markdown().startsWith("# actions/other.json"));
}

// Clicking the items switch regenerates the text, and clicking it twice gives the first text back
// exactly. Picking a style changes only the theme, never the text.
TEST_F(DocumentationWindowTest, TheSwitchMakesTheTextAnewAndTheStyleKeepsIt) {
    context_.selection.set(project_, action_);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    const QString withItems = window->view()->markdown();
    ASSERT_TRUE(withItems.contains("## Items"));

    window->showItemsSwitch()->click();
    EXPECT_FALSE(window->view()->markdown().contains("## Items"));
    // After the switch, the view and the model hold the same regenerated text.
    EXPECT_EQ(window->view()->markdown(), window->model().markdown());
    window->showItemsSwitch()->click();
    EXPECT_EQ(window->view()->markdown(), withItems);

    QComboBox *style = window->stylePicker();
    ASSERT_EQ(style->count(), 2);
    EXPECT_EQ(style->currentText(), "Compact");
    // The activated signal is emitted by hand, as a user pick would emit it; setCurrentIndex alone
    // would not emit activated.
    style->activated(style->findText("GitHub"));
    EXPECT_EQ(&window->view()->theme(), &markdown::MarkdownTheme::gitHub());
    EXPECT_EQ(window->view()->markdown(), withItems);
    style->activated(style->findText("Compact"));
    EXPECT_EQ(&window->view()->theme(), &markdown::MarkdownTheme::compact());
    EXPECT_EQ(window->view()->markdown(), withItems);
}

// With nothing selected, Save writes no file. With the action selected, it writes docs/hello.md. A
// write that fails with ENOSPC shows the "saveFailure" box and leaves the earlier file in place.
TEST_F(DocumentationWindowTest, SaveWritesTheDocsFileAndShowsAFailure) {
    context_.selection.set(project_, nullptr);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    window->saveButton()->click();
    // entryList gives an empty list whether the docs folder is missing or empty, so both outcomes
    // pass.
    EXPECT_TRUE(QDir(folder_ + "/docs").entryList(QDir::Files).isEmpty());

    context_.selection.set(project_, action_);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    window->saveButton()->click();
    EXPECT_EQ(test::readFile(folder_ + "/docs/hello.md"), window->model().markdown().toStdString());
    EXPECT_FALSE(window->findChild<QMessageBox *>("saveFailure"));

    window->showItemsSwitch()->click();
    // The FailingDisk only fails writes to hello.md, and only while it is in scope.
    test::FailingDisk disk(context_.disk, test::FailingDisk::Step::write, ENOSPC, "hello.md");
    window->saveButton()->click();
    QMessageBox *failure = window->findChild<QMessageBox *>("saveFailure");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->informativeText().contains("No space left on device"));
    // The failed save was for the text without items, so finding "## Items" proves the previous
    // file survived.
    EXPECT_TRUE(test::readFile(folder_ + "/docs/hello.md").find("## Items") != std::string::npos);
    failure->close();
}

TEST_F(DocumentationWindowTest, CopyHandsTheExactTextToTheClipboard) {
    context_.selection.set(project_, action_);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    window->copyButton()->click();
    EXPECT_EQ(context_.fakeDesktop().copied, QStringList{window->model().markdown()});
    window->helpButton()->click();
    ASSERT_EQ(context_.fakeDesktop().opened.size(), 1u);
    EXPECT_EQ(context_.fakeDesktop().opened[0].toString(), DocumentorModel::helpAddress());
}

// A 300-task action is long enough to run past three pages, while the three-task action fits on
// one. Printing is checked through printTo into a PDF, then through the preview, then through
// Export PDF.
TEST_F(DocumentationWindowTest, ALongDocumentPrintsOnManyPagesWithAPreview) {
    NodePtr walk = addAction("walk.json", 300);
    context_.selection.set(project_, walk);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);

    // What the print dialog prints, into a PDF file.
    struct Case {
        const char *name;
        NodePtr node;
        bool manyPages;
    } cases[] = {{"one page", action_, false}, {"many pages", walk, true}};
    for (const Case &c : cases) {
        context_.selection.set(project_, c.node);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
        const QString file = dir_.filePath(QString::fromLatin1(c.name) + ".pdf");
        // A PDF printer with a file name lets printTo write straight to that file, with no dialog.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        window->printTo(printer);
        const int pages = test::pdfPageCount(QByteArray::fromStdString(test::readFile(file)));
        if (c.manyPages)
            EXPECT_GT(pages, 3) << c.name;
        else
            EXPECT_EQ(pages, 1) << c.name;
    }

    // The preview is waited for rather than checked once.
    window->printButton()->click();
    ASSERT_TRUE(window->printPreview());
    EXPECT_TRUE(test::waitUntil([&] { return window->printPreview()->isVisible(); }));
    window->printPreview()->close();

    // "Export PDF…" writes the same pages into the file the user names.
    const QString exported = folder_ + "/docs/walk.pdf";
    QDir().mkpath(folder_ + "/docs");
    EXPECT_EQ(window->model().suggestedPdfPath(), exported);
    ASSERT_TRUE(window->exportPdfTo(exported));
    EXPECT_GT(test::pdfPageCount(QByteArray::fromStdString(test::readFile(exported))), 3);
}

// The preview's printer already carries the suggested docs path. Qt's print dialog, built on that
// printer, shows the same path in its "filename" field.
TEST_F(DocumentationWindowTest, PrintToFileProposesTheProjectsDocsFolder) {
    QDir().mkpath(folder_ + "/docs");
    context_.selection.set(project_, action_);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    const QString proposed = folder_ + "/docs/hello.pdf";
    ASSERT_EQ(window->model().suggestedPdfPath(), proposed);

    window->printButton()->click();
    ASSERT_TRUE(window->printPreview());
    QPrinter *printer = window->printPreview()->printer();
    EXPECT_EQ(printer->outputFileName(), proposed);
    // What the print dialog shows beside "Print to File (PDF)".
    {
        // The dialog is only built, never executed, and it is destroyed at the end of the block,
        // before the preview closes.
        QPrintDialog dialog(printer, window);
        auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), proposed);
    }
    window->printPreview()->close();
}

TEST(DocumentationLooks, CompactCodeScrollsInsideItsBlockGitHubIsRoomier) {
    // One code line of 120 repeated words is far wider than the 400-pixel view. In the compact
    // look it must scroll inside its block; in the GitHub look it widens the whole page.
    const QString markdown = QStringLiteral("# Title\n\nBefore\n\n```\nshort\nlet line = \"") +
                             QStringLiteral("word ").repeated(120) +
                             QStringLiteral("\"\n```\n\nAfter\n");
    test::FakeDesktop desktop;
    MarkdownView view(desktop);
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    struct Case {
        const char *name;
        const markdown::MarkdownTheme *theme;
        bool pageScrolls;
    } cases[] = {{"compact", &markdown::MarkdownTheme::compact(), false},
                 {"GitHub", &markdown::MarkdownTheme::gitHub(), true}};
    std::map<std::string, double> heights;
    for (const Case &c : cases) {
        view.setTheme(*c.theme);
        // Appending the theme's name makes each case set a different text.
        view.setMarkdown(markdown + QString::fromLatin1(c.name), {});
        // Rendering has finished by the time setMarkdown returns, so the document size can be read
        // at once.
        ASSERT_FALSE(view.isLoading());
        heights[c.name] = view.document()->size().height();
        EXPECT_EQ(view.horizontalScrollBar()->maximum() > 0, c.pageScrolls) << c.name;
    }
    // The same text takes more room in GitHub's look: larger text, roomier lines and boxes.
    EXPECT_GT(heights["GitHub"], 1.2 * heights["compact"]);

    // In the compact look Shift and the wheel over the block move the block's lines, not the page.
    view.setTheme(markdown::MarkdownTheme::compact());
    // The code block sits in the document as one object replacement character, whose position
    // locates it.
    const int block = view.document()->toPlainText().indexOf(QChar::ObjectReplacementCharacter);
    ASSERT_GE(block, 0);
    QTextCursor cursor(view.document());
    cursor.setPosition(block);
    // The point is 40 pixels right of the block's start, inside the block.
    const QPointF over = view.cursorRect(cursor).center() + QPointF(40, 0);
    for (int i = 0; i < 3; ++i) {
        // Each event is one wheel notch down, (0, −120), with Shift held; three are sent in all.
        QWheelEvent wheel(over, view.viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
    }
    // The block's own offset grew while the page's horizontal scroll bar stayed at zero.
    EXPECT_GT(view.scrollingCode().offset(block), 0.0);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    // Dragging the lines back brings their start into sight, and no further.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, over.toPoint());
    QTest::mouseMove(view.viewport(), over.toPoint() + QPoint(2000, 0));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, over.toPoint() + QPoint(2000, 0));
    EXPECT_EQ(view.scrollingCode().offset(block), 0.0);
}

// The view's Base colour follows the window's Window colour: black for the dark greys, white for
// the light one. The third case checks that it switches back. The markdown stays the same through
// every palette change.
TEST_F(DocumentationWindowTest, ThePageIsBlackInADarkWindowAndWhiteInALightOne) {
    context_.selection.set(project_, action_);
    DocumentorView *window = openWindow();
    ASSERT_TRUE(window);
    const QString text = window->view()->markdown();
    struct Case {
        const char *name;
        QColor windowColour;
        QColor page;
    } cases[] = {{"dark", QColor(0x30, 0x30, 0x30), Qt::black},
                 {"light", QColor(0xef, 0xef, 0xef), Qt::white},
                 {"dark again", QColor(0x20, 0x20, 0x28), Qt::black}};
    for (const Case &c : cases) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, c.windowColour);
        window->setPalette(palette);
        EXPECT_EQ(window->view()->palette().color(QPalette::Base), c.page) << c.name;
        EXPECT_EQ(window->view()->backgroundRole(), QPalette::Base) << c.name;
        EXPECT_EQ(window->view()->markdown(), text) << c.name;
    }
}
