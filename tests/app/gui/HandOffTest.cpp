// What the windows say when no program of the desktop takes what they hand over (web pages,
// files, folders), from every window that hands something over, and when the file manager
// answers late.
#include "app/CodeView.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/DocumentWindow.h"
#include "app/DocumentorView.h"
#include "app/GeneralSettingsView.h"
#include "app/ItemEditor.h"
#include "app/ProjectView.h"
#include "app/SettingsView.h"
#include "app/SnapshotsView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "app/ui/MarkdownView.h"
#include "platform/settings/Settings.h"
#include "support/AppFixture.h"
#include "support/FakeDesktop.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace vv;

namespace {

class HandOffTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        settings::setValue(settings::autoConnect, false);
    }

    // The box of `window` that says nothing took a hand-off, once it is on screen.
    static QMessageBox *unhandledBox(QWidget *window) {
        QMessageBox *box = nullptr;
        test::waitUntil([&] {
            box = window->findChild<QMessageBox *>(QStringLiteral("unhandled"));
            return box && box->isVisible();
        });
        return box;
    }

    template <class Content> Content *openTool(const char *id) {
        ToolWindow *window = app_->openWindow(QLatin1String(id));
        EXPECT_TRUE(window && test::windowExposed(window));
        return window ? qobject_cast<Content *>(window->content()) : nullptr;
    }

    // The project window, its project saved, with a folder node "images" beside the defaults.
    DocumentWindow *projectWindow() {
        if (project_)
            return project_;
        project_ = openSavedProject();
        project_->show();
        EXPECT_TRUE(test::windowExposed(project_));
        const ProjectPtr &project = project_->contentView()->project();
        QDir().mkpath(folder_.filePath(QStringLiteral("images")));
        images_ = ProjectNode::create(QStringLiteral("images"), NodeType::images);
        images_->setRelPath(QStringLiteral("images/"));
        images_->setChildren(NodeList{});
        project->appendNode(images_);
        return project_;
    }
    CodeView *codeViewOf(const NodePtr &node) {
        ContentView *view = projectWindow()->contentView();
        view->selectNode(node);
        return view->codeView();
    }

    // The project window's pane of the project node.
    ProjectView *projectPane() {
        ContentView *view = projectWindow()->contentView();
        view->selectNode(view->project()->nodes().front());
        return qobject_cast<ProjectView *>(view->detail()->content());
    }

    QPointer<DocumentWindow> project_;
    NodePtr images_;
};

// Every window hands over through the same path: with no browser, editor or file manager on the
// desktop each one says so in itself, naming what it handed over, with the address to copy.
TEST_F(HandOffTest, WhatNoProgramTakesIsSaidInTheWindowItCameFrom) {
    test::FakeDesktop &desktop = context_.fakeDesktop();
    desktop.openSucceeds = false;
    desktop.revealSucceeds = false;
    const QString webPages = QStringLiteral("web pages");
    const QString fileManager = QStringLiteral("file manager");
    const QUrl link(QStringLiteral("https://example.org/guide?part=2#top"));

    struct Case {
        const char *what;
        QString said;                    // a part of the box's words
        std::function<QWidget *()> hand; // hands something over; the window it came from
    };
    const Case cases[] = {
        {"the certificates folder", fileManager,
         [&]() -> QWidget * {
             SettingsView *settings = app_->showSettings();
             settings->general()->revealButton()->click();
             return settings;
         }},
        {"the project's folder", fileManager,
         [&]() -> QWidget * {
             ProjectView *pane = projectPane();
             EXPECT_TRUE(pane);
             pane->revealButton()->click();
             return project_;
         }},
        {"the log application's download page", webPages,
         [&]() -> QWidget * {
             ProjectView *pane = projectPane();
             EXPECT_TRUE(pane);
             desktop.installedLocation.clear(); // not installed
             pane->orbiscopeButton()->click();
             EXPECT_EQ(desktop.opened.back().toString(),
                       settings::stringValue(settings::orbiscopeDownloadURL));
             return project_;
         }},
        {"a folder node", fileManager,
         [&]() -> QWidget * {
             projectWindow();
             CodeView *pane = codeViewOf(images_);
             pane->nodeContent()->findChild<QPushButton *>()->click();
             return project_;
         }},
        {"a link in the README's preview", webPages,
         [&]() -> QWidget * {
             CodeView *pane = codeViewOf(projectWindow()->contentView()->project()->nodes()[1]);
             EXPECT_TRUE(pane->showsPreview());
             emit pane->preview()->anchorClicked(link);
             EXPECT_EQ(desktop.opened.back(), link);
             return project_;
         }},
        {"the project window's help", webPages,
         [&]() -> QWidget * {
             projectWindow()->contentView()->helpAction()->trigger();
             return project_;
         }},
        {"a link in the documentation window", webPages,
         [&]() -> QWidget * {
             auto *documentor = openTool<DocumentorView>("documentor");
             emit documentor->findChild<MarkdownView *>()->anchorClicked(link);
             EXPECT_EQ(desktop.opened.back(), link);
             return documentor->window();
         }},
        {"the documentation window's help", webPages,
         [&]() -> QWidget * {
             auto *documentor = openTool<DocumentorView>("documentor");
             documentor->helpButton()->click();
             return documentor->window();
         }},
        {"the inspector's help", webPages,
         [&]() -> QWidget * {
             auto *inspector = openTool<SnapshotsView>("inspector");
             inspector->helpAction()->trigger();
             return inspector->window();
         }},
        {"the item editor's help", webPages,
         [&]() -> QWidget * {
             auto *editor = openTool<ItemEditor>("editor");
             editor->helpAction()->trigger();
             return editor->window();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype reveals = desktop.revealed.size();
        const size_t opens = desktop.opened.size();
        QWidget *window = c.hand();
        ASSERT_TRUE(window);
        const bool revealed = desktop.revealed.size() > reveals;
        ASSERT_TRUE(revealed || desktop.opened.size() > opens) << "nothing was handed over";
        // What the user copies is what the desktop was given (the last try of a fallback).
        const QString handed =
            revealed ? desktop.revealed.last() : desktop.opened.back().toString(QUrl::FullyDecoded);
        QMessageBox *box = unhandledBox(window);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->text().contains(c.said)) << box->text().toStdString();
        EXPECT_EQ(box->informativeText(), handed);
        desktop.copied.clear();
        box->findChild<QPushButton *>(QStringLiteral("copy"))->click();
        EXPECT_EQ(desktop.copied, QStringList{handed});
        box->close();
        ASSERT_TRUE(test::waitUntil(
            [&] { return !window->findChild<QMessageBox *>(QStringLiteral("unhandled")); }));
    }
}

// The file manager answers in its own time: only a refusal brings the box, and an answer that
// comes after the window closed is printed instead.
TEST_F(HandOffTest, TheFileManagersLateAnswerDecides) {
    test::FakeDesktop &desktop = context_.fakeDesktop();
    desktop.revealSucceeds.reset();
    QPointer<SettingsView> settings = app_->showSettings();
    QToolButton *reveal = settings->general()->revealButton();
    const auto boxes = [&] {
        return settings->findChildren<QMessageBox *>(QStringLiteral("unhandled")).size();
    };

    reveal->click();
    ASSERT_EQ(desktop.pendingReveals.size(), 1u);
    EXPECT_EQ(boxes(), 0) << "no answer yet";
    desktop.answerReveals(true);
    EXPECT_EQ(boxes(), 0);

    reveal->click();
    desktop.answerReveals(false);
    QMessageBox *box = unhandledBox(settings);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), GeneralSettingsView::certificateFile());
    box->close();

    reveal->click();
    settings->close();
    ASSERT_TRUE(test::waitUntil([&] { return settings.isNull(); }));
    test::SaidLines said;
    desktop.answerReveals(false);
    EXPECT_TRUE(said.containsText("No file manager on this desktop shows this file or folder. " +
                                  GeneralSettingsView::certificateFile().toStdString()));
}

} // namespace
