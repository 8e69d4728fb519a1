// The model preview's decisions: unit factors, size text, the automatic unit choice and its
// thresholds, and measuring again when the model arrives after the first measurement.
#include "scene/ModelPreview.h"

#include "support/GlbWriter.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace vv;

namespace {

QUrl writeBox(QTemporaryDir &dir, const QString &name, float w, float h, float l) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(test::writeFile(path, test::makeGlb({test::glbBox("Box", w, h, l)})));
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(ModelPreview, factorsOfTheUnitEntries) {
    // ASSERT stops the test here, because every expectation below relies on these entry texts.
    // Each entry is "factor:label", in rising order of factor.
    ASSERT_EQ(ModelPreview::scales(), QStringList({"0.001:mm", "0.01:cm", "0.039:inch", "0.1:dm",
                                                   "0.305:feet", "1.0:m", "10:10x", "100:100x"}));
    // The factor is the number before the first colon: "0.5:a:b" gives 0.5, and "2" with no colon
    // gives 2. Text that does not parse gives 1, and that includes " 2:m", since a leading space
    // is not trimmed.
    const std::pair<const char *, float> cases[] = {
        {"0.001:mm", 0.001f}, {"0.039:inch", 0.039f}, {"10:10x", 10.f}, {"100:100x", 100.f},
        {"1.0:m", 1.f},       {"abc:m", 1.f},         {":m", 1.f},      {"2", 2.f},
        {" 2:m", 1.f},        {"0.5:a:b", 0.5f},
    };
    for (const auto &[entry, factor] : cases)
        EXPECT_FLOAT_EQ(ModelPreview::factor(entry), factor) << entry;
}

TEST(ModelPreview, sizeTextIsWidthDepthHeight) {
    // The box spans 600 along x, 1800 along y and 400 along z. The text reads x, then z, then y,
    // with two decimals and each side times the factor: 600, 400 and 1800 at factor 0.001 give
    // "0.60x0.40x1.80".
    const auto box = sg::BoundingBox::of({-300, 0, -200}, {300, 1800, 200});
    EXPECT_EQ(ModelPreview::sizeText(box, 0.001), "0.60x0.40x1.80");
    EXPECT_EQ(ModelPreview::sizeText(box, 1), "600.00x400.00x1800.00");
    EXPECT_EQ(ModelPreview::sizeText(sg::BoundingBox(), 1), "0.00x0.00x0.00");
}

TEST(ModelPreview, autoScaleThresholdsAreStrict) {
    // Each bound is exclusive. Above 1000 gives mm, above 250 gives cm, above 25 gives dm, and
    // anything else gives m. So 1000 itself gives cm, 250 gives dm and 25 gives m.
    const std::pair<double, const char *> cases[] = {
        {1800, "0.001:mm"},  {1000.01, "0.001:mm"}, {1000, "0.01:cm"},
        {250.01, "0.01:cm"}, {250, "0.1:dm"},       {30, "0.1:dm"},
        {25, "1.0:m"},       {20, "1.0:m"},         {0, "1.0:m"},
    };
    for (const auto &[extent, entry] : cases)
        EXPECT_EQ(ModelPreview::entryForExtent(extent), entry) << extent;
}

TEST(ModelPreview, choosesTheUnitFromTheLoadedModel) {
    ModelSources sources;
    QTemporaryDir dir;
    ModelPreview preview(sources, writeBox(dir, "figure.glb", 600, 1800, 400), false);
    EXPECT_EQ(preview.selectedScale(), "1.0:m");
    EXPECT_EQ(preview.wxdxh(), "");
    EXPECT_EQ(preview.scene()->background, QColor::fromRgbF(0.5, 0.5, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return preview.modelNode()->isLoaded(); }));

    // SaidLines collects what autoScale says aloud: the size text and the measured extent, 1800.0,
    // with one decimal.
    test::SaidLines said;
    preview.autoScale();
    EXPECT_EQ(preview.selectedScale(), "0.001:mm");
    // The factor is read as a 32-bit float, as the entry text is.
    EXPECT_EQ(preview.node()->scale(), sg::Vec3(0.001f, 0.001f, 0.001f));
    EXPECT_EQ(preview.wxdxh(), "0.60x0.40x1.80");
    EXPECT_TRUE(said.contains("0.60x0.40x1.80"));
    EXPECT_TRUE(said.contains("1800.0"));

    // Picking an entry by hand rescales the node and the text at once: 600 times 10 gives 6000.00.
    preview.setSelectedScale("10:10x");
    EXPECT_EQ(preview.node()->scale(), sg::Vec3(10, 10, 10));
    EXPECT_EQ(preview.wxdxh(), "6000.00x4000.00x18000.00");
}

TEST(ModelPreview, aSmallModelKeepsMetresAndTheScale) {
    ModelSources sources;
    QTemporaryDir dir;
    ModelPreview preview(sources, writeBox(dir, "small.glb", 20, 5, 2), true);
    EXPECT_EQ(preview.scene()->background, QColor::fromRgbF(0.25, 0.25, 0.25));
    ASSERT_TRUE(test::waitUntil([&] { return preview.modelNode()->isLoaded(); }));
    int changes = 0;
    preview.setChangedHandler([&] { ++changes; });
    // The largest side is 20, which is not above 25, so metres stay and the scale stays 1. The
    // text is 20 wide, 2 deep (l) and 5 high (h).
    preview.autoScale();
    EXPECT_EQ(preview.selectedScale(), "1.0:m");
    EXPECT_EQ(preview.node()->scale(), sg::Vec3(1, 1, 1));
    EXPECT_EQ(preview.wxdxh(), "20.00x2.00x5.00");
}

TEST(ModelPreview, aModelArrivingAfterTheMeasurementIsMeasuredAgain) {
    ModelSources sources;
    QTemporaryDir dir;
    ModelPreview preview(sources, writeBox(dir, "late.glb", 600, 1800, 400), false);
    // Measured at once: only the placeholder (1 m across) is there.
    preview.autoScale();
    EXPECT_EQ(preview.selectedScale(), "1.0:m");
    // No second autoScale call follows, yet the unit changes to mm once the real model has loaded.
    ASSERT_TRUE(test::waitUntil([&] { return preview.modelNode()->isLoaded(); }));
    EXPECT_EQ(preview.selectedScale(), "0.001:mm");
    EXPECT_EQ(preview.wxdxh(), "0.60x0.40x1.80");
}

TEST(ModelPreview, cameraLooksAtTheOriginFromAboveAndInFront) {
    ModelSources sources;
    // The path does not exist, so the camera is checked with no model loaded at all.
    ModelPreview preview(sources, QUrl::fromLocalFile("/nowhere/none.usdz"), false);
    const auto &pov = preview.pointOfView();
    ASSERT_TRUE(pov->camera());
    EXPECT_DOUBLE_EQ(pov->camera()->zNear, 0.04);
    EXPECT_DOUBLE_EQ(pov->camera()->zFar, 40);
    EXPECT_EQ(pov->position(), sg::Vec3(0, 0.25, 0.7));
    // The camera's local -Z, turned into world space, is its forward direction. A dot product of 1
    // with the unit vector toward the origin means it looks straight at the origin.
    const sg::Vec3 forward = pov->worldTransform().transformDirection({0, 0, -1});
    const sg::Vec3 toOrigin = (sg::Vec3{} - pov->position()).normalized();
    EXPECT_NEAR(forward.dot(toOrigin), 1, 1e-9);
}

// Once measured, the camera stands outside the scaled model and sees all of it: a figure drawn in
// millimetres, a hall of 20 m and a ring of 2 cm each fill the view from the same direction.
TEST(ModelPreview, theMeasuredModelIsFramedFromOutside) {
    struct Case {
        const char *file;
        float w, h, l;
        const char *unit;
    };
    const Case cases[] = {
        {"figure.glb", 600, 1800, 400, "0.001:mm"},
        {"hall.glb", 20, 5, 2, "1.0:m"},
        {"ring.glb", 0.02f, 0.005f, 0.02f, "1.0:m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ModelSources sources;
        QTemporaryDir dir;
        ModelPreview preview(sources, writeBox(dir, c.file, c.w, c.h, c.l), false);
        ASSERT_TRUE(test::waitUntil([&] { return preview.modelNode()->isLoaded(); }));
        preview.autoScale();
        ASSERT_EQ(preview.selectedScale(), c.unit);

        // The node's bounding box times the entry's factor gives the extent the view shows. For
        // the figure, 1800 times 0.001 gives 1.8 of height.
        const double f = ModelPreview::factor(c.unit);
        const sg::BoundingBox box = preview.node()->boundingBox();
        const sg::Vec3 lo = box.min * f, hi = box.max * f;
        const auto &pov = preview.pointOfView();
        const sg::Vec3 eye = pov->position();
        const bool inside = eye.x >= lo.x && eye.x <= hi.x && eye.y >= lo.y && eye.y <= hi.y &&
                            eye.z >= lo.z && eye.z <= hi.z;
        EXPECT_FALSE(inside);

        const sg::Vec3 forward = pov->worldTransform().transformDirection({0, 0, -1}).normalized();
        EXPECT_NEAR(forward.dot(((lo + hi) * 0.5 - eye).normalized()), 1, 1e-6);
        // pi/360 turns the field of view from degrees into radians and halves it, so halfField is
        // the angle from the view axis to the edge of the view.
        const double halfField = pov->camera()->fieldOfView * std::numbers::pi / 360;
        double widest = 0;
        // Bits 0, 1 and 2 of corner pick hi or lo for x, y and z, which walks all 8 corners of the
        // box.
        for (int corner = 0; corner < 8; ++corner) {
            const sg::Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y,
                             corner & 4 ? hi.z : lo.z};
            // The depth along the view axis must lie between the near and far planes, or the
            // corner would be clipped.
            const double distance = (p - eye).dot(forward);
            EXPECT_GT(distance, pov->camera()->zNear);
            EXPECT_LT(distance, pov->camera()->zFar);
            widest = std::max(
                widest, std::acos(std::clamp(forward.dot((p - eye).normalized()), -1.0, 1.0)));
        }
        EXPECT_LE(widest, halfField);
        // Not a speck either: the model reaches well into the view.
        EXPECT_GT(widest, halfField / 3);
    }
}

// A model that cannot be shown keeps its placeholder, and the pane says why: the reader crashed,
// ran out of memory or time, or the format is unknown or cannot be read on Linux.
TEST(ModelPreview, saysWhyAModelCannotBeShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("scan.xyz"), "not a model at all"));
    const QUrl box = writeBox(dir, "box.glb", 1, 1, 1);
    // The fields are program (default), memory in MB, CPU seconds and concurrent reads, then the
    // test flag that makes the reader spin until its one-second limit stops it.
    const ModelReaderOptions spinning{{}, 2048, 1, 1, {"--exceed-for-test", "time"}};
    const struct Case {
        const char *name;
        QUrl url;
        ModelReaderOptions options;
        QString text;
    } cases[] = {
        {"a crash",
         QUrl::fromLocalFile(test::fixture("models/null-read.dae")),
         {},
         "This model cannot be shown: the model reader stopped (signal 11)."},
        {"out of memory",
         QUrl::fromLocalFile(test::fixture("models/huge-accessor.glb")),
         {},
         "This model cannot be shown: the model reader needs more than 2048 MB."},
        // On a crowded machine the wall clock may run out before the CPU time: either says so.
        {"out of time", box, spinning,
         "This model cannot be shown: the model reader took longer than "},
        {"an unknown format",
         QUrl::fromLocalFile(dir.filePath("scan.xyz")),
         {},
         "This model cannot be shown: the model library could not read it (the format .xyz is "
         "unknown)."},
        {"USDZ",
         QUrl::fromLocalFile(dir.filePath("statue.usdz")),
         {},
         "This model cannot be shown: USD and SceneKit scene files cannot be read on Linux."},
        {"a missing file",
         QUrl::fromLocalFile(dir.filePath("gone.glb")),
         {},
         "This model cannot be shown: the model library could not read it (no such file)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSources sources(c.options);
        ModelPreview preview(sources, c.url, false);
        int changes = 0;
        preview.setChangedHandler([&] { ++changes; });
        ASSERT_TRUE(test::waitUntil([&] { return !preview.problemText().isEmpty(); }));
        // Texts that end with a full stop must match exactly. The out-of-time text is checked only
        // as a prefix, because its end names whichever limit, CPU or wall clock, ran out first.
        if (c.text.endsWith('.'))
            EXPECT_EQ(preview.problemText(), c.text);
        else
            EXPECT_TRUE(preview.problemText().startsWith(c.text))
                << preview.problemText().toStdString();
        EXPECT_FALSE(preview.modelNode()->isLoaded());
        // After a failure the placeholder is still a child of the model node, so the pane keeps
        // showing it.
        EXPECT_EQ(preview.modelNode()->placeholder()->parent(), preview.modelNode());
        // The pane learns of it, except where it was known before the pane asked.
        EXPECT_EQ(changes, c.text.contains("USD") ? 0 : 1);
    }

    ModelSources sources;
    ModelPreview shown(sources, box, false);
    // A readable model leaves the problem text empty, so text appears only when a read fails.
    ASSERT_TRUE(test::waitUntil([&] { return shown.modelNode()->isLoaded(); }));
    EXPECT_EQ(shown.problemText(), "");
}
