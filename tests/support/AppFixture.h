#pragma once
// The fixture of window tests: the application over a context of its own (a fake desktop), the
// settings in a store of their own and a scratch folder. Whatever the test opened is closed at the
// end, and the deletions that closing queued run before the next test.

#include "app/ContentView.h"
#include "app/DocumentWindow.h"
#include "app/VavoziriApp.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vv::test {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store_.isValid() && folder_.isValid());
        app_ = std::make_unique<VavoziriApp>(context_);
    }
    void TearDown() override {
        app_.reset();
        processPendingEvents();
    }

    // A new document window with a new project (the default nodes), saved as <name>.arproject in
    // the scratch folder, once the start-up task of its split view has run.
    DocumentWindow *openSavedProject(const QString &name = QStringLiteral("Test")) {
        DocumentWindow *window = app_->newDocument();
        ContentView *view = window->contentView();
        view->createProject();
        EXPECT_TRUE(window->saveTo(folder_.filePath(name + QStringLiteral(".arproject"))));
        EXPECT_TRUE(waitUntil([&] { return !view->project()->localServer().isEmpty(); }));
        return window;
    }

    SettingsStore store_;
    QTemporaryDir folder_;
    TestAppContext context_;
    std::unique_ptr<VavoziriApp> app_;
};

} // namespace vv::test
