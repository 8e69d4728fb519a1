// Web pages, the log application and node files handed to the desktop.

#include "workspace/HandOffs.h"
#include "platform/settings/Settings.h"
#include "support/ActionFile.h"
#include "support/FakeDesktop.h"
#include "support/TestSupport.h"
#include "workspace/ProjectWatching.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

using test::ActionFile;
using test::SaidLines;

// Only http and https addresses with something after the scheme reach the desktop. Empty text,
// bare schemes, plain words, and file, mail, script or editor addresses are all dropped without a
// call, which leaves the fake's list empty.
TEST(OpenInBrowser, OpensOnlyWebAddresses) {
    test::FakeDesktop desktop;
    for (const char *ignored :
         {"", "abcde", "http:", "https://", "not an address at all", "file:///etc/passwd",
          "mailto:someone@example.com", "javascript:alert(1)", "vscode://file/tmp/x"})
        openInBrowser(desktop, ignored);
    EXPECT_TRUE(desktop.opened.empty());
    openInBrowser(desktop, "https://www.quarnel.net/ar/docu/index.html");
    openInBrowser(desktop, "http://127.0.0.1:8000/status");
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0].toString(), "https://www.quarnel.net/ar/docu/index.html");
    EXPECT_EQ(desktop.opened[1].toString(), "http://127.0.0.1:8000/status");
}

// The launcher looks up the application by the name stored in the settings, then launches the path
// the lookup returned, and opens no web page.
TEST(LaunchOrbiscope, StartsTheInstalledApplication) {
    test::FakeDesktop desktop;
    desktop.installedLocation = "/usr/bin/orbiscope";
    launchOrbiscope(desktop);
    EXPECT_EQ(desktop.lookedUp, QStringList{settings::stringValue(settings::orbiscopeApplication)});
    EXPECT_EQ(desktop.launched, QStringList{"/usr/bin/orbiscope"});
    EXPECT_TRUE(desktop.opened.empty());
}

// An empty lookup and a launch that fails lead to the same result: the download address from the
// settings is opened once.
TEST(LaunchOrbiscope, OpensTheDownloadPageWhenMissingOrFailing) {
    for (bool installed : {false, true}) {
        test::FakeDesktop desktop;
        desktop.installedLocation = installed ? "/opt/orbiscope/orbiscope" : "";
        desktop.launchSucceeds = false;
        launchOrbiscope(desktop);
        ASSERT_EQ(desktop.opened.size(), 1u);
        EXPECT_EQ(desktop.opened[0].toString(),
                  settings::stringValue(settings::orbiscopeDownloadURL));
    }
}

// The address is taken fully encoded, so the space in the sample folder's name shows as %20.
// Opening also puts the node's file under watch and logs both its file address and its absolute
// path.
TEST(ExternalEditor, OpensTheVscodeAddressAndWatchesTheFile) {
    test::FakeDesktop desktop;
    ActionFile f;
    SaidLines said;
    openInExternalEditor(desktop, *f.project, f.node);
    ASSERT_EQ(desktop.opened.size(), 1u);
    const QString address = desktop.opened[0].toString(QUrl::FullyEncoded);
    EXPECT_TRUE(address.startsWith("vscode://file/")) << address.toStdString();
    EXPECT_TRUE(address.contains("vv%20samples-")) << address.toStdString();
    EXPECT_TRUE(address.endsWith("/actions/a.json"));
    EXPECT_TRUE(isMonitored(*f.project, f.node));
    EXPECT_TRUE(said.containsText("openCode: file:///"));
    EXPECT_TRUE(said.contains(QFileInfo(f.path()).absoluteFilePath().toStdString()));
}

// When the desktop refuses the editor address, the file's local address is tried second. Because
// that also fails, the callback receives the path.
TEST(ExternalEditor, FallsBackToTheDefaultApplication) {
    test::FakeDesktop desktop;
    desktop.openSucceeds = false;
    ActionFile f;
    QStringList unhandled;
    openInExternalEditor(desktop, *f.project, f.node,
                         [&](const QString &path) { unhandled << path; });
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(f.project->filePath(f.node)));
    EXPECT_EQ(unhandled, QStringList{f.project->filePath(f.node)}) << "neither took it";
}

// A node with an empty relative path and a null node both open nothing, though the attempt is
// still logged with an empty location.
TEST(ExternalEditor, NodeWithoutLocationOpensNothing) {
    test::FakeDesktop desktop;
    ActionFile f;
    NodePtr loose = ProjectNode::create("x.json", NodeType::action);
    loose->setRelPath("");
    SaidLines said;
    openInExternalEditor(desktop, *f.project, loose);
    openInExternalEditor(desktop, *f.project, nullptr);
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_TRUE(said.contains("openCode: "));
}

// An empty QString marks a node that has no file to reveal, whether it lacks a location or is
// null.
TEST(PathToReveal, IsTheNodesFileOrNothing) {
    ActionFile f;
    EXPECT_EQ(pathToReveal(*f.project, f.node), f.project->filePath(f.node));
    EXPECT_FALSE(pathToReveal(*f.project, f.node).isEmpty());
    NodePtr loose = ProjectNode::create("x", NodeType::folder);
    loose->setRelPath("");
    EXPECT_EQ(pathToReveal(*f.project, loose), QString());
    EXPECT_EQ(pathToReveal(*f.project, nullptr), QString());
}

} // namespace
} // namespace vv
