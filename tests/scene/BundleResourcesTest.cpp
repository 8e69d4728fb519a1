// Texts and pictures among the application's resources.

#include "scene/BundleResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

// bundleText returns a resource's text, or the name unchanged when there is none, as for a missing
// file, a folder or an empty extension. The extension may carry a leading dot, and no lines are
// reported in any of these cases.
TEST(BundleResources, TextOfAResourceOrItsName) {
    test::SaidLines said;
    const QString library = bundleText("samples/samples", "json");
    EXPECT_TRUE(library.startsWith("[")) << library.left(40).toStdString();
    EXPECT_EQ(bundleText("samples/samples", ".json"), library);
    EXPECT_EQ(bundleText("samples/none", "json"), "samples/none");
    EXPECT_EQ(bundleText("samples", "json"), "samples");
    EXPECT_EQ(bundleText("samples/act", ""), "samples/act"); // a folder is no text
    EXPECT_TRUE(said.lines().empty());
}

TEST(BundleResources, PictureOfAResource) {
    const QImage icon = bundleImage("samples/img/marker", "png");
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(icon.width(), 16);
    // A missing picture yields a null image.
    EXPECT_TRUE(bundleImage("samples/img/none", "png").isNull());
}

} // namespace
} // namespace vv
