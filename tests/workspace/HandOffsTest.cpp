// Web pages and the log application handed to the desktop.

#include "workspace/HandOffs.h"
#include "platform/settings/Settings.h"
#include "support/FakeDesktop.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

TEST(OpenInBrowser, OpensOnlyWebAddresses) {
    test::FakeDesktopScope desktop;
    for (const char *ignored :
         {"", "abcde", "http:", "https://", "not an address at all", "file:///etc/passwd",
          "mailto:someone@example.com", "javascript:alert(1)", "vscode://file/tmp/x"})
        openInBrowser(ignored);
    EXPECT_TRUE(desktop->opened.empty());
    openInBrowser("https://www.quarnel.net/ar/docu/index.html");
    openInBrowser("http://127.0.0.1:8000/status");
    ASSERT_EQ(desktop->opened.size(), 2u);
    EXPECT_EQ(desktop->opened[0].toString(), "https://www.quarnel.net/ar/docu/index.html");
    EXPECT_EQ(desktop->opened[1].toString(), "http://127.0.0.1:8000/status");
}

TEST(LaunchOrbiscope, StartsTheInstalledApplication) {
    test::FakeDesktopScope desktop;
    desktop->installedLocation = "/usr/bin/orbiscope";
    launchOrbiscope();
    EXPECT_EQ(desktop->lookedUp,
              QStringList{settings::stringValue(settings::orbiscopeApplication)});
    EXPECT_EQ(desktop->launched, QStringList{"/usr/bin/orbiscope"});
    EXPECT_TRUE(desktop->opened.empty());
}

TEST(LaunchOrbiscope, OpensTheDownloadPageWhenMissingOrFailing) {
    for (bool installed : {false, true}) {
        test::FakeDesktopScope desktop;
        desktop->installedLocation = installed ? "/opt/orbiscope/orbiscope" : "";
        desktop->launchSucceeds = false;
        launchOrbiscope();
        ASSERT_EQ(desktop->opened.size(), 1u);
        EXPECT_EQ(desktop->opened[0].toString(),
                  settings::stringValue(settings::orbiscopeDownloadURL));
    }
}

} // namespace
} // namespace vv
