// Windows keep the size the user gave them whatever their panes show: long file names, paths,
// notices, refusals and status lines are shortened or wrapped, never a reason to widen the window.
#include "app/CodeView.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/DocumentWindow.h"
#include "app/ElementMenu.h"
#include "app/ItemEditor.h"
#include "app/ProjectView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "platform/render/SceneView.h"
#include "platform/settings/Settings.h"
#include "scene/ModelView.h"
#include "support/AppFixture.h"
#include "support/GlbWriter.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vv;

namespace {

// A text with no place to wrap, as long names and paths are.
QString unbroken(const char *start, int length = 400) {
    QString text = QString::fromLatin1(start);
    while (text.size() < length)
        text += QStringLiteral("abcdefghij");
    return text;
}
// A long path: it may wrap at its slashes only.
QString longPath() {
    QString path;
    for (int i = 0; i < 12; ++i)
        path += QStringLiteral("/folder-with-a-long-name-%1").arg(i);
    return path + QStringLiteral("/file.json");
}

class WindowSizeTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        settings::setValue(settings::autoConnect, false);
    }

    DocumentWindow *projectWindow() {
        if (project_)
            return project_;
        project_ = openSavedProject();
        project_->resize(900, 600);
        project_->show();
        EXPECT_TRUE(test::windowExposed(project_));
        // As the user sees it first: the README in the code view.
        project_->contentView()->selectNode(project_->contentView()->project()->nodes()[1]);
        EXPECT_TRUE(project_->contentView()->codeView());
        return project_;
    }
    ContentView *content() { return projectWindow()->contentView(); }
    CodeView *select(const NodePtr &node) {
        content()->selectNode(node);
        return content()->codeView();
    }
    NodePtr addNode(const QString &name, const QString &relPath, NodeType type) {
        NodePtr node = ProjectNode::create(name, type);
        node->setRelPath(relPath);
        content()->project()->appendNode(node);
        return node;
    }

    DocumentWindow *project_ = nullptr;
};

// What the window needs at least, once its layouts took in what changed.
QSize leastSize(QWidget *window) {
    // Each round lays out one level more: a pane's new minimum reaches the window a few levels up.
    for (int level = 0; level < 16; ++level)
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// How narrow a user may make a window that opened wider: half of a small laptop's screen.
constexpr int narrowWindow = 640;

// Whether the window still has `size` (a dialog may have grown taller by the lines it added),
// fits what it shows, and can still be made as narrow as narrowWindow (or as it opened, when it
// opened narrower).
::testing::AssertionResult keepsSize(QWidget *window, QSize size, bool taller) {
    const QSize least = leastSize(window);
    if (taller)
        size.setHeight(std::max(size.height(), window->height()));
    const int narrowest = std::min(size.width(), narrowWindow);
    if (window->size() == size && least.width() <= narrowest && least.height() <= size.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the window is " << window->width() << "×" << window->height() << " and needs "
           << least.width() << "×" << least.height() << " where it had " << size.width() << "×"
           << size.height() << " and could be " << narrowest << " wide";
}

TEST_F(WindowSizeTest, LongTextsInThePanesLeaveTheWindowsSizeAlone) {
    struct Case {
        const char *where;
        std::function<QWidget *()> open; // the window, as the user left it
        std::function<void()> feed;      // long texts into its panes
        bool taller = false;             // a line said below a field adds height
    };
    ItemEditor *editor = nullptr;
    QDialog *runProcess = nullptr;
    const Case cases[] = {
        {"the code view of a file with a long name and comment", [&] { return projectWindow(); },
         [&] {
             const QString name = unbroken("name-") + QStringLiteral(".json");
             NodePtr node = addNode(name, name, NodeType::action);
             node->setComment(unbroken("comment-"));
             CodeView *pane = select(node);
             ASSERT_TRUE(pane);
             // The title is shortened; the whole name is its tool tip.
             EXPECT_EQ(pane->title()->text(), name);
             ASSERT_TRUE(test::waitUntil([&] { return pane->title()->toolTip() == name; }));
         }},
        {"the code view of a picture wider than the window", [&] { return projectWindow(); },
         [&] {
             QImage wide(3000, 300, QImage::Format_RGB32);
             wide.fill(Qt::darkCyan);
             ASSERT_TRUE(wide.save(folder_.filePath(QStringLiteral("wide.png"))));
             CodeView *pane = select(
                 addNode(QStringLiteral("wide.png"), QStringLiteral("wide.png"), NodeType::image));
             ASSERT_TRUE(pane);
             ASSERT_TRUE(test::waitUntil([&] {
                 for (QLabel *label : pane->nodeContent()->findChildren<QLabel *>())
                     if (!label->pixmap().isNull() && label->isVisible())
                         return true;
                 return false;
             }));
         }},
        {"the code view of a model, its preview filling the pane", [&] { return projectWindow(); },
         [&] {
             test::writeFile(folder_.filePath(QStringLiteral("hall.glb")),
                             test::makeGlb({test::glbBox("floor", 20, 0.2f, 20)}));
             CodeView *pane = select(
                 addNode(QStringLiteral("hall.glb"), QStringLiteral("hall.glb"), NodeType::model));
             ASSERT_TRUE(pane);
             auto *model = qobject_cast<ModelView *>(pane->nodeContent());
             ASSERT_TRUE(model);
             ASSERT_TRUE(test::waitUntil([&] { return model->sceneView()->isVisible(); }));
             leastSize(projectWindow());
             const QRect room = model->parentWidget()->contentsRect();
             EXPECT_GE(model->geometry().bottom(), room.bottom() - 12)
                 << "the preview ends at " << model->geometry().bottom() << " of " << room.bottom();
         }},
        {"the code view's notice of a refused name", [&] { return projectWindow(); },
         [&] {
             CodeView *pane =
                 select(addNode(QString(), QStringLiteral("actions/"), NodeType::action));
             ASSERT_TRUE(pane);
             pane->nameField()->setFocus();
             QTest::keyClicks(pane->nameField(), unbroken("a/") + longPath());
             QTest::keyClick(pane->nameField(), Qt::Key_Return);
             ASSERT_TRUE(test::waitUntil([&] { return pane->notice()->isVisible(); }));
         }},
        {"the project pane with a long name, description and path", [&] { return projectWindow(); },
         [&] {
             const ProjectPtr &project = content()->project();
             content()->selectNode(project->nodes().front());
             ASSERT_TRUE(qobject_cast<ProjectView *>(content()->detail()->content()));
             project->setName(unbroken("project-"));
             project->setDesc(unbroken("description-"));
             const QString deep = folder_.path() + longPath().chopped(10);
             ASSERT_TRUE(QDir().mkpath(deep));
             ASSERT_TRUE(projectWindow()->saveTo(deep + QStringLiteral("/Long.arproject")));
         }},
        {"the run-process dialog refusing a long name",
         [&]() -> QWidget * {
             for (QAction *entry : content()->addMenu()->actions())
                 if (entry->text() == QLatin1String("Run Proc..."))
                     entry->trigger();
             auto *menu = content()->findChild<ElementMenu *>();
             runProcess = menu ? menu->runProcessDialog() : nullptr;
             EXPECT_TRUE(runProcess && test::windowExposed(runProcess));
             return runProcess;
         },
         [&] {
             auto *field = runProcess->findChild<QLineEdit *>();
             QTest::keyClicks(field, unbroken("process-") + QStringLiteral("!"));
             QTest::keyClick(field, Qt::Key_Return);
             auto *refusal = runProcess->findChild<QLabel *>(QStringLiteral("refusal"));
             ASSERT_TRUE(test::waitUntil([&] { return refusal->isVisible(); }));
         },
         true},
        {"the item editor's header and status",
         [&]() -> QWidget * {
             ToolWindow *window = app_->openWindow(QStringLiteral("editor"));
             EXPECT_TRUE(test::windowExposed(window));
             editor = qobject_cast<ItemEditor *>(window->content());
             return window;
         },
         [&] {
             editor->header()->setText(unbroken("item-"));
             editor->status()->setText(QStringLiteral("Saved ") + longPath());
             editor->status()->show();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        QWidget *window = c.open();
        ASSERT_TRUE(window);
        leastSize(window);
        const QSize size = window->size();
        c.feed();
        EXPECT_TRUE(keepsSize(window, size, c.taller));
    }
}

} // namespace
